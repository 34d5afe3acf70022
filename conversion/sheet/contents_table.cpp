/*
 * Describes each data set of a workbook and lays those descriptions out as the rows of the
 * Contents sheet. describe_data_set turns a read table and its header into a DataSetContents.
 * ContentsTable::add and add_conversion then append rows through row() and fact() to a DataTable
 * whose columns all hold numbers: each text goes in as a value label of its column, referenced
 * from a NaN cell. headings_ and facts_ record row indices as rows are added, and column_widths
 * reads facts_ back so that it skips the facts' values.
 */
#include "conversion/sheet/contents_table.h"

#include "conversion/core/utf8.h"
#include "conversion/sheet/display_formats.h"
#include "conversion/sheet/sas_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <tuple>

namespace {

// These eight strings are both the table's column names and the cells of each variables header
// row; label_column is the index of "Label" among them.
const char *const variable_headings[] = {"#", "Variable", "Type", "Length", "Format", "Label", "Shown as",
                                         "Number format"};
constexpr std::size_t label_column = 5;
// A column is at least this wide, and at most as wide as the sheet writer makes one; a
// label widens its column up to its own cap, past which its cell shows its beginning.
constexpr double min_width = 4;
constexpr double max_width = 60;
constexpr double max_label_width = 40;

// The sample values that "Shown as" renders: 2019-01-01, at 12:34:56.
constexpr double sample_day = 21550;
constexpr double sample_seconds = 45296;

// How the workbook shows `column` in the look `display`, in words ("date, as 01Jan2019"),
// and the number format code of its cells (empty for text). A value a catalog format
// labels shows as that label, in the format's name (`labelled`).
std::pair<std::string, std::string> shown_as(const Column &column, DisplayLook display, const std::string &labelled)
{
    // A text column gets no number format code, so the second element stays empty.
    if (column.kind() == ColumnKind::text)
        return {labelled.empty() ? "text" : "label from " + labelled + "., else text", {}};
    // A SAS format is looked up only for the SAS look; otherwise the default code chosen below is
    // kept.
    const auto sas = display == DisplayLook::sas ? display_formats::sheet_format(column.kind(), column.shown_format())
                                                 : std::nullopt;
    display_formats::SheetFormat format;
    std::string words;
    double sample = sample_seconds;
    switch (column.kind()) {
    case ColumnKind::text:
    case ColumnKind::number: format.code = "General"; words = "number"; break;
    case ColumnKind::date: format.code = "yyyy-mm-dd"; words = "date"; sample = sample_day; break;
    case ColumnKind::date_time:
        format.code = "yyyy-mm-dd hh:mm:ss";
        words = "date-time";
        // A date-time is counted in seconds, so the sample is the day times 86400 plus the time of
        // day.
        sample = sample_day * 86400 + sample_seconds;
        break;
    case ColumnKind::time: format.code = "[h]:mm:ss"; words = "time"; break;
    case ColumnKind::clock: format.code = "hh:mm:ss"; words = "time of day"; break;
    }
    // A SAS format that maps to a sheet format replaces the default code, and the sample below is
    // then rendered in that look.
    if (sas)
        format = *sas;
    // A number gets no rendered sample; its words stay "number".
    if (column.kind() != ColumnKind::number)
        words += ", as " + display_formats::date_text(column.kind(), sample, format);
    if (!labelled.empty())
        words = "label from " + labelled + "., else " + words;
    return {words, format.code};
}

// The display format as SAS writes it: name, width, a point, decimals ("COMMA12.2", "DATE9.",
// "$20."); as read where it has neither name nor width.
std::string format_text(const Column &column)
{
    const DisplayFormat &format = column.display_format();
    // For example, name "COMMA", width 12 and decimals 2 give "COMMA12.2"; name "$" and width 20
    // give "$20.". With neither name nor width, the format text as read is returned.
    if (format.name.empty() && format.width == 0)
        return column.format();
    std::string text = format.name;
    if (format.width > 0)
        text += std::to_string(format.width);
    text += '.';
    if (format.decimals > 0)
        text += std::to_string(format.decimals);
    return text;
}

// "2016-05-12 10:32:11 UTC"; empty for 0, which stands for none.
std::string utc_time(std::int64_t seconds)
{
    if (seconds == 0)
        return {};
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // If the time cannot be broken down, the cell stays empty rather than showing a wrong date.
    if (!gmtime_r(&t, &utc))
        return {};
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

std::string layout_of(const DataSetHeader &header)
{
    if (header.transport)
        return "transport file, version " + std::to_string(header.format_version);
    // For example, a 64-bit catalog gives "SAS7BCAT, 64-bit".
    return std::string(header.catalog ? "SAS7BCAT" : "SAS7BDAT") + (header.is_64bit ? ", 64-bit" : ", 32-bit");
}

// "big-endian"; empty where the reader does not know.
std::string byte_order_text(ByteOrder order)
{
    switch (order) {
    case ByteOrder::little_endian: return "little-endian";
    case ByteOrder::big_endian: return "big-endian";
    case ByteOrder::unknown: break;
    }
    return {};
}

} // namespace

// lengths and labelled are indexed by column position; a column past the end of either gets length
// 0 (an empty cell) or no catalog label.
DataSetContents describe_data_set(const DataTable &table, const DataSetHeader &header, const std::string &file,
                                  const FileDigest &digest, const std::vector<std::string> &labelled,
                                  DisplayLook display)
{
    DataSetContents contents;
    contents.file = file;
    contents.digest = digest;
    contents.header = header;
    contents.records = table.row_count();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns[i];
        DataSetContents::Variable variable;
        variable.name = column.name();
        variable.label = column.label();
        // Dates, times and date-times count as numeric here; only text columns are Character.
        variable.numeric = column.kind() != ColumnKind::text;
        variable.length = i < header.lengths.size() ? header.lengths[i] : 0;
        variable.format = format_text(column);
        std::tie(variable.shown_as, variable.number_format)
            = shown_as(column, display, i < labelled.size() ? labelled[i] : std::string());
        contents.variables.push_back(std::move(variable));
    }
    return contents;
}

// Every column is numeric; text goes in as value labels, which row() adds.
ContentsTable::ContentsTable()
{
    for (const char *heading : variable_headings)
        table_.columns.emplace_back(heading, ColumnKind::number);
}

void ContentsTable::row(std::vector<Cell> cells, bool heading)
{
    // The index is taken before the cells are appended, so it is the index of the new row.
    if (heading)
        headings_.push_back(table_.row_count());
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
        Column &column = table_.columns[i];
        // Cells past the end and empty texts become missing, so row({}) appends a blank row.
        if (i >= cells.size() || (cells[i].text && cells[i].owned.empty()))
            column.append_number(nan_cell::missing());
        else if (cells[i].text)
            column.append_number(nan_cell::label(column.add_value_label(std::move(cells[i].owned))));
        else
            column.append_number(cells[i].number);
    }
}

void ContentsTable::fact(const char *attribute, Cell value)
{
    // Recorded before the row is appended, so facts_ stays ascending. A fact puts an empty cell in
    // A, the attribute in B and the value in C.
    facts_.push_back(table_.row_count());
    row({std::string(), attribute, std::move(value)});
}

void ContentsTable::add(const DataSetContents &data_set)
{
    const DataSetHeader &header = data_set.header;
    // A blank row separates blocks; none comes before the first.
    if (table_.row_count() > 0)
        row({});
    // The Sheet row is a fact that is also bold, so it is recorded by hand; fact() never marks a
    // heading.
    facts_.push_back(table_.row_count());
    row({std::string(), "Sheet", data_set.sheet}, true);
    fact("File", data_set.file);
    fact("Size (bytes)", double(data_set.digest.size));
    fact("SHA-256", data_set.digest.sha256);
    // A catalog, read as the listing of its formats, has no label, deleted records or
    // compression; a transport file has no deleted records.
    if (header.catalog) {
        fact("Catalog name", header.name);
        fact("Formats", double(data_set.formats));
    } else {
        fact("Data set name", header.name);
        fact("Data set label", header.label);
    }
    fact("Records", double(data_set.records));
    if (!header.transport && !header.catalog)
        fact("Deleted records (skipped)", double(header.deleted_records));
    fact("Variables", double(data_set.variables.size()));
    // For example, a transport file read as latin1 shows "not declared (transport file); read as
    // latin1". With an empty header encoding, only "read as …" is shown.
    std::string encoding = header.transport ? "not declared (transport file)" : header.encoding;
    if (!data_set.read_encoding.empty())
        encoding += (encoding.empty() ? "" : "; ") + std::string("read as ") + data_set.read_encoding;
    fact("Character set", encoding);
    fact("Byte order", byte_order_text(header.byte_order));
    fact("Layout", layout_of(header));
    fact("Created", utc_time(header.created));
    fact("Modified", utc_time(header.modified));
    fact("SAS release", header.release);
    fact("Host", header.host);
    if (!header.catalog)
        fact("Compression", header.compression);
    // Taken before the header row is appended, so it is that row's index.
    const std::size_t header_row = table_.row_count();
    std::vector<Cell> headings(std::begin(variable_headings), std::end(variable_headings));
    row(std::move(headings), true);
    for (std::size_t i = 0; i < data_set.variables.size(); ++i) {
        const DataSetContents::Variable &variable = data_set.variables[i];
        // An unknown length (0) becomes an empty string, which row() stores as missing.
        row({double(i + 1), variable.name, variable.numeric ? "Numeric" : "Character",
             variable.length ? Cell(double(variable.length)) : Cell(std::string()), variable.format, variable.label,
             variable.shown_as, variable.number_format});
    }
    // Only the first block sets this. With no variables, the second index equals the header row.
    if (!first_variables_)
        first_variables_.emplace(header_row, table_.row_count() - 1);
}

void ContentsTable::add_conversion(const ConversionFacts &facts)
{
    // Same blank separator as between data set blocks.
    if (table_.row_count() > 0)
        row({});
    // This heading row is not a fact, but its cells from column C on are empty and so add nothing
    // to the widths.
    row({std::string(), "Conversion"}, true);
    fact("Converter", facts.converter);
    fact("Options", facts.options);
    fact("Run at", utc_time(facts.run_at));
}

std::vector<double> ContentsTable::column_widths() const
{
    std::vector<double> widths;
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
        const Column &column = table_.columns[i];
        // Each width starts from the heading's length in UTF-16 units.
        std::size_t chars = utf8::utf16_length(column.name());
        std::size_t next_fact = 0;
        for (std::size_t record = 0; record < table_.row_count(); ++record) {
            // Records and facts_ both ascend, so one forward index tells in a single pass whether
            // a record is a fact.
            while (next_fact < facts_.size() && facts_[next_fact] < record)
                ++next_fact;
            // A fact's value (column C on) runs on over the empty cells to its right.
            if (i >= 2 && next_fact < facts_.size() && facts_[next_fact] == record)
                continue;
            const double value = column.number(record);
            std::size_t shown = 0;
            // A label counts as its text's length and a number as the digits of its whole part. A
            // missing cell counts as 0.
            if (nan_cell::is_label(value))
                shown = utf8::utf16_length(column.value_labels()[nan_cell::label_index(value)]);
            else if (!std::isnan(value))
                shown = std::to_string(static_cast<long long>(value)).size();
            chars = std::max(chars, shown);
        }
        const double cap = i == label_column ? max_label_width : max_width;
        // Two characters of padding: a longest entry of 20 gives 22, Label stops at 40, other
        // columns at 60, and none goes below 4.
        widths.push_back(std::clamp(static_cast<double>(chars) + 2, min_width, cap));
    }
    return widths;
}
