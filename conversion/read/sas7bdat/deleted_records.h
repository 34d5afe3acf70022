// Records that SAS marks as deleted (PROC SQL DELETE, for one) but leaves in a SAS7BDAT file.
// ReadStat 1.1.8 knows nothing of them: it returns deleted uncompressed records as live ones,
// and refuses a compressed file that has any. DeletedRecords finds them before ReadStat reads
// the file, so that the reader can drop the first kind and have ReadStat skip the second.
#pragma once

#include "conversion/read/input_file.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas7bdat/scan.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

/// The deleted records of one SAS7BDAT file, and what keeps ReadStat from returning them:
/// deleted uncompressed records are left to ReadStat and dropped by their record number;
/// deleted compressed records are shown to ReadStat as pointers to skip, with the record
/// count lowered to match. A file whose layout is not understood well enough to tell exactly
/// which records are deleted gets neither, and reads as ReadStat reads it on its own.
class DeletedRecords
{
public:
    /// Finds the deleted records of the SAS7BDAT file of `layout` and `file_size` bytes that
    /// `read_at` reads, its first pages already scanned (`scan`: the row size subheader and
    /// where each mixed page's records start). Reads nothing unless the file declares deleted
    /// records. Throws std::bad_alloc only.
    static DeletedRecords find(const sas7bdat::Layout &layout, const ReadAt &read_at, std::uint64_t file_size,
                               const Sas7bdatScan &scan);

    /// The position among the live records of `record`, a record number as ReadStat counts
    /// them (from 0, deleted uncompressed records included), or nothing when it is deleted.
    /// Fastest when asked about one record several times in a row.
    std::optional<std::size_t> live_record(std::size_t record)
    {
        return returned_.empty() ? std::optional<std::size_t>(record) : live_record_among_deleted(record);
    }

    /// Deleted records that ReadStat returns and counts in its record count.
    std::size_t returned_deleted() const { return returned_.size(); }

    /// The bytes to change, by offset, so that ReadStat skips the deleted compressed records.
    const std::vector<BytePatch> &patches() const { return patches_; }

private:
    std::optional<std::size_t> live_record_among_deleted(std::size_t record);

    std::vector<std::uint64_t> returned_; // ReadStat's numbers of deleted records it returns, ascending
    std::vector<BytePatch> patches_;      // by offset
    std::size_t asked_ = std::numeric_limits<std::size_t>::max(); // the last record live_record() was asked about...
    std::optional<std::size_t> answer_;                           // ...and its answer
};
