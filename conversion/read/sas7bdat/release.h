// The SAS release that wrote a SAS7BDAT file, as its header's 8-byte release text gives it,
// and the text ReadStat is shown in its place.
//
// ReadStat 1.1.8 parses the text as one character, a dot, up to four digits, "M" and a digit
// ("9.0401M6", SAS 9.4 TS1M6; "V.0400M0" from SAS Visual Forecaster), and refuses any other.
// From it ReadStat takes the major version, and whether a third party wrote the file: a text of
// release 8 or 9 whose minor version and revision are both 0 ("9.0000M0", as Stat/Transfer
// writes) makes it skip the padding before a mixed page's records only where that padding is
// zeros or blanks. SAS 7 and 8 wrote their releases otherwise ("7.00.00P", "7.01", "8.00.00B",
// "8.00.000"), and so did the 9.1 pre-releases ("9.0101B0"): a digit, a dot, then digits, dots
// and letters. Those are SAS's own files, and ReadStat is shown the text of the same major
// version that it takes for SAS's ("8.0000M1"). A text that ReadStat parses is shown as it is,
// so that no file it reads is read otherwise.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sas7bdat {

/// The bytes of the header from the release text on that ReadStat's parser may read: the
/// release (8 bytes) and the host, version and system fields after it (120 bytes in all).
inline constexpr std::size_t release_text_size = 8;
inline constexpr std::size_t release_parse_size = 120;

/// The 8 bytes of release text to show ReadStat for the release text at the start of
/// `header_end`, up to release_parse_size bytes of the header from the release on (ReadStat's
/// parser may read past the release's 8 bytes where they hold no NUL): the file's own when
/// ReadStat parses it; for an older SAS text (a version
/// digit, a dot, a digit, then digits, dots, capital letters and blanks), "N.0000M1" of its
/// major version N; nothing when the text is neither, and says nothing of the release that
/// can be trusted.
std::optional<std::string> release_for_readstat(std::string_view header_end);

/// True when ReadStat, shown `header_end` (as for release_for_readstat()), takes the file
/// for a third party's: release 8 or 9 with minor version and revision 0 ("9.0000M0").
bool release_taken_for_stat_transfer(std::string_view header_end);

/// The message for a file whose release text (8 bytes) release_for_readstat() cannot take.
std::string untrusted_release_text(std::string_view release);

} // namespace sas7bdat
