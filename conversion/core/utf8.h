// UTF-8 repair and measuring, so every text the workbook receives is well-formed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

/// Appends `in` to `out`, replacing every invalid or truncated UTF-8 sequence (overlong
/// forms and surrogates included) by U+FFFD.
void append_valid(std::string &out, std::string_view in);

/// Length of valid UTF-8 `text` in UTF-16 code units: the unit in which a workbook cell
/// counts its characters.
std::size_t utf16_length(std::string_view text);

} // namespace utf8
