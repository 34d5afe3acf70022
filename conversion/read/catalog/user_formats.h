// The user-defined formats of one or more format catalogs, and how they label a DataTable: a
// value that its column's format gives a label is shown as that label, any other value stays
// as it is. Which label a value takes is FormatLookup's (format_lookup.h): ranges, LOW, HIGH,
// excluded ends, value lists, special missing values and OTHER, as SAS applies them.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/read/catalog/format_definition.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// The formats of the catalogs given, searched in order as SAS searches FMTSEARCH: a format
/// comes from the first catalog that has it. Copies share the catalogs and the names not found.
struct UserFormats
{
    /// The names of user formats that columns named and no catalog held, and of those a
    /// catalog held but that are not applied (with their kind, "PICTURE"), gathered over a batch.
    struct NotFound
    {
        std::mutex lock;
        std::set<std::string> names;
        std::map<std::string, std::string> not_applied;
    };

    std::vector<std::shared_ptr<const FormatLibrary>> catalogs;
    std::shared_ptr<NotFound> not_found = std::make_shared<NotFound>();
    /// Labels are shown as SAS shows them (--display sas): cut to the width of the format the
    /// variable carries, or to the format's DEFAULT= where the variable gives none. Otherwise
    /// every label is written whole.
    bool labels_in_format_width = false;

    bool empty() const { return catalogs.empty(); }
    /// Appends `library` to the search order.
    void add(FormatLibrary library) { catalogs.push_back(std::make_shared<const FormatLibrary>(std::move(library))); }
    /// The format that the display format `format` ("SEXF.", "$yn3") names in the first catalog
    /// that has it, or nullptr; nullptr too when that catalog holds it as a format not applied.
    const FormatDefinition *find(std::string_view format) const;
    /// The kind of the format that `format` names where the first catalog that has it holds it
    /// as one not applied ("PICTURE"); empty otherwise.
    std::string not_applied_kind(std::string_view format) const;
    /// The names noted as not found so far, in order ("$REGION", "SEXF").
    std::vector<std::string> names_not_found() const;
    /// The formats noted as not applied so far, by name, with their kind.
    std::map<std::string, std::string> formats_not_applied() const;
};

/// Labels the cells of `table` that the formats of `formats` give a label: each column whose
/// display format a catalog defines, a numeric one with a numeric format and a text one with
/// a text format. A text cell gets the label as its text; a numeric cell becomes a nan_cell
/// label of its column. A label that names another user format gives the value that format's
/// label. One that names SAS's own format shows a text in capitals under $UPCASE, else as it
/// is, and a number under that format: the column's numbers show under the first such format
/// its labels name (Column::show_numbers_under), and where that makes them dates or times, a
/// number given no label, or one named to show as another kind, becomes the text of its
/// digits. A picture's label leaves the value as it is, as do values without a label and
/// columns no catalog has a format for. A format that a column or a label names, which is no
/// format SAS supplies and no catalog holds, is noted in formats.not_found; one that a catalog
/// holds but that is not applied (a PICTURE), in formats.not_found->not_applied. Under
/// formats.labels_in_format_width, labels are cut to the column's format width. Nothing is
/// done when `formats` is empty.
void apply_user_formats(DataTable &table, const UserFormats &formats);

/// The format of `formats` that apply_user_formats() applies to `column`, or null for none.
const FormatDefinition *applied_user_format(const Column &column, const UserFormats &formats);
