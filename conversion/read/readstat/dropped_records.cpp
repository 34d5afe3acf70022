/*
 * Binary-searches the ascending dropped numbers and keeps the last record asked about with its
 * answer.
 */
#include "conversion/read/readstat/dropped_records.h"

#include <algorithm>

std::optional<std::size_t> DroppedRecords::live_record_among_dropped(std::size_t record)
{
    if (record != asked_) {
        const auto at = std::lower_bound(returned_.begin(), returned_.end(), record);
        // With {2, 5} dropped, record 6 has two dropped before it and is live record 4; record 5
        // gives nothing.
        answer_ = at != returned_.end() && *at == record
                      ? std::nullopt
                      : std::optional<std::size_t>(record - static_cast<std::size_t>(at - returned_.begin()));
        asked_ = record;
    }
    return answer_;
}
