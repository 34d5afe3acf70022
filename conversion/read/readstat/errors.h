// The messages of a run of ReadStat that failed, with the best reason known.
#pragma once

#include "conversion/read/readstat/input_file.h"

#include <readstat.h>

#include <cstddef>
#include <cstdint>
#include <string>

/// ReadStat's largest allocation, 16 MiB less 4 KiB: a page, a record, the list of variables
/// must each fit in one. Beyond it, and for nothing at all, it fails with "Unable to allocate
/// memory", whatever the memory at hand.
inline constexpr std::uint64_t readstat_largest_allocation = 0xFFF000;

/// ReadStat's message for `result`, with the best reason known: the system's (from `file`),
/// the file being short, or `detail`, the last detail ReadStat's error handler gave.
std::string readstat_failure_text(readstat_error_t result, const InputFile &file, std::string detail);

/// ReadStat's message for running out of room, when nothing else went wrong: a record of
/// `record_length` bytes too long for it, or a part of the file too large or damaged.
std::string readstat_allocation_text(std::uint64_t record_length);

/// "its header states 1000 observations", and how many of them SAS marked deleted.
std::string stated_records_text(std::size_t stated, std::size_t deleted);
