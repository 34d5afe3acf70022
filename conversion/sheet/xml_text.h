// Text as spreadsheet XML must carry it, so that every character reads back as written.
#pragma once

#include <string>
#include <string_view>

namespace xml_text {

/// Appends valid UTF-8 `text` to `out` as XML character data: & < > as entities, characters
/// that XML 1.0 forbids (controls other than tab and line feed, carriage return, U+FFFE,
/// U+FFFF) as the spreadsheet escape _xHHHH_, and a literal _xHHHH_ in the text as
/// _x005F_xHHHH_ so that it is not taken for an escape.
void append_escaped(std::string &out, std::string_view text);

/// Appends valid UTF-8 `text` to `out` as the value of an attribute, quoted with " or ':
/// as append_escaped(), and " ' tab and line feed as references too, so that a reader
/// neither ends the value early nor turns a tab or line feed into a space.
void append_attribute(std::string &out, std::string_view text);

/// True when `text` starts or ends with white space that readers drop unless the element
/// says xml:space="preserve".
bool needs_space_preserve(std::string_view text);

} // namespace xml_text
