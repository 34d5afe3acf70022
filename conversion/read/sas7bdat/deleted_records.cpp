#include "conversion/read/sas7bdat/deleted_records.h"

#include <algorithm>

// The walk over the pages follows ReadStat 1.1.8's own, so that record numbers agree.

using namespace sas7bdat;

namespace {

// What a walk over all pages finds.
struct Findings
{
    std::optional<RowSize> row_size;
    bool compressed = false;                     // records are stored in subheaders
    std::vector<std::uint64_t> deleted_pointers; // file offsets of the compression codes of deleted records
    std::uint64_t marked = 0;                    // bits set in the pages' deletion bitmaps
    std::vector<std::uint64_t> returned;         // ReadStat's numbers of the marked records it returns
};

// Walks the pages as ReadStat does, one function per structure met on the way, counting the
// uncompressed records it returns.
class PageWalk
{
public:
    PageWalk(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size, const Sas7bdatScan &scan)
        : layout_(layout), read_at_(read_at), file_size_(file_size), scan_(scan), page_(layout)
    {
    }

    // Nothing when a page is out of the file or not laid out as expected; stops at the row
    // size subheader when it declares no deleted records.
    std::optional<Findings> run()
    {
        for (std::uint64_t index = 0; index < layout_.page_count && !done_; ++index) {
            if (!page(index))
                return std::nullopt;
        }
        return std::move(found_);
    }

private:
    enum class Step { next, stop, refuse };

    // One page: its header, its subheader pointers, its records and their deletion bitmap.
    bool page(std::uint64_t index)
    {
        if (!page_.read(read_at_, file_size_, index))
            return false;
        std::uint64_t records = 0; // on this page
        std::uint64_t data_start = layout_.page_header_size();
        if (page_.is_data()) {
            if (!found_.row_size)
                return false;
            records = page_.blocks();
            page_records_ = page_.blocks();
        } else if (page_.is_skipped()) {
            return true;
        } else {
            switch (subheader_pointers()) {
            case Step::refuse: return false;
            case Step::stop: done_ = true; return true;
            case Step::next: break;
            }
            if (!page_.is_mix())
                return true;
            if (!found_.row_size || page_.blocks() < page_.pointer_count())
                return false;
            records = page_.blocks() - page_.pointer_count();
            // Beyond the first data page, where the scan does not look, ReadStat finds no zeros
            // to skip only in a third party's file; SAS aligns.
            data_start = scan_.records_at(index).value_or((page_.pointers_end() + 7) / 8 * 8);
        }
        const std::uint64_t taken = std::min(page_records_, limit_ - returned_); // records ReadStat takes here
        if (page_.has_deleted() && !deletion_bitmap(data_start, records, taken))
            return false;
        returned_ += taken;
        return true;
    }

    // The subheader pointers of a page that has them: compressed records, deleted ones among
    // them, and the row size subheader.
    Step subheader_pointers()
    {
        if (page_.pointers_end() > layout_.page_size)
            return Step::refuse;
        for (std::uint64_t i = 0; i < page_.pointer_count(); ++i) {
            const SubheaderPointer pointer = page_.pointer(i);
            switch (page_.pointee(pointer)) {
            case Pointee::nothing: break;
            case Pointee::invalid: return Step::refuse;
            case Pointee::deleted_record:
                found_.deleted_pointers.push_back(page_.start() + pointer.at + 2 * layout_.word());
                if (found_.row_size && found_.deleted_pointers.size() > found_.row_size->deleted_count)
                    return Step::refuse;
                [[fallthrough]];
            case Pointee::record: found_.compressed = true; break;
            case Pointee::subheader:
                if (page_.signature(pointer) == row_size_signature) {
                    if (const Step step = row_size(pointer); step != Step::next)
                        return step;
                }
                break;
            }
        }
        return Step::next;
    }

    // The row size subheader: the record counts and length.
    Step row_size(const SubheaderPointer &pointer)
    {
        if (found_.row_size)
            return Step::refuse;
        found_.row_size = page_.row_size(pointer);
        if (!found_.row_size)
            return Step::refuse;
        const RowSize &row_size = *found_.row_size;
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
        const std::uint64_t unused = page_.free_space();
        if (unused > layout_.page_size || records > layout_.page_size
            || found_.row_size->record_length > layout_.page_size)
            return false;
        const std::uint64_t bitmap = data_start + records * found_.row_size->record_length + unused;
        if (bitmap > layout_.page_size || (records + 7) / 8 > layout_.page_size - bitmap)
            return false;
        for (std::uint64_t r = 0; r < records; ++r) {
            if ((page_.bytes()[bitmap + r / 8] & (0x80 >> (r % 8))) == 0)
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
    const Sas7bdatScan &scan_;
    Page page_;
    Findings found_;
    bool done_ = false;
    std::uint64_t returned_ = 0;     // records ReadStat has returned before this page
    std::uint64_t limit_ = 0;        // ReadStat returns no more records than this
    std::uint64_t page_records_ = 0; // ReadStat's records per mix page: the row size subheader's,
                                     // then the block count of the last data page
};

} // namespace

DeletedRecords DeletedRecords::find(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size,
                                    const Sas7bdatScan &scan)
{
    DeletedRecords result;
    if (!scan.row_size || scan.row_size->deleted_count == 0)
        return result;
    std::optional<Findings> found = PageWalk(layout, read_at, file_size, scan).run();
    if (!found || !found->row_size || found->row_size->deleted_count == 0)
        return result;
    const RowSize &row_size = *found->row_size;
    // Every deleted record must be found, of one kind, or none is dropped.
    if (found->compressed) {
        if (found->marked != 0 || found->deleted_pointers.size() != row_size.deleted_count
            || row_size.deleted_count > row_size.record_count)
            return result;
        for (std::uint64_t offset : found->deleted_pointers)
            result.patches.push_back({offset, pointer_skip});
        append_uint_patch(result.patches, row_size.count_offset, row_size.record_count - row_size.deleted_count,
                          layout.word(), layout.little_endian);
        std::sort(result.patches.begin(), result.patches.end(),
                  [](const BytePatch &a, const BytePatch &b) { return a.offset < b.offset; });
    } else {
        if (found->marked != row_size.deleted_count || found->returned.size() != row_size.deleted_count)
            return result;
        result.dropped = DroppedRecords(std::move(found->returned));
    }
    return result;
}
