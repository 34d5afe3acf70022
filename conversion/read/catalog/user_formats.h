// SAS's user-defined formats (PROC FORMAT's VALUE statements), as a format catalog gives them,
// and how they label a DataTable: a value that its column's format maps is shown as the
// format's label, any other value stays as it is.
//
// The rules are SAS's for the values a catalog reports, one value for each of a format's
// entries (see format_catalog.h for what ReadStat reports of ranges):
// - a number matches a value within 1E-12, SAS's default fuzz, the nearest when two do;
// - a special missing value (.A to .Z, ._) matches only itself, and the ordinary missing
//   value (.) only itself;
// - a text matches when it is equal once trailing blanks are dropped, as SAS pads the shorter
//   of the two with blanks; case and leading blanks count, and a blank value matches the
//   empty (missing) text;
// - when two entries hold the same value, the first one reported counts.
#pragma once

#include "conversion/core/data_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/// One user-defined format: the values it maps and their labels.
class UserFormat
{
public:
    /// The labels, by index, as the lookups below return them.
    const std::vector<std::string> &labels() const { return labels_; }

    /// Maps the number `value` to `label` (valid UTF-8). NaN is ignored.
    void add_number(double value, std::string label);
    /// Maps a missing value to `label`: `tag` 'A' to 'Z' or '_' a special one, 0 the ordinary one.
    void add_missing(char tag, std::string label);
    /// Maps `text` (valid UTF-8) to `label`.
    void add_text(std::string_view text, std::string label);

    /// The index of the label of numeric cell `cell` (a number, or a missing value as
    /// nan_cell writes it), or -1 when the format does not map it.
    std::ptrdiff_t number_label(double cell) const;
    /// The index of the label of `text`, or -1 when the format does not map it.
    std::ptrdiff_t text_label(std::string_view text) const;

private:
    std::uint32_t add_label(std::string label);

    std::vector<std::string> labels_;
    std::vector<std::pair<double, std::uint32_t>> numbers_; // by value, ascending
    // By missing value: . first, then .A to .Z, then ._; -1 where none is mapped.
    std::array<std::ptrdiff_t, 28> missing_ = [] {
        std::array<std::ptrdiff_t, 28> none{};
        none.fill(-1);
        return none;
    }();
    // By text without trailing blanks; looked up by string_view, without a copy.
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> texts_;
};

/// The formats of a catalog, by name in capitals, "$" first for those of text ("SEXF", "$YN").
struct FormatCatalog
{
    std::map<std::string, UserFormat, std::less<>> formats;

    /// The format that the display format `format` ("SEXF.", "$yn3") names, or nullptr.
    const UserFormat *find(std::string_view format) const;
};

/// Labels the cells of `table` that the formats of `catalog` map: each column whose display
/// format the catalog defines, a numeric one with a numeric format and a text one with a text
/// format. A text cell gets the label as its text; a numeric cell becomes a nan_cell label of
/// its column. Cells the format does not map, and columns the catalog has no format for,
/// stay as they are.
void apply_user_formats(DataTable &table, const FormatCatalog &catalog);

/// The format of `catalog` that apply_user_formats() applies to `column`, or null for none.
const UserFormat *applied_user_format(const Column &column, const FormatCatalog &catalog);
