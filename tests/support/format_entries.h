// Entries of a user-defined format built by hand, as the catalog reader gives them, for tests
// of the lookup and of labelling.
#pragma once

#include "conversion/read/catalog/format_definition.h"

#include <cstdint>
#include <string>

namespace format_entries {

/// A numeric entry from `start` to `end`, widened by `fuzz` at each end (FUZZ=).
inline FormatEntry range(double start, double end, std::uint32_t label, bool start_excluded = false,
                         bool end_excluded = false, double fuzz = 0)
{
    FormatEntry entry;
    entry.start = start;
    entry.end = end;
    entry.fuzzy_start = start - fuzz;
    entry.fuzzy_end = end + fuzz;
    entry.start_excluded = start_excluded;
    entry.end_excluded = end_excluded;
    entry.label = label;
    return entry;
}

/// A text entry from `start` to `end` (equal for a single value).
inline FormatEntry text_range(std::string start, std::string end, std::uint32_t label)
{
    FormatEntry entry;
    entry.text_start = std::move(start);
    entry.text_end = std::move(end);
    entry.label = label;
    return entry;
}

} // namespace format_entries
