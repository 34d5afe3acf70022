// What a SAS7BDAT file's header says about its layout, and the constants of its pages, for
// the parts of the reader that look at the file's structure themselves. The layout is the one
// described in the public SAS7BDAT format description (the FredHutch sas7bdat notes on
// GitHub), as far as these parts need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// Reads exactly `size` bytes of the file at `offset` into `out`; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char *out, std::size_t size)>;

namespace sas7bdat {

/// Where the header keeps the code of the file's character set.
constexpr std::uint64_t encoding_offset = 70;

/// Page types: the kind of page in bits 8-11; 0x80 on a page that holds deleted records;
/// pages with any of the bits 0x9000 hold nothing that ReadStat reads.
constexpr unsigned page_kind_mask = 0x0F00;
constexpr unsigned page_kind_data = 0x0100; ///< records only
constexpr unsigned page_kind_mix = 0x0200;  ///< subheaders, then records
constexpr unsigned page_has_deleted = 0x0080;
constexpr unsigned page_skipped = 0x9000;

/// Compression codes of subheader pointers. They read as bits: 1 "skip", 4 "compressed
/// record", so a deleted compressed record is 5.
constexpr unsigned char pointer_plain = 0; ///< a subheader, or in a compressed file a record stored as it is
constexpr unsigned char pointer_skip = 1;
constexpr unsigned char pointer_compressed = 4;
constexpr unsigned char pointer_deleted = 5;

constexpr std::uint32_t row_size_signature = 0xF7F7F7F7;
constexpr std::uint32_t column_size_signature = 0xF6F6F6F6;

/// What the file header says about the pages.
struct Layout
{
    bool little_endian = true;
    bool wide = false; ///< the 64-bit layout: 8-byte integers, 40-byte page headers, 24-byte pointers
    std::uint64_t header_size = 0;
    std::uint64_t page_size = 0;
    std::uint64_t page_count = 0;
    unsigned char encoding = 0; ///< the code of the character set
    std::string release;        ///< the SAS release that wrote the file, "9.0401M3" for one

    std::size_t word() const { return wide ? 8 : 4; }
    std::size_t page_header_size() const { return wide ? 40 : 24; }
    std::size_t pointer_size() const { return wide ? 24 : 12; }
};

/// The layout of the SAS7BDAT file of `file_size` bytes that `read_at` reads; nothing when it
/// is not one, or when its header is beyond the limits at which ReadStat refuses it.
std::optional<Layout> read_layout(const ReadAt &read_at, std::uint64_t file_size);

/// The unsigned integer of `width` bytes at `at`.
std::uint64_t read_uint(const unsigned char *at, std::size_t width, bool little_endian);

/// The signature of the subheader at `at` of a page: its first four bytes, or for the 64-bit
/// big-endian layout the four after those when the first are all ones.
std::uint32_t subheader_signature(const unsigned char *at, const Layout &layout);

} // namespace sas7bdat
