#include "app/window_messages.h"

#include <array>
#include <utility>

namespace window_messages {

namespace {

// The hints of the command line that a failure's message can end in, and the window's words.
constexpr std::array<std::pair<const char *, const char *>, 1> rewritten{{
    {"; quillmont-convert --encoding NAME reads it as NAME",
     "; the command-line converter, quillmont-convert, reads it in a character set you name"},
}};

} // namespace

QString shown(const QString &message)
{
    QString text = message;
    for (const auto &[command_line, window] : rewritten)
        text.replace(QLatin1String(command_line), QLatin1String(window));
    return text;
}

} // namespace window_messages
