// What the reader learns from a SAS7BDAT file's first pages before ReadStat reads it: the
// number of variables, the row size subheader, the widths and decimals of the variables'
// display formats, and where the records of each mixed page start (mixed_pages.h).
#pragma once

#include "conversion/read/formats/format_widths.h"
#include "conversion/read/readstat/input_file.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas7bdat/mixed_pages.h"

#include <cstdint>
#include <optional>
#include <vector>

/// The facts found, and what shows ReadStat every mixed page's records where they are.
struct Sas7bdatScan
{
    std::optional<std::uint64_t> variable_count; ///< from the column size subheader
    std::optional<sas7bdat::RowSize> row_size;
    /// From each column format subheader, in the order ReadStat counts them (that of the
    /// variables); empty unless there is one for every variable.
    std::vector<StoredFormatWidth> format_widths;
    std::vector<MixedPage> mixed_pages;           ///< by page number, those with records
    /// True when a page after the first holds subheaders: those of a file with many
    /// variables go on over several pages.
    bool subheaders_after_first_page = false;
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
