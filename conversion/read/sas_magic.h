// How SAS's own files begin: a data set and a format catalog share their first 32 bytes but
// one. Kept once, for the readers of each and for telling a file's kind.
#pragma once

#include <cstddef>
#include <string_view>

namespace sas_magic {

using namespace std::string_view_literals;

/// The first 32 bytes of a SAS7BDAT data set.
inline constexpr std::string_view data_set =
    "\0\0\0\0\0\0\0\0\0\0\0\0\xc2\xea\x81\x60\xb3\x14\x11\xcf\xbd\x92\x08\x00\x09\xc7\x31\x8c\x18\x1f\x10\x11"sv;
/// The first 32 bytes of a SAS7BCAT format catalog.
inline constexpr std::string_view catalog =
    "\0\0\0\0\0\0\0\0\0\0\0\0\xc2\xea\x81\x63\xb3\x14\x11\xcf\xbd\x92\x08\x00\x09\xc7\x31\x8c\x18\x1f\x10\x11"sv;

/// True when `bytes` begin with `magic`.
inline bool starts_with(const unsigned char *bytes, std::size_t size, std::string_view magic)
{
    return size >= magic.size() && std::string_view(reinterpret_cast<const char *>(bytes), magic.size()) == magic;
}

} // namespace sas_magic
