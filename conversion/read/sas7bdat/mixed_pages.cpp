/*
 * Finds where one mixed page's records start. It rounds the end of the subheader pointers up to a
 * multiple of 8. Where the padding before that boundary is not zeros or blanks and the release
 * looks like Stat/Transfer's, it checks the page's free space against the two possible starts. The
 * SAS start is taken by zeroing that padding in `patches`, so ReadStat takes the boundary; the
 * other start is returned as ReadStat reads it.
 */
#include "conversion/read/sas7bdat/mixed_pages.h"

#include "conversion/core/conversion_error.h"

#include <algorithm>
#include <string>

namespace sas7bdat {

std::uint64_t mixed_page_records_at(const Layout &layout, const Page &page, std::uint64_t index, std::uint64_t lowest,
                                    const RowSize &row_size, std::vector<BytePatch> &patches)
{
    const std::uint64_t pointers_end = page.pointers_end();
    // Rounds up to a multiple of 8: pointers ending at 44 give 48, while pointers ending at 48
    // give 48 and so no padding.
    const std::uint64_t boundary = (pointers_end + 7) / 8 * 8;
    // With no padding, or a boundary past the page's end, the records can only start right after
    // the pointers.
    if (boundary == pointers_end || boundary > layout.page_size)
        return pointers_end;
    const unsigned char *padding = page.bytes() + pointers_end;
    const bool zeros = std::all_of(padding, padding + 4, [](unsigned char c) { return c == 0; });
    const bool blanks = std::all_of(padding, padding + 4, [](unsigned char c) { return c == ' '; });
    // Either way ReadStat takes the boundary itself, so no patch is needed.
    if (zeros || blanks || !layout.stat_transfer)
        return boundary; // where ReadStat reads them

    const std::uint64_t records = page.blocks() - page.pointer_count();
    const std::uint64_t free_space = page.free_space();
    // Each term is kept within the page size (or eight times it, in bits) so the sums compared
    // below cannot overflow.
    if (free_space <= lowest && row_size.record_length <= layout.page_size && records <= layout.page_size
        && row_size.mix_page_records <= layout.page_size * 8) {
        // The end of the used bytes from the page's start: the lowest subheader less the free
        // space before it.
        const std::uint64_t used_end = lowest - free_space;
        const std::uint64_t records_end = records * row_size.record_length;
        // For example, a boundary of 48 with 3 records of 10 bytes and room for 20 records (3
        // bytes of deletion bits) must give 81.
        if (used_end == boundary + records_end + (row_size.mix_page_records + 7) / 8) {
            // Zeroing the 4 padding bytes turns ReadStat's own rule toward the boundary.
            for (std::uint64_t i = 0; i < 4; ++i)
                patches.push_back({page.start() + pointers_end + i, 0});
            return boundary; // as SAS counts: the records on the boundary, then the deletion bits
        }
        if (used_end == pointers_end + records_end)
            return pointers_end; // as ReadStat reads them
    }
    throw ConversionError("Cannot tell where the records start on page " + std::to_string(index + 1)
                          + " of this data set: on the 8-byte boundary, as SAS writes them, or 4 bytes"
                            " before it, as some other programs do. Not converted, rather than risk"
                            " reading every value of those records from the wrong place");
}

} // namespace sas7bdat
