// Where the records of a mixed page start.
//
// A mixed page holds subheaders, their pointers after the page header, then records. SAS puts
// the first record on the next 8-byte boundary after the pointers; Stat/Transfer puts it right
// after them. The two differ by 4 bytes on the 32-bit layout when a page has an odd number of
// pointers. ReadStat 1.1.8 takes the boundary unless the release text it is shown (release.h)
// is "8.0000M0" or "9.0000M0" (which it takes for Stat/Transfer's) and the 4 bytes before the
// boundary are neither zeros nor blanks. That is right for every such file at hand but one
// kind: SAS 8.0 itself writes "8.0000M0", puts its records on the boundary and leaves other
// bytes before it.
// Such a page tells by its free space: SAS counts it from the end of the records on the
// boundary and of a deletion bit for each record the page can hold; Stat/Transfer, and the
// other programs that write "9.0000M0", count it as if the records began right after the
// pointers, whether they do or not. So only the SAS count overrides ReadStat's choice, and a
// page whose free space fits neither count is refused.
#pragma once

#include "conversion/read/readstat/input_file.h"
#include "conversion/read/sas7bdat/layout.h"

#include <cstdint>
#include <vector>

/// Where the records of one mixed page start, as the reader shows them to ReadStat.
struct MixedPage
{
    std::uint64_t index = 0;      ///< the page's number, from 0
    std::uint64_t records_at = 0; ///< from the page's start
};

namespace sas7bdat {

/// Where the records of mixed page `index`, read into `page`, start, from the page's start:
/// `lowest` is the lowest offset of its subheaders, `row_size` the file's row size
/// subheader. Where ReadStat would look 4 bytes before records that start on the boundary,
/// adds to `patches` the zeros that make it take the boundary. Throws ConversionError when
/// the page's free space fits neither start.
std::uint64_t mixed_page_records_at(const Layout &layout, const Page &page, std::uint64_t index, std::uint64_t lowest,
                                    const RowSize &row_size, std::vector<BytePatch> &patches);

} // namespace sas7bdat
