// Small SAS files for tests, written with ReadStat's own writer so each test shows exactly
// the data it is about.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fixture {

/// A missing value; `tag` 'A'..'Z' or '_' makes it a special missing value (.A, ._).
struct Missing
{
    char tag = 0;
};

using Value = std::variant<Missing, double, std::string>;

/// One variable: its name, its display format ("" for none) and its values, one per record.
/// A variable is character when `text_width` > 0, numeric otherwise. `label` is the
/// variable's label, "" for none.
struct Variable
{
    std::string name;
    std::string format;
    std::vector<Value> values;
    std::size_t text_width = 0;
    std::string label;
};

/// sas7bdat_compressed: SAS7BDAT with each record compressed (RLE, as COMPRESS=CHAR does);
/// sas7bdat_32bit: SAS7BDAT in the 32-bit layout (4-byte integers, 12-byte pointers).
/// xport is ReadStat's default transport version (8); xport5 the older one, with short names.
enum class Format { sas7bdat, xport, sas7bdat_compressed, sas7bdat_32bit, xport5 };

/// Writes `variables` (all with the same number of values) as a SAS file at `path`.
/// Returns false, with a reason in `error`, when ReadStat refuses.
bool write(const QString &path, Format format, const std::vector<Variable> &variables,
           std::string *error = nullptr);

/// Writes a data set at `path` whose workbook takes long enough to write that a test can act
/// meanwhile (400,000 records of two numbers).
bool write_big(const QString &path);

/// A numeric variable.
Variable numbers(std::string name, std::vector<Value> values, std::string format = {});
/// A character variable as wide as its longest value (at least 1).
Variable texts(std::string name, std::vector<std::string> values);
/// `variable` with the label `label`.
Variable labelled(Variable variable, std::string label);

/// One user-defined format of a catalog: its name ("$" first for a text format) and its
/// entries, each a value (a number, a missing value, or a text for a text format) and its label.
struct CatalogFormat
{
    std::string name;
    std::vector<std::pair<Value, std::string>> entries;
};

/// Writes `formats` as a SAS format catalog (.sas7bcat) at `path`, each value in the byte
/// form that SAS gives it. Returns false, with a reason in `error`, when ReadStat refuses.
bool write_catalog(const QString &path, const std::vector<CatalogFormat> &formats, std::string *error = nullptr);

} // namespace fixture
