#include "conversion/read/sas7bdat_scan.h"

#include "conversion/conversion_error.h"

#include <algorithm>
#include <limits>

using namespace sas7bdat;

namespace {

// The first start of the records that ReadStat may take, and the other 4 bytes later.
enum class RecordStart { after_pointers, on_boundary };

class Scan
{
public:
    Scan(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
        : layout_(layout), read_at_(read_at), file_size_(file_size), page_(layout.page_size)
    {
    }

    // As ReadStat's first pass: the pages up to the first data page, less those it skips.
    Sas7bdatScan run()
    {
        for (std::uint64_t index = 0; index < layout_.page_count; ++index) {
            const std::uint64_t start = layout_.header_size + index * layout_.page_size;
            if (start + layout_.page_size > file_size_ || !read_at_(start, page_.data(), page_.size()))
                break; // ReadStat reports a short file itself
            const auto type = static_cast<unsigned>(uint_at(layout_.page_header_size() - 8, 2));
            if ((type & page_kind_mask) == page_kind_data)
                break;
            if (type & page_skipped)
                continue;
            page(index, start, (type & page_kind_mask) == page_kind_mix);
        }
        std::sort(found_.patches.begin(), found_.patches.end(),
                  [](const BytePatch &a, const BytePatch &b) { return a.offset < b.offset; });
        return std::move(found_);
    }

private:
    std::uint64_t uint_at(std::size_t at, std::size_t width) const
    {
        return read_uint(&page_[at], width, layout_.little_endian);
    }

    // One page's subheaders; then, on a mixed page, where its records start.
    void page(std::uint64_t index, std::uint64_t start, bool mixed)
    {
        const std::size_t word = layout_.word();
        const std::uint64_t blocks = uint_at(layout_.page_header_size() - 6, 2);
        const std::uint64_t pointers = uint_at(layout_.page_header_size() - 4, 2);
        const std::uint64_t pointers_end = layout_.page_header_size() + pointers * layout_.pointer_size();
        if (pointers_end > layout_.page_size)
            return; // ReadStat refuses the file
        std::uint64_t lowest = layout_.page_size; // the lowest subheader on the page
        for (std::uint64_t i = 0; i < pointers; ++i) {
            const std::uint64_t at = layout_.page_header_size() + i * layout_.pointer_size();
            const std::uint64_t offset = uint_at(at, word);
            const std::uint64_t length = uint_at(at + word, word);
            if (length == 0 || offset > layout_.page_size || length > layout_.page_size - offset)
                continue;
            lowest = std::min(lowest, offset);
            if (page_[at + 2 * word] != pointer_plain || length < 2 * word)
                continue;
            const std::uint32_t signature = subheader_signature(&page_[offset], layout_);
            if (signature == row_size_signature && length >= 16 * word) {
                found_.record_length = uint_at(offset + 5 * word, word);
                mixed_page_records_ = uint_at(offset + 15 * word, word);
            } else if (signature == column_size_signature) {
                found_.variable_count = uint_at(offset + word, word);
            }
        }
        // Only where the pointers end 4 bytes short of a boundary is there a choice.
        if (!mixed || pointers_end % 8 != 4 || blocks <= pointers || !found_.record_length)
            return;
        place_records(index, start, pointers_end, blocks - pointers, lowest);
    }

    void place_records(std::uint64_t index, std::uint64_t start, std::uint64_t pointers_end, std::uint64_t records,
                       std::uint64_t lowest)
    {
        const std::uint64_t length = *found_.record_length;
        const std::uint64_t free_space = uint_at(layout_.wide ? 24 : 12, layout_.word());
        const std::uint64_t bytes = records * length;
        const std::uint64_t end_after_pointers = pointers_end + bytes;
        const std::uint64_t end_on_boundary = end_after_pointers + 4;
        const std::uint64_t deletion_bits = (mixed_page_records_ + 7) / 8;
        std::optional<RecordStart> record_start;
        if (free_space <= lowest && length <= layout_.page_size && records <= layout_.page_size) {
            const std::uint64_t used_end = lowest - free_space;
            if (used_end == end_on_boundary + deletion_bits || used_end == end_on_boundary)
                record_start = RecordStart::on_boundary;
            else if (used_end == end_after_pointers)
                record_start = RecordStart::after_pointers;
        }
        if (!record_start) {
            throw ConversionError("Cannot tell where the records start on page " + std::to_string(index + 1)
                                  + " of this data set: on the 8-byte boundary, as SAS writes them, or 4 bytes"
                                    " before it, as some other programs do. Not converted, rather than risk"
                                    " reading every value of those records from the wrong place");
        }
        // ReadStat takes the boundary when the 4 bytes before it are zeros.
        for (std::uint64_t i = 0; i < 4; ++i)
            found_.patches.push_back({start + pointers_end + i, 0});
        if (*record_start == RecordStart::on_boundary)
            return;
        if (end_on_boundary > lowest) {
            throw ConversionError("The records on page " + std::to_string(index + 1)
                                  + " of this data set start where this reader cannot read them (right after the"
                                    " subheader pointers, with no room to move them to the 8-byte boundary)");
        }
        for (std::uint64_t i = 0; i < bytes; ++i)
            found_.patches.push_back({start + pointers_end + 4 + i, page_[pointers_end + i]});
    }

    const Layout &layout_;
    const ReadAt &read_at_;
    const std::uint64_t file_size_;
    std::vector<unsigned char> page_;
    std::uint64_t mixed_page_records_ = 0; // records a mixed page can hold, from the row size subheader
    Sas7bdatScan found_;
};

} // namespace

Sas7bdatScan scan_sas7bdat(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
{
    return Scan(layout, read_at, file_size).run();
}
