// The Contents sheet, laid out as SAS's PROC CONTENTS: for each data set of a workbook, a
// block of its facts (attribute and value: its file, what its header says), then its
// variables as a table with its own header row; last the conversion that wrote the workbook.
// Built as a small table that the sheet writer writes as any other. A fact's value stands
// in a column of the variables table, its cells to the right empty, so that a long value (a
// path, a digest) runs on over them: the columns are sized to the variables alone.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"
#include "conversion/core/file_digest.h"
#include "conversion/sheet/xlsx_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// One data set as the Contents sheet describes it.
struct DataSetContents
{
    std::string sheet;         ///< the (first) sheet that shows it
    std::string file;          ///< its path as given, UTF-8
    FileDigest digest;
    DataSetHeader header;
    std::size_t records = 0;   ///< records in the sheet(s)
    std::size_t formats = 0;   ///< for a format catalog (header.catalog), the formats read from it
    std::string read_encoding; ///< the character set its text was read in when one was named; empty otherwise
    struct Variable
    {
        std::string name;
        std::string label;
        bool numeric = true;
        std::size_t length = 0;    ///< bytes; 0 when unknown
        std::string format;        ///< the display format, width and decimals ("COMMA12.2", "$20."); empty for none
        std::string shown_as;      ///< how the workbook shows it, in words: "number", "date, as 01Jan2019", "text"
        std::string number_format; ///< the number format code of its cells; empty for text
    };
    std::vector<Variable> variables;
};

/// What `table`, read from `file` with the header `header`, holds, as Contents describes it.
/// `labelled` holds, by column, the name of the catalog format applied to it ("" for none);
/// `display` is the look its numbers, dates and times are written in.
DataSetContents describe_data_set(const DataTable &table, const DataSetHeader &header, const std::string &file,
                                  const FileDigest &digest, const std::vector<std::string> &labelled,
                                  DisplayLook display);

/// The conversion, as the last rows of Contents give it.
struct ConversionFacts
{
    std::string converter; ///< program name and version
    std::string options;   ///< the options of the command, as given
    std::int64_t run_at = 0; ///< seconds since 1970-01-01 UTC
};

/// The Contents sheet's table: one block per data set, in turn, then the conversion. Its
/// column names are the headings of the variables' rows; `headings` the records in bold.
/// Facts take columns B (attribute) and C (value), with nothing after them in their row.
class ContentsTable
{
public:
    ContentsTable();
    /// Appends the block of `data_set`.
    void add(const DataSetContents &data_set);
    /// Appends the conversion's rows; call once, last.
    void add_conversion(const ConversionFacts &facts);

    const DataTable &table() const { return table_; }
    /// The records shown in bold: each block's first row and its variables' headings.
    const std::vector<std::size_t> &headings() const { return headings_; }
    /// The first data set's variables table: the record of its header row and of its last
    /// variable, for a filter; nothing before a data set is added.
    std::optional<std::pair<std::size_t, std::size_t>> first_variables() const { return first_variables_; }
    /// The widths of the columns, in characters: sized to the headings, the variables' rows
    /// and the facts' attributes, not to the facts' values, which run on to the right.
    std::vector<double> column_widths() const;

    /// The listing of the format catalogs applied, written after Contents as the sheet
    /// "Formats" (formats_sheet); none when no catalog was given.
    std::optional<DataTable> formats;

private:
    // A cell: a text, or a number when `text` is null.
    struct Cell
    {
        const char *text = nullptr;
        std::string owned;
        double number = 0;
        Cell() = default;
        Cell(std::string value) : text(""), owned(std::move(value)) {}
        Cell(const char *value) : text(""), owned(value) {}
        Cell(double value) : number(value) {}
    };
    void row(std::vector<Cell> cells, bool heading = false);
    void fact(const char *attribute, Cell value);

    DataTable table_;
    std::vector<std::size_t> headings_;
    std::vector<std::size_t> facts_; // the records of facts, ascending
    std::optional<std::pair<std::size_t, std::size_t>> first_variables_;
};
