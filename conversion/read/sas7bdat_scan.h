// What the reader learns from a SAS7BDAT file's first pages before ReadStat reads it: the
// number of variables, the record length, and where the records of each mixed page start.
//
// A mixed page holds subheaders, their pointers after the page header, then records. SAS puts
// the first record on the next 8-byte boundary after the pointers; a third-party writer
// (Stat/Transfer) puts it right after them. The two differ by 4 bytes on the 32-bit layout when
// a page has an odd number of pointers. ReadStat 1.1.8 guesses: a file whose release text is
// "8.0000M0" or "9.0000M0" is taken for the third party's unless the 4 bytes are zeros or
// blanks, and on a wrong guess every record of the page is read 4 bytes off without an error.
// The page itself tells: its header gives the free space between the records' end and the
// lowest subheader, and only one of the two starts makes the records end there (SAS also
// reserves a bit per record the page can hold, for marking deleted ones, after the records).
#pragma once

#include "conversion/read/input_file.h"
#include "conversion/read/sas7bdat_layout.h"

#include <cstdint>
#include <optional>
#include <vector>

/// The facts found, and what shows ReadStat every mixed page's records where they are.
struct Sas7bdatScan
{
    std::optional<std::uint64_t> variable_count; ///< from the column size subheader
    std::optional<std::uint64_t> record_length;  ///< from the row size subheader
    std::vector<BytePatch> patches;               ///< ordered by offset
};

/// Scans the pages of the SAS7BDAT file of `layout` that ReadStat reads before its first data
/// page. A mixed page whose records start on the boundary gets zeros in the 4 bytes before it,
/// which makes ReadStat take that start; one whose records start right after the pointers is
/// shown with its records moved to the boundary. Throws ConversionError when such a page does
/// not show where its records start, or when they cannot be moved.
Sas7bdatScan scan_sas7bdat(const sas7bdat::Layout &layout, const ReadAt &read_at, std::uint64_t file_size);
