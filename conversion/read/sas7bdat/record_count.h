// How many records the pages of a SAS7BDAT file hold, counted page by page. ReadStat reads as
// many records as the header states and no more, so a header that states fewer than the pages
// hold (a data set copied while it was written, a damaged header) would lose the others
// silently. On every real file at hand the pages hold exactly the header's count, deleted
// records included.
#pragma once

#include "conversion/read/sas7bdat/layout.h"

#include <cstdint>
#include <optional>

/// What the pages of a SAS7BDAT file hold.
struct RecordCount
{
    /// The records, deleted ones included: the blocks of data pages, the records after the
    /// subheaders of mixed pages, and the records stored in subheaders of a compressed file.
    std::uint64_t records = 0;
    /// Every record lies in a page's blocks (of a data page, or after a mixed page's
    /// subheaders), none in a subheader, and no page marks any deleted.
    bool plain = true;
};

/// The records that the pages of the SAS7BDAT file of `layout` and `file_size` bytes hold.
/// Nothing when a page is not in the file, cannot be read or is not laid out as expected:
/// ReadStat then reports what it finds.
std::optional<RecordCount> count_sas7bdat_records(const sas7bdat::Layout &layout, const ReadAt &read_at,
                                                  std::uint64_t file_size);
