// Which label a user-defined format gives a value, as SAS applies it:
// - a number: the first entry, in stored order, whose range holds it, its excluded ends left
//   out; failing that, the first whose range holds it within the format's FUZZ= at an end that
//   is not excluded (SAS stores each range widened by the fuzz beside it); LOW and HIGH are open
//   ends that take no missing value;
// - a missing value: the entry for that very missing value (. ._ .A to .Z), no range;
// - a text: compared as SAS compares texts, the shorter padded with blanks, byte by byte; a
//   range by the same order;
// - then OTHER's label; else none, and the value shows as it is.
// A MULTILABEL format gives the first label, as SAS shows outside the procedures that use all.
#pragma once

#include "conversion/read/catalog/format_definition.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// A format made ready to label many values: a binary search over its ranges where they are
/// ordered and apart, as SAS stores them, else a scan in stored order. It refers to `format`,
/// which must outlive it.
class FormatLookup
{
public:
    explicit FormatLookup(const FormatDefinition &format);

    /// The label of the number `value` (not NaN), or nullptr for none.
    const FormatLabel *number(double value) const;
    /// The label of a missing value: `tag` '.' or 0 for the ordinary one, '_' or 'A' to 'Z' for a
    /// special one. nullptr for none.
    const FormatLabel *missing(char tag) const;
    /// The label of the text `value` (trailing blanks do not count), or nullptr for none.
    const FormatLabel *text(std::string_view value) const;

    const FormatDefinition &format() const { return format_; }

private:
    const FormatLabel *other() const;
    const FormatLabel *label_of(std::uint32_t entry) const;
    std::int64_t find_number(double value, bool fuzzy) const;

    const FormatDefinition &format_;
    std::array<std::int64_t, 28> missing_;  // by missing value: . first, .A to .Z, ._; -1 for none
    std::vector<std::uint32_t> ranges_; // entries that are no missing value, in stored order
    // A text format of single values only (most are): its first entry for each value, by the
    // value without trailing blanks, looked up without a copy.
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> single_texts_;
    bool texts_single_ = false;
    bool ordered_ = true;               // ranges_ ordered by value and apart
    double widest_fuzz_ = 0;            // the most any range is widened by
};

/// How SAS orders two texts: byte by byte, the shorter padded with blanks. Negative, 0 or
/// positive as `a` sorts before, with or after `b`.
int compare_padded(std::string_view a, std::string_view b);
