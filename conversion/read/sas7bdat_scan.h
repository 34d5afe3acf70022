// What the reader learns from a SAS7BDAT file's first pages before ReadStat reads it: the
// number of variables, the row size subheader, the widths and decimals of the variables'
// display formats, and where the records of each mixed page start.
//
// A mixed page holds subheaders, their pointers after the page header, then records. SAS puts
// the first record on the next 8-byte boundary after the pointers; Stat/Transfer puts it right
// after them. The two differ by 4 bytes on the 32-bit layout when a page has an odd number of
// pointers. ReadStat 1.1.8 takes the boundary unless the file's release text is "8.0000M0" or
// "9.0000M0" (which it takes for Stat/Transfer's) and the 4 bytes before the boundary are
// neither zeros nor blanks. That is right for every such file at hand but one kind: SAS 8.0
// itself writes "8.0000M0", puts its records on the boundary and leaves other bytes before it.
// Such a page tells by its free space: SAS counts it from the end of the records on the
// boundary and of a deletion bit for each record the page can hold; Stat/Transfer, and the
// other programs that write "9.0000M0", count it as if the records began right after the
// pointers, whether they do or not. So only the SAS count overrides ReadStat's choice, and a
// page whose free space fits neither count is refused.
#pragma once

#include "conversion/read/input_file.h"
#include "conversion/read/sas7bdat_layout.h"
#include "conversion/read/sas_formats.h"

#include <cstdint>
#include <optional>
#include <vector>

/// Where the records of one mixed page start, as the reader shows them to ReadStat.
struct MixedPage
{
    std::uint64_t index = 0;      ///< the page's number, from 0
    std::uint64_t records_at = 0; ///< from the page's start
};

/// The facts found, and what shows ReadStat every mixed page's records where they are.
struct Sas7bdatScan
{
    std::optional<std::uint64_t> variable_count; ///< from the column size subheader
    std::optional<sas7bdat::RowSize> row_size;
    /// From each column format subheader, in the order ReadStat counts them (that of the
    /// variables); empty unless there is one for every variable.
    std::vector<StoredFormatWidth> format_widths;
    std::vector<MixedPage> mixed_pages;           ///< by page number, those with records
    std::vector<BytePatch> patches;               ///< ordered by offset

    /// Where the records of mixed page `index` start, from the page's start; nothing when the
    /// scan did not reach it.
    std::optional<std::uint64_t> records_at(std::uint64_t index) const;
};

/// Scans the pages of the SAS7BDAT file of `layout` that ReadStat reads before its first data
/// page. A mixed page whose records start on the boundary where ReadStat would look 4 bytes
/// before it gets zeros in those 4 bytes, which makes ReadStat take the boundary. Throws
/// ConversionError when such a page's free space fits neither start.
Sas7bdatScan scan_sas7bdat(const sas7bdat::Layout &layout, const ReadAt &read_at, std::uint64_t file_size);
