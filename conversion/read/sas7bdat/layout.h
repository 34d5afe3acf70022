// What a SAS7BDAT file's header says about its layout, and the constants of its pages, for
// the parts of the reader that look at the file's structure themselves. The layout is the one
// described in the public SAS7BDAT format description (the FredHutch sas7bdat notes on
// GitHub), as far as these parts need it.
#pragma once

#include "conversion/read/sas_magic.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
constexpr std::uint32_t column_format_signature = 0xFFFFFBFE;

/// What the file header says about the pages.
struct Layout
{
    bool little_endian = true;
    bool wide = false; ///< the 64-bit layout: 8-byte integers, 40-byte page headers, 24-byte pointers
    std::uint64_t header_size = 0;
    std::uint64_t page_size = 0;
    std::uint64_t page_count = 0;
    unsigned char encoding = 0; ///< the code of the character set
    std::string release;        ///< the SAS release that wrote the file, "9.0401M3" for one, the header's 8 bytes
    std::string host;           ///< the host it ran on, "X64_7PRO" for one, the header's 16 bytes
    std::uint64_t release_offset = 0; ///< where the release text is in the file
    /// The release text ReadStat is shown (release.h): the file's own unless ReadStat cannot
    /// parse that; nothing when the file's says nothing to be trusted.
    std::optional<std::string> readstat_release;
    /// True when ReadStat, shown readstat_release, takes the file for one written by
    /// Stat/Transfer: release 8.0 or 9.0 with no maintenance level ("9.0000M0"), which SAS
    /// sites rarely run.
    bool stat_transfer = false;

    std::size_t word() const { return wide ? 8 : 4; }
    std::size_t page_header_size() const { return wide ? 40 : 24; }
    std::size_t pointer_size() const { return wide ? 24 : 12; }
};

/// The layout of the SAS7BDAT file of `file_size` bytes that `read_at` reads; nothing when it
/// is not one, or when its header is beyond the limits at which ReadStat refuses it. A format
/// catalog's header is laid out alike: `magic` sas_magic::catalog reads one.
std::optional<Layout> read_layout(const ReadAt &read_at, std::uint64_t file_size,
                                  std::string_view magic = sas_magic::data_set);

/// The unsigned integer of `width` bytes at `at`.
std::uint64_t read_uint(const unsigned char *at, std::size_t width, bool little_endian);

/// One pointer to a subheader (or, in a compressed file, to a record), as a page lists it.
struct SubheaderPointer
{
    std::uint64_t at = 0;     ///< where the pointer is, from the page's start
    std::uint64_t offset = 0; ///< where the subheader is, from the page's start
    std::uint64_t length = 0;
    unsigned char compression = 0; ///< pointer_plain, pointer_skip, ...
    unsigned char type = 0;        ///< not 0 for a record stored in a subheader

    /// True when the subheader lies within a page of `page_size` bytes.
    bool within(std::uint64_t page_size) const { return offset <= page_size && length <= page_size - offset; }
};

/// What a subheader pointer points to, as ReadStat takes it.
enum class Pointee {
    nothing,        ///< an empty or skipped pointer
    record,         ///< a record of a compressed file, compressed or stored as it is
    deleted_record, ///< a compressed record SAS marked deleted
    subheader,
    invalid,        ///< beyond the page, too short, or of an unknown compression: ReadStat refuses the file
};

/// The row size subheader's counts.
struct RowSize
{
    std::uint64_t record_length = 0;
    std::uint64_t record_count = 0;     ///< all records, deleted ones included
    std::uint64_t deleted_count = 0;
    std::uint64_t mix_page_records = 0; ///< records a mixed page can hold
    std::uint64_t count_offset = 0;     ///< where the record count is, in the file
};

/// One page of the file, read whole, and the fields of its header.
class Page
{
public:
    explicit Page(const Layout &layout) : layout_(layout), bytes_(layout.page_size) {}

    /// Reads page `index` (from 0) of the file of `file_size` bytes; false when it is not all
    /// in the file or cannot be read. With `header_only`, the page header alone is read, and
    /// only its fields may be asked for.
    bool read(const ReadAt &read_at, std::uint64_t file_size, std::uint64_t index, bool header_only = false);

    std::uint64_t start() const { return start_; } ///< where the page is in the file
    unsigned type() const { return static_cast<unsigned>(uint_at(layout_.page_header_size() - 8, 2)); }
    bool is_data() const { return (type() & page_kind_mask) == page_kind_data; }
    bool is_mix() const { return (type() & page_kind_mask) == page_kind_mix; }
    bool is_skipped() const { return (type() & page_skipped) != 0; } ///< holds nothing ReadStat reads
    bool has_deleted() const { return (type() & page_has_deleted) != 0; }
    /// Records and subheaders on the page.
    std::uint64_t blocks() const { return uint_at(layout_.page_header_size() - 6, 2); }
    std::uint64_t pointer_count() const { return uint_at(layout_.page_header_size() - 4, 2); }
    /// Bytes unused between the end of the records and the lowest subheader, as the header says.
    std::uint64_t free_space() const { return uint_at(layout_.wide ? 24 : 12, layout_.word()); }
    /// Where the subheader pointers end; beyond the page when they do not fit in it.
    std::uint64_t pointers_end() const { return layout_.page_header_size() + pointer_count() * layout_.pointer_size(); }
    /// Pointer `i`, for i below pointer_count(), when pointers_end() is within the page.
    SubheaderPointer pointer(std::uint64_t i) const;
    /// The signature of the subheader `pointer` points to: its first four bytes, or for the
    /// 64-bit big-endian layout the four after those when the first are all ones.
    std::uint32_t signature(const SubheaderPointer &pointer) const;
    /// What `pointer` points to.
    Pointee pointee(const SubheaderPointer &pointer) const;
    /// The counts of the row size subheader `pointer` points to; nothing when it is too short.
    std::optional<RowSize> row_size(const SubheaderPointer &pointer) const;

    std::uint64_t uint_at(std::uint64_t at, std::size_t width) const
    {
        return read_uint(&bytes_[at], width, layout_.little_endian);
    }
    const unsigned char *bytes() const { return bytes_.data(); }

private:
    const Layout &layout_;
    std::vector<unsigned char> bytes_;
    std::uint64_t start_ = 0;
};

} // namespace sas7bdat
