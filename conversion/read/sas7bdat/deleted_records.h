// Records that SAS marks as deleted (PROC SQL DELETE, for one) but leaves in a SAS7BDAT file.
// ReadStat 1.1.8 knows nothing of them: it returns deleted uncompressed records as live ones,
// and refuses a compressed file that has any. DeletedRecords finds them before ReadStat reads
// the file, so that the reader can drop the first kind and have ReadStat skip the second.
#pragma once

#include "conversion/read/readstat/dropped_records.h"
#include "conversion/read/readstat/input_file.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas7bdat/scan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// The deleted records of one SAS7BDAT file, and what keeps ReadStat from returning them:
/// deleted uncompressed records are left to ReadStat and dropped by their record number;
/// deleted compressed records are shown to ReadStat as pointers to skip, with the record
/// count lowered to match. A file whose layout is not understood well enough to tell exactly
/// which records are deleted gets neither, and reads as ReadStat reads it on its own.
struct DeletedRecords
{
    /// Finds the deleted records of the SAS7BDAT file of `layout` and `file_size` bytes that
    /// `read_at` reads, its first pages already scanned (`scan`: the row size subheader and
    /// where each mixed page's records start). Reads nothing unless the file declares deleted
    /// records. Throws std::bad_alloc only.
    static DeletedRecords find(const sas7bdat::Layout &layout, const ReadAt &read_at, std::uint64_t file_size,
                               const Sas7bdatScan &scan);

    /// The deleted uncompressed records, which ReadStat returns, to drop by their numbers.
    DroppedRecords dropped;
    /// The bytes to change, by offset, so that ReadStat skips the deleted compressed records.
    std::vector<BytePatch> patches;
};
