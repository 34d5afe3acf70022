// The window's words for a failure's message. Messages are written once for both programs,
// and some tell what the command line can do about them ("quillmont-convert --encoding NAME
// reads it as NAME"); the window has no options, so it says what to do in its own words.
#pragma once

#include <QString>

namespace window_messages {

/// `message` (a failure's, or a status line holding one) as the window shows it: each hint
/// that names an option of the command line in words that name none; all else as it is.
QString shown(const QString &message);

} // namespace window_messages
