// The fixed text of a transport file's header records: 80 bytes, "HEADER RECORD*******", an
// 8-byte name ("LIBRARY", "LIBV8", "MEMBER", "NAMESTR", "OBSV8", ...), "HEADER RECORD!!!!!!!",
// then fields that depend on the name.
#pragma once

#include <string_view>

namespace xport {

inline constexpr std::string_view header_start = "HEADER RECORD*******";
inline constexpr std::string_view header_middle = "HEADER RECORD!!!!!!!";

/// How a transport file begins, in version 5 and in version 8/9.
inline constexpr std::string_view library_header_v5 = "HEADER RECORD*******LIBRARY HEADER RECORD!!!!!!!";
inline constexpr std::string_view library_header_v8 = "HEADER RECORD*******LIBV8   HEADER RECORD!!!!!!!";

/// True when `record` starts as the header record named `name` does ("OBS" also matches
/// "OBSV8": give the whole name where that matters).
constexpr bool is_header(std::string_view record, std::string_view name)
{
    return record.starts_with(header_start) && record.substr(header_start.size()).starts_with(name);
}

} // namespace xport
