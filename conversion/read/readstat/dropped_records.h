// Records that ReadStat returns and the reader drops: a SAS7BDAT file's deleted uncompressed
// records, which ReadStat takes for live ones (sas7bdat/deleted_records finds them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

class DroppedRecords
{
public:
    DroppedRecords() = default;
    /// `returned`: ReadStat's numbers of the records to drop (from 0), ascending.
    explicit DroppedRecords(std::vector<std::uint64_t> returned) : returned_(std::move(returned)) {}

    /// The position among the live records of `record`, a record number as ReadStat counts
    /// them (from 0, dropped records included), or nothing when it is dropped. Fastest when
    /// asked about one record several times in a row.
    std::optional<std::size_t> live_record(std::size_t record)
    {
        return returned_.empty() ? std::optional<std::size_t>(record) : live_record_among_dropped(record);
    }

    /// Records that ReadStat returns and counts in its record count, to be dropped.
    std::size_t returned_deleted() const { return returned_.size(); }

private:
    std::optional<std::size_t> live_record_among_dropped(std::size_t record);

    std::vector<std::uint64_t> returned_; // ascending
    std::size_t asked_ = std::numeric_limits<std::size_t>::max(); // the last record live_record() was asked about...
    std::optional<std::size_t> answer_;                           // ...and its answer
};
