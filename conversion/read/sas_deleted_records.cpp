#include "conversion/read/sas_deleted_records.h"

#include <algorithm>

// The walk over the pages follows ReadStat 1.1.8's own, so that record numbers agree.

using namespace sas7bdat;

namespace {

// The subheaders that ReadStat knows. To it, a plain pointer to anything else, with the
// pointer's subheader type set, is a record stored as it is.
bool is_known_subheader(std::uint32_t signature)
{
    return signature == row_size_signature || signature == column_size_signature || signature == 0xFFFFFC00
           || signature == 0xFFFFFBFE || (signature & 0xFFFFFFF8) == 0xFFFFFFF8;
}

// The row size subheader's counts.
struct RowSize
{
    std::uint64_t record_count = 0;  // all records, deleted ones included
    std::uint64_t deleted_count = 0;
    std::uint64_t record_length = 0;
    std::uint64_t mix_page_records = 0; // records that ReadStat takes from a mix page
    std::uint64_t count_offset = 0;     // where the record count is in the file
};

// What a walk over all pages finds.
struct Findings
{
    std::optional<RowSize> row_size;
    bool compressed = false;                     // records are stored in subheaders
    std::vector<std::uint64_t> deleted_pointers; // file offsets of the compression codes of deleted records
    std::uint64_t marked = 0;                    // bits set in the pages' deletion bitmaps
    std::vector<std::uint64_t> returned;         // ReadStat's numbers of the marked records it returns
};

// The three counts at the end of a page header.
struct PageHeader
{
    unsigned type = 0;
    std::uint64_t blocks = 0;     // records and subheaders on the page
    std::uint64_t subheaders = 0; // subheader pointers after the header
};

// Walks the pages as ReadStat does, one function per structure met on the way, counting the
// uncompressed records it returns.
class PageWalk
{
public:
    PageWalk(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
        : layout_(layout), read_at_(read_at), file_size_(file_size), page_(layout.page_size)
    {
    }

    // Nothing when a page is out of the file or not laid out as expected; stops at the row
    // size subheader when it declares no deleted records.
    std::optional<Findings> run()
    {
        if (layout_.header_size + layout_.page_size > file_size_)
            return std::nullopt;
        for (std::uint64_t index = 0; index < layout_.page_count && !done_; ++index) {
            if (!page(layout_.header_size + index * layout_.page_size))
                return std::nullopt;
        }
        return std::move(found_);
    }

private:
    enum class Step { next, stop, refuse };

    std::uint64_t uint_at(std::size_t at, std::size_t width) const
    {
        return read_uint(&page_[at], width, layout_.little_endian);
    }

    PageHeader page_header() const
    {
        const std::size_t end = layout_.page_header_size();
        return {static_cast<unsigned>(uint_at(end - 8, 2)), uint_at(end - 6, 2), uint_at(end - 4, 2)};
    }

    // One page: its header, its subheader pointers, its records and their deletion bitmap.
    bool page(std::uint64_t start)
    {
        if (start + layout_.page_size > file_size_ || !read_at_(start, page_.data(), page_.size()))
            return false;
        const PageHeader header = page_header();
        std::uint64_t records = 0; // on this page
        std::uint64_t data_start = layout_.page_header_size();
        if ((header.type & page_kind_mask) == page_kind_data) {
            if (!found_.row_size)
                return false;
            records = header.blocks;
            page_records_ = header.blocks;
        } else if (header.type & page_skipped) {
            return true;
        } else {
            switch (subheader_pointers(start, header.subheaders)) {
            case Step::refuse: return false;
            case Step::stop: done_ = true; return true;
            case Step::next: break;
            }
            if ((header.type & page_kind_mask) != page_kind_mix)
                return true;
            if (!found_.row_size || header.blocks < header.subheaders)
                return false;
            records = header.blocks - header.subheaders;
            data_start = (layout_.page_header_size() + header.subheaders * layout_.pointer_size() + 7) / 8 * 8;
        }
        const std::uint64_t taken = std::min(page_records_, limit_ - returned_); // records ReadStat takes here
        if ((header.type & page_has_deleted) && !deletion_bitmap(data_start, records, taken))
            return false;
        returned_ += taken;
        return true;
    }

    // The subheader pointers of a page that has them: compressed records, deleted ones among
    // them, and the row size subheader.
    Step subheader_pointers(std::uint64_t page_start, std::uint64_t count)
    {
        const std::size_t word = layout_.word();
        if (layout_.page_header_size() + count * layout_.pointer_size() > layout_.page_size)
            return Step::refuse;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = layout_.page_header_size() + i * layout_.pointer_size();
            const std::uint64_t offset = uint_at(at, word);
            const std::uint64_t length = uint_at(at + word, word);
            const unsigned char code = page_[at + 2 * word];
            const unsigned char kind = page_[at + 2 * word + 1];
            if (length == 0 || code == pointer_skip)
                continue;
            if (code == pointer_deleted || code == pointer_compressed) {
                found_.compressed = true;
                if (code == pointer_deleted) {
                    found_.deleted_pointers.push_back(page_start + at + 2 * word);
                    if (found_.row_size && found_.deleted_pointers.size() > found_.row_size->deleted_count)
                        return Step::refuse;
                }
                continue;
            }
            if (code != pointer_plain || offset > layout_.page_size || length > layout_.page_size - offset
                || length < word)
                return Step::refuse; // ReadStat refuses the file
            const std::uint32_t signature = subheader_signature(&page_[offset], layout_);
            if (signature == row_size_signature) {
                const Step step = row_size(page_start, offset, length);
                if (step != Step::next)
                    return step;
            } else if (kind != 0 && !is_known_subheader(signature)) {
                found_.compressed = true;
            }
        }
        return Step::next;
    }

    // The row size subheader at `offset` of the page: the record counts and length.
    Step row_size(std::uint64_t page_start, std::uint64_t offset, std::uint64_t length)
    {
        const std::size_t word = layout_.word();
        if (found_.row_size || length < 16 * word)
            return Step::refuse;
        RowSize &row_size = found_.row_size.emplace();
        row_size.record_length = uint_at(offset + 5 * word, word);
        row_size.record_count = uint_at(offset + 6 * word, word);
        row_size.deleted_count = uint_at(offset + 7 * word, word);
        row_size.mix_page_records = uint_at(offset + 15 * word, word);
        row_size.count_offset = page_start + offset + 6 * word;
        if (row_size.deleted_count == 0)
            return Step::stop;
        // ReadStat keeps these counts in 32 bits.
        if (row_size.record_count > UINT32_MAX || row_size.record_length > UINT32_MAX)
            return Step::refuse;
        limit_ = row_size.record_count;
        page_records_ = row_size.mix_page_records & UINT32_MAX;
        return Step::next;
    }

    // A page's deletion bitmap: one bit per record, first record in the high bit, after the
    // records and the unused space. Of the `records` on the page, ReadStat returns `taken`.
    bool deletion_bitmap(std::uint64_t data_start, std::uint64_t records, std::uint64_t taken)
    {
        const std::uint64_t unused = uint_at(layout_.wide ? 24 : 12, layout_.word());
        if (unused > layout_.page_size)
            return false;
        const std::uint64_t bitmap = data_start + records * found_.row_size->record_length + unused;
        if (bitmap > layout_.page_size || (records + 7) / 8 > layout_.page_size - bitmap)
            return false;
        for (std::uint64_t r = 0; r < records; ++r) {
            if ((page_[bitmap + r / 8] & (0x80 >> (r % 8))) == 0)
                continue;
            if (++found_.marked > found_.row_size->deleted_count)
                return false;
            if (r < taken)
                found_.returned.push_back(returned_ + r);
        }
        return true;
    }

    const Layout &layout_;
    const ReadAt &read_at_;
    const std::uint64_t file_size_;
    std::vector<unsigned char> page_;
    Findings found_;
    bool done_ = false;
    std::uint64_t returned_ = 0;     // records ReadStat has returned before this page
    std::uint64_t limit_ = 0;        // ReadStat returns no more records than this
    std::uint64_t page_records_ = 0; // ReadStat's records per mix page: the row size subheader's,
                                     // then the block count of the last data page
};

void append_uint(std::vector<BytePatch> &patches, std::uint64_t offset, std::uint64_t value, std::size_t width,
                 bool little_endian)
{
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (little_endian ? i : width - 1 - i);
        patches.push_back({offset + i, static_cast<unsigned char>(value >> shift)});
    }
}

} // namespace

DeletedRecords DeletedRecords::find(const ReadAt &read_at, std::uint64_t file_size)
{
    DeletedRecords result;
    const std::optional<Layout> layout = read_layout(read_at, file_size);
    if (!layout)
        return result;
    std::optional<Findings> found = PageWalk(*layout, read_at, file_size).run();
    if (!found || !found->row_size || found->row_size->deleted_count == 0)
        return result;
    const RowSize &row_size = *found->row_size;
    // Every deleted record must be found, of one kind, or none is dropped.
    if (found->compressed) {
        if (found->marked != 0 || found->deleted_pointers.size() != row_size.deleted_count
            || row_size.deleted_count > row_size.record_count)
            return result;
        for (std::uint64_t offset : found->deleted_pointers)
            result.patches_.push_back({offset, pointer_skip});
        append_uint(result.patches_, row_size.count_offset, row_size.record_count - row_size.deleted_count,
                    layout->word(), layout->little_endian);
        std::sort(result.patches_.begin(), result.patches_.end(),
                  [](const BytePatch &a, const BytePatch &b) { return a.offset < b.offset; });
    } else {
        if (found->marked != row_size.deleted_count || found->returned.size() != row_size.deleted_count)
            return result;
        result.returned_ = std::move(found->returned);
    }
    return result;
}

std::optional<std::size_t> DeletedRecords::live_record_among_deleted(std::size_t record)
{
    if (record != asked_) {
        const auto at = std::lower_bound(returned_.begin(), returned_.end(), record);
        answer_ = at != returned_.end() && *at == record
                      ? std::nullopt
                      : std::optional<std::size_t>(record - static_cast<std::size_t>(at - returned_.begin()));
        asked_ = record;
    }
    return answer_;
}
