#include "conversion/read/catalog/format_lookup.h"

#include <algorithm>
#include <cmath>

namespace {

// The place of a missing value in FormatLookup::missing_.
std::size_t missing_slot(char tag)
{
    if (tag >= 'A' && tag <= 'Z')
        return static_cast<std::size_t>(tag - 'A' + 1);
    return tag == '_' ? 27 : 0;
}

std::string_view without_trailing_blanks(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

bool holds(const FormatEntry &entry, double value)
{
    const bool after_start = entry.low || value > entry.start || (value == entry.start && !entry.start_excluded);
    const bool before_end = entry.high || value < entry.end || (value == entry.end && !entry.end_excluded);
    return after_start && before_end;
}

// Within the fuzz at an end that is not excluded; an excluded end stays exact.
bool holds_fuzzily(const FormatEntry &entry, double value)
{
    const bool after_start = entry.low || (entry.start_excluded ? value > entry.start : value >= entry.fuzzy_start);
    const bool before_end = entry.high || (entry.end_excluded ? value < entry.end : value <= entry.fuzzy_end);
    return after_start && before_end;
}

bool holds_text(const FormatEntry &entry, std::string_view value)
{
    const int from_start = entry.low ? 1 : compare_padded(value, entry.text_start);
    const int from_end = entry.high ? -1 : compare_padded(value, entry.text_end);
    return (from_start > 0 || (from_start == 0 && !entry.start_excluded))
           && (from_end < 0 || (from_end == 0 && !entry.end_excluded));
}

// True when `next` starts after `previous` ends, sharing at most an end that one of them excludes.
template <typename Compare>
bool apart(const FormatEntry &previous, const FormatEntry &next, Compare compare)
{
    if (previous.high || next.low)
        return false;
    const int order = compare(previous, next);
    return order < 0 || (order == 0 && (previous.end_excluded || next.start_excluded));
}

} // namespace

int compare_padded(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
    const std::string_view rest = a.size() > b.size() ? a.substr(common) : b.substr(common);
    const int sign = a.size() > b.size() ? 1 : -1;
    for (const char c : rest) {
        if (c != ' ')
            return static_cast<unsigned char>(c) < static_cast<unsigned char>(' ') ? -sign : sign;
    }
    return 0;
}

FormatLookup::FormatLookup(const FormatDefinition &format) : format_(format)
{
    missing_.fill(-1);
    const bool text = format.type == FormatType::text;
    for (std::uint32_t i = 0; i < format.entries.size(); ++i) {
        const FormatEntry &entry = format.entries[i];
        if (!text && entry.missing) {
            std::int64_t &slot = missing_[missing_slot(entry.missing)];
            if (slot < 0)
                slot = i;
            continue;
        }
        if (!text && !entry.low && !entry.high && entry.start > entry.end)
            ordered_ = false;
        if (!ranges_.empty()) {
            const FormatEntry &previous = format.entries[ranges_.back()];
            ordered_ = ordered_
                       && (text ? apart(previous, entry,
                                        [](const FormatEntry &a, const FormatEntry &b) {
                                            return compare_padded(a.text_end, b.text_start);
                                        })
                                : apart(previous, entry, [](const FormatEntry &a, const FormatEntry &b) {
                                      return a.end < b.start ? -1 : a.end == b.start ? 0 : 1;
                                  }));
        }
        if (!text) {
            if (!entry.low)
                widest_fuzz_ = std::max(widest_fuzz_, entry.start - entry.fuzzy_start);
            if (!entry.high)
                widest_fuzz_ = std::max(widest_fuzz_, entry.fuzzy_end - entry.end);
        }
        ranges_.push_back(i);
    }
    if (!std::isfinite(widest_fuzz_))
        widest_fuzz_ = 0;
    if (text) {
        texts_single_ = std::all_of(format.entries.begin(), format.entries.end(), [](const FormatEntry &entry) {
            return !entry.low && !entry.high && !entry.start_excluded && !entry.end_excluded
                   && entry.text_start == entry.text_end;
        });
        for (std::uint32_t i = 0; texts_single_ && i < format.entries.size(); ++i)
            single_texts_.emplace(without_trailing_blanks(format.entries[i].text_start), i);
    }
}

const FormatLabel *FormatLookup::other() const
{
    return format_.other ? &format_.labels[*format_.other] : nullptr;
}

const FormatLabel *FormatLookup::label_of(std::uint32_t entry) const
{
    return &format_.labels[format_.entries[entry].label];
}

std::int64_t FormatLookup::find_number(double value, bool fuzzy) const
{
    const auto test = [&](std::uint32_t entry) {
        return fuzzy ? holds_fuzzily(format_.entries[entry], value) : holds(format_.entries[entry], value);
    };
    if (!ordered_) {
        const auto found = std::find_if(ranges_.begin(), ranges_.end(), test);
        return found == ranges_.end() ? std::int64_t(-1) : std::int64_t(*found);
    }
    // Ordered and apart: only the ranges that start at or before the value (within the fuzz)
    // and end at or after it can hold it, a few just before the first that starts after it.
    const double reach = fuzzy ? widest_fuzz_ : 0;
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), value + reach, [&](double v, std::uint32_t entry) {
        const FormatEntry &e = format_.entries[entry];
        return !e.low && v < e.start;
    });
    std::int64_t found = -1;
    while (after != ranges_.begin()) {
        --after;
        const FormatEntry &entry = format_.entries[*after];
        if (!entry.high && entry.end + reach < value)
            break;
        if (test(*after))
            found = *after; // the first in stored order wins
    }
    return found;
}

const FormatLabel *FormatLookup::number(double value) const
{
    std::int64_t found = find_number(value, false);
    if (found < 0 && widest_fuzz_ > 0)
        found = find_number(value, true);
    return found < 0 ? other() : label_of(static_cast<std::uint32_t>(found));
}

const FormatLabel *FormatLookup::missing(char tag) const
{
    const std::int64_t found = missing_[missing_slot(tag)];
    return found < 0 ? other() : label_of(static_cast<std::uint32_t>(found));
}

const FormatLabel *FormatLookup::text(std::string_view value) const
{
    if (texts_single_) {
        // Equal with blank padding is equal without the trailing blanks.
        const auto found = single_texts_.find(without_trailing_blanks(value));
        return found == single_texts_.end() ? other() : label_of(found->second);
    }
    const auto test = [&](std::uint32_t entry) { return holds_text(format_.entries[entry], value); };
    if (!ordered_) {
        const auto found = std::find_if(ranges_.begin(), ranges_.end(), test);
        return found == ranges_.end() ? other() : label_of(*found);
    }
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), value, [&](std::string_view v, std::uint32_t entry) {
        const FormatEntry &e = format_.entries[entry];
        return !e.low && compare_padded(v, e.text_start) < 0;
    });
    std::int64_t found = -1;
    while (after != ranges_.begin()) {
        --after;
        const FormatEntry &entry = format_.entries[*after];
        if (!entry.high && compare_padded(entry.text_end, value) < 0)
            break;
        if (test(*after))
            found = *after;
    }
    return found < 0 ? other() : label_of(static_cast<std::uint32_t>(found));
}
