/*
 * Counts the records a SAS7BDAT file's pages hold, page by page. Data pages add their blocks, and
 * other pages add their record and deleted-record pointers. Mixed pages also add the blocks beyond
 * their pointers.
 */
#include "conversion/read/sas7bdat/record_count.h"

using namespace sas7bdat;

std::optional<RecordCount> count_sas7bdat_records(const Layout &layout, const ReadAt &read_at, std::uint64_t file_size)
{
    Page page(layout);
    RecordCount count;
    for (std::uint64_t index = 0; index < layout.page_count; ++index) {
        // Data pages, most of a large file, need only their header.
        if (!page.read(read_at, file_size, index, true))
            return std::nullopt;
        // One page marking deletions makes the whole count not plain.
        count.plain = count.plain && !page.has_deleted();
        if (page.is_data()) {
            count.records += page.blocks();
            continue;
        }
        if (page.is_skipped())
            continue;
        // Only now is the whole page read, for its pointers.
        if (!page.read(read_at, file_size, index) || page.pointers_end() > layout.page_size)
            return std::nullopt;
        for (std::uint64_t i = 0; i < page.pointer_count(); ++i) {
            switch (page.pointee(page.pointer(i))) {
            case Pointee::record:
            case Pointee::deleted_record:
                // A record held in a subheader pointer makes the count not plain.
                ++count.records;
                count.plain = false;
                break;
            case Pointee::invalid: return std::nullopt;
            case Pointee::nothing:
            case Pointee::subheader: break;
            }
        }
        if (page.is_mix()) {
            // More pointers than blocks is not a layout this count understands.
            if (page.blocks() < page.pointer_count())
                return std::nullopt;
            // For example, 10 blocks with 3 pointers leaves 7 records.
            count.records += page.blocks() - page.pointer_count();
        }
    }
    return count;
}
