#include "conversion/read/sas7bdat/layout.h"

#include "conversion/read/sas7bdat/release.h"
#include "conversion/read/sas_magic.h"

#include <algorithm>
#include <array>

namespace sas7bdat {

namespace {

// ReadStat's own limits on the header: beyond them it refuses the file.
constexpr std::uint64_t largest_header_or_page = 1 << 24;
constexpr std::uint64_t most_pages = 1 << 24;

// The subheaders that ReadStat knows. To it, a plain pointer to anything else, with the
// pointer's type set, is a record stored as it is.
bool is_known_subheader(std::uint32_t signature)
{
    return signature == row_size_signature || signature == column_size_signature || signature == 0xFFFFFC00
           || signature == 0xFFFFFBFE || (signature & 0xFFFFFFF8) == 0xFFFFFFF8;
}

} // namespace

std::uint64_t read_uint(const unsigned char *at, std::size_t width, bool little_endian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | at[little_endian ? width - 1 - i : i];
    return value;
}

std::optional<Layout> read_layout(const ReadAt &read_at, std::uint64_t file_size, std::string_view magic)
{
    // The fields up to the release and host, and the rest of the header that ReadStat's parser
    // of the release may read.
    std::array<unsigned char, 1024> header{};
    constexpr std::size_t least = 256;
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, header.size()));
    if (file_size < least || !read_at(0, header.data(), held))
        return std::nullopt;
    if (!sas_magic::starts_with(header.data(), header.size(), magic) || header[37] > 1)
        return std::nullopt;
    Layout layout;
    layout.little_endian = header[37] == 1;
    layout.wide = header[32] == 0x33;
    layout.encoding = header[encoding_offset];
    const std::size_t at = header[35] == 0x33 ? 200 : 196; // four bytes of padding before the dates
    layout.header_size = read_uint(&header[at], 4, layout.little_endian);
    layout.page_size = read_uint(&header[at + 4], 4, layout.little_endian);
    layout.page_count = read_uint(&header[at + 8], layout.word(), layout.little_endian);
    const std::size_t release = at + 8 + layout.word() + 8;
    layout.release.assign(reinterpret_cast<const char *>(&header[release]), release_text_size);
    layout.host.assign(reinterpret_cast<const char *>(&header[release + 8]), 16);
    layout.release_offset = release;
    if (layout.header_size < 1024 || layout.header_size > largest_header_or_page || layout.page_size < 1024
        || layout.page_size > largest_header_or_page || layout.page_count > most_pages)
        return std::nullopt;
    std::string header_end(reinterpret_cast<const char *>(&header[release]), release_parse_size);
    // A header cut short before ReadStat's parser has read it all is reported by ReadStat.
    layout.readstat_release = release + release_parse_size <= held ? release_for_readstat(header_end) : layout.release;
    if (layout.readstat_release) {
        header_end.replace(0, release_text_size, *layout.readstat_release);
        layout.stat_transfer = release_taken_for_stat_transfer(header_end);
    }
    return layout;
}

bool Page::read(const ReadAt &read_at, std::uint64_t file_size, std::uint64_t index, bool header_only)
{
    start_ = layout_.header_size + index * layout_.page_size;
    return start_ + layout_.page_size <= file_size
           && read_at(start_, bytes_.data(), header_only ? layout_.page_header_size() : bytes_.size());
}

SubheaderPointer Page::pointer(std::uint64_t i) const
{
    const std::size_t word = layout_.word();
    SubheaderPointer pointer;
    pointer.at = layout_.page_header_size() + i * layout_.pointer_size();
    pointer.offset = uint_at(pointer.at, word);
    pointer.length = uint_at(pointer.at + word, word);
    pointer.compression = bytes_[pointer.at + 2 * word];
    pointer.type = bytes_[pointer.at + 2 * word + 1];
    return pointer;
}

std::uint32_t Page::signature(const SubheaderPointer &pointer) const
{
    auto signature = static_cast<std::uint32_t>(uint_at(pointer.offset, 4));
    if (!layout_.little_endian && layout_.wide && signature == 0xFFFFFFFF)
        signature = static_cast<std::uint32_t>(uint_at(pointer.offset + 4, 4));
    return signature;
}

Pointee Page::pointee(const SubheaderPointer &pointer) const
{
    if (pointer.length == 0 || pointer.compression == pointer_skip)
        return Pointee::nothing;
    if (pointer.compression == pointer_compressed)
        return Pointee::record;
    if (pointer.compression == pointer_deleted)
        return Pointee::deleted_record;
    if (pointer.compression != pointer_plain || !pointer.within(layout_.page_size) || pointer.length < layout_.word())
        return Pointee::invalid;
    return pointer.type != 0 && !is_known_subheader(signature(pointer)) ? Pointee::record : Pointee::subheader;
}

std::optional<RowSize> Page::row_size(const SubheaderPointer &pointer) const
{
    const std::size_t word = layout_.word();
    if (pointer.length < 16 * word)
        return std::nullopt;
    RowSize row_size;
    row_size.record_length = uint_at(pointer.offset + 5 * word, word);
    row_size.record_count = uint_at(pointer.offset + 6 * word, word);
    row_size.deleted_count = uint_at(pointer.offset + 7 * word, word);
    row_size.mix_page_records = uint_at(pointer.offset + 15 * word, word);
    row_size.count_offset = start_ + pointer.offset + 6 * word;
    return row_size;
}

} // namespace sas7bdat
