#include "conversion/sheet/contents_table.h"

#include "conversion/sheet/display_formats.h"

#include <ctime>

namespace {

const char *const variable_headings[] = {"#", "Variable", "Label", "Type", "Length", "Format", "Value labels",
                                         "Shown as"};

// The number format `column` gets in the workbook in the look `display`, or "text".
std::string shown_as(const Column &column, DisplayLook display)
{
    std::string shown;
    const auto sas = display == DisplayLook::sas && column.kind() != ColumnKind::text
                         ? display_formats::sheet_format(column.kind(), column.display_format())
                         : std::nullopt;
    if (sas)
        shown = sas->code;
    else switch (column.kind()) {
    case ColumnKind::text: return "text";
    case ColumnKind::number: shown = "General"; break;
    case ColumnKind::date: shown = "yyyy-mm-dd"; break;
    case ColumnKind::date_time: shown = "yyyy-mm-dd hh:mm:ss"; break;
    case ColumnKind::time: shown = "hh:mm:ss, or [h]:mm:ss beyond a day"; break;
    case ColumnKind::clock: shown = "hh:mm:ss"; break;
    }
    return column.value_labels().empty() ? shown : shown + "; labelled values as text";
}

// The display format as SAS writes it: name, width, a point, decimals ("COMMA12.2", "DATE9.",
// "$20."); as read where it has neither name nor width.
std::string format_text(const Column &column)
{
    const DisplayFormat &format = column.display_format();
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
    return header.is_64bit ? "SAS7BDAT, 64-bit" : "SAS7BDAT, 32-bit";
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
        variable.numeric = column.kind() != ColumnKind::text;
        variable.length = i < header.lengths.size() ? header.lengths[i] : 0;
        variable.format = format_text(column);
        variable.value_labels = i < labelled.size() ? labelled[i] : "";
        variable.shown_as = shown_as(column, display);
        contents.variables.push_back(std::move(variable));
    }
    return contents;
}

ContentsTable::ContentsTable()
{
    for (const char *heading : variable_headings)
        table_.columns.emplace_back(heading, ColumnKind::number);
}

void ContentsTable::row(std::vector<Cell> cells, bool heading)
{
    if (heading)
        headings_.push_back(table_.row_count());
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
        Column &column = table_.columns[i];
        if (i >= cells.size() || (cells[i].text && cells[i].owned.empty()))
            column.append_number(nan_cell::missing());
        else if (cells[i].text)
            column.append_number(nan_cell::label(column.add_value_label(std::move(cells[i].owned))));
        else
            column.append_number(cells[i].number);
    }
}

void ContentsTable::add(const DataSetContents &data_set)
{
    const DataSetHeader &header = data_set.header;
    if (table_.row_count() > 0)
        row({});
    row({"Sheet", data_set.sheet}, true);
    row({"File", data_set.file});
    row({"Size (bytes)", double(data_set.digest.size)});
    row({"SHA-256", data_set.digest.sha256});
    row({"Data set name", header.name});
    row({"Data set label", header.label});
    row({"Records", double(data_set.records)});
    if (!header.transport) // a transport file has no deleted records
        row({"Deleted records (skipped)", double(header.deleted_records)});
    row({"Variables", double(data_set.variables.size())});
    std::string encoding = header.transport ? "not declared (transport file)" : header.encoding;
    if (!data_set.read_encoding.empty())
        encoding += (encoding.empty() ? "" : "; ") + std::string("read as ") + data_set.read_encoding;
    row({"Character set", encoding});
    row({"Byte order", byte_order_text(header.byte_order)});
    row({"Layout", layout_of(header)});
    row({"Created", utc_time(header.created)});
    row({"Modified", utc_time(header.modified)});
    row({"SAS release", header.release});
    row({"Host", header.host});
    row({"Compression", header.compression});
    std::vector<Cell> headings(std::begin(variable_headings), std::end(variable_headings));
    row(std::move(headings), true);
    for (std::size_t i = 0; i < data_set.variables.size(); ++i) {
        const DataSetContents::Variable &variable = data_set.variables[i];
        row({double(i + 1), variable.name, variable.label, variable.numeric ? "Numeric" : "Character",
             variable.length ? Cell(double(variable.length)) : Cell(std::string()), variable.format,
             variable.value_labels, variable.shown_as});
    }
}

void ContentsTable::add_conversion(const ConversionFacts &facts)
{
    if (table_.row_count() > 0)
        row({});
    row({"Conversion"}, true);
    row({"Converter", facts.converter});
    row({"Options", facts.options});
    row({"Run at", utc_time(facts.run_at)});
}
