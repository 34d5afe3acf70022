#include "conversion/xlsx_writer.h"

#include "conversion/atomic_file.h"
#include "conversion/conversion_error.h"
#include "conversion/excel_dates.h"
#include "conversion/shared_strings.h"
#include "conversion/utf8.h"
#include "conversion/xml_text.h"
#include "conversion/zip_package.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// Cell style indexes, in the order of cellXfs in styles.xml.
enum Style { style_plain = 0, style_header, style_date, style_date_time, style_time, style_duration };

constexpr std::size_t flush_size = 1 << 20;
constexpr std::size_t width_sample_rows = 1000;
constexpr double max_column_width = 60;

constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view content_types =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";

constexpr std::string_view package_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr std::string_view app_properties =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Quillmont</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
    "<vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs>"
    "<TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>Sheet1</vt:lpstr></vt:vector></TitlesOfParts>"
    "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
    "</Properties>";

constexpr std::string_view workbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView/></bookViews>"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";

constexpr std::string_view workbook_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "</Relationships>";

// Two fills and one border are required by Excel; custom number formats start at id 164.
constexpr std::string_view styles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"4\">"
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/>"
    "</numFmts>"
    "<fonts count=\"2\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"6\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\"/>"
    "</styleSheet>";

std::string part(std::string_view body)
{
    std::string xml(xml_declaration);
    xml += body;
    return xml;
}

std::string core_properties()
{
    char now[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string xml(xml_declaration);
    xml += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
    xml += now;
    xml += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
    xml += now;
    xml += "</dcterms:modified></cp:coreProperties>";
    return xml;
}

// "A", "B", ... "Z", "AA", ... for column index 0, 1, ...
std::string column_letters(std::size_t index)
{
    std::string letters;
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

// Longest text put_number() writes: to_chars of a double takes at most 24 characters.
constexpr std::size_t max_number_size = 32;

// Writes the shortest text that reads back as `value`, as std::to_chars writes it, at `out`
// (room for max_number_size characters) and returns its end. Whole numbers below 100,000
// (dates, counts, codes: most cells) take a quicker road to the same digits; from 100,000
// on to_chars may choose an exponent ("1e+05").
char *put_number(char *out, double value)
{
    if (value > -100000 && value < 100000) { // only then does the value fit an int
        const auto whole = static_cast<int>(value);
        if (value == whole && !(whole == 0 && std::signbit(value)))
            return std::to_chars(out, out + max_number_size, whole).ptr;
    }
    return std::to_chars(out, out + max_number_size, value).ptr;
}

void append_number(std::string &out, double value)
{
    char digits[max_number_size];
    out.append(digits, put_number(digits, value));
}

void check_limits(const DataTable &table)
{
    if (table.columns.size() > max_sheet_columns)
        throw ConversionError("The data set has " + std::to_string(table.columns.size())
                              + " variables; a worksheet holds at most 16,384 columns");
    if (table.row_count() > max_sheet_records)
        throw ConversionError("The data set has " + std::to_string(table.row_count())
                              + " records; a worksheet holds at most 1,048,575 below its header row");
    for (const Column &column : table.columns) {
        if (column.kind() == ColumnKind::text && column.longest_text() > max_cell_text)
            throw ConversionError("The text in variable " + column.name() + ", record "
                                  + std::to_string(column.longest_text_row() + 1) + ", has "
                                  + std::to_string(column.longest_text())
                                  + " characters; a workbook cell holds at most 32,767");
    }
}

// Width in characters of a value as the sheet shows it.
std::size_t shown_width(const Column &column, std::size_t row)
{
    if (column.kind() == ColumnKind::text)
        return 0; // measured from the column's longest text
    const double value = column.number(row);
    if (std::isnan(value))
        return 0;
    if (std::isinf(value))
        return 4;
    if (column.kind() == ColumnKind::number) {
        char digits[32];
        return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
    const excel_dates::SheetValue shown = excel_dates::sheet_value(column.kind(), value);
    switch (shown.form) {
    case excel_dates::SheetValue::Form::date: return 10;
    case excel_dates::SheetValue::Form::date_time: return 19;
    case excel_dates::SheetValue::Form::time_of_day: return 8;
    case excel_dates::SheetValue::Form::duration:
        return 6 + std::to_string(static_cast<long long>(shown.number * 24)).size();
    case excel_dates::SheetValue::Form::text: return shown.text_size;
    case excel_dates::SheetValue::Form::number: return 24;
    }
    return 0;
}

// Column widths sized to the header and the content: texts by their longest value, other
// kinds from the first rows (their values have steady widths), capped.
std::vector<double> column_widths(const DataTable &table)
{
    std::vector<double> widths;
    const std::size_t sample = std::min(table.row_count(), width_sample_rows);
    for (const Column &column : table.columns) {
        std::size_t chars = utf8::utf16_length(column.name());
        if (column.kind() == ColumnKind::text)
            chars = std::max(chars, column.longest_text());
        for (std::size_t row = 0; row < sample; ++row)
            chars = std::max(chars, shown_width(column, row));
        widths.push_back(std::min(max_column_width, static_cast<double>(chars) + 2));
    }
    return widths;
}

// An upper bound of the sheet XML's size, to choose Zip64 only where it is needed. Texts are
// references to the shared strings, so no cell takes more than 80 bytes.
std::uint64_t sheet_size_bound(const DataTable &table)
{
    std::uint64_t bound = 4096 + 128 * table.columns.size();
    for (const Column &column : table.columns) {
        bound += 128 + 7 * column.name().size();
        bound += 80 * static_cast<std::uint64_t>(column.size());
    }
    return bound + 32 * static_cast<std::uint64_t>(table.row_count());
}

// A part written in pieces of about flush_size bytes, each compressed while the next grows.
class PartStream
{
public:
    PartStream(ZipPackage &zip, const char *name, std::uint64_t size_bound) : zip_(zip)
    {
        zip_.begin_entry(name, size_bound);
        out.reserve(flush_size + (1 << 16));
        out += xml_declaration;
    }

    void flush_if_full()
    {
        if (out.size() >= flush_size)
            zip_.write(out);
    }

    void finish()
    {
        zip_.write(out);
        zip_.end_entry();
    }

    std::string out;

private:
    ZipPackage &zip_;
};

// Writes `text` at `out` and returns its end.
char *put(char *out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Streams the sheet XML into the package, collecting its texts in the shared string table.
// Each row is assembled in a buffer with room for its longest form, then added at once.
class SheetWriter
{
public:
    SheetWriter(const DataTable &table, PartStream &part, SharedStrings &strings)
        : table_(table), out_(part.out), part_(part), strings_(strings),
          row_(row_prefix_size + table.columns.size() * max_cell_size + row_suffix_size),
          last_text_(table.columns.size())
    {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            letters_.push_back(column_letters(i));
    }

    void write(const std::vector<double> &widths)
    {
        const std::size_t rows = table_.row_count();
        out_ += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1";
        if (!letters_.empty()) {
            out_ += ':';
            out_ += letters_.back();
            out_ += std::to_string(rows + 1);
        }
        out_ += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!widths.empty()) {
            out_ += "<cols>";
            for (std::size_t i = 0; i < widths.size(); ++i) {
                const std::string n = std::to_string(i + 1);
                out_ += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"";
                append_number(out_, widths[i]);
                out_ += "\" customWidth=\"1\"/>";
            }
            out_ += "</cols>";
        }
        out_ += "<sheetData>";
        write_header();
        for (std::size_t row = 0; row < rows; ++row) {
            write_row(row);
            part_.flush_if_full();
        }
        out_ += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    }

private:
    // The most one cell takes: 41 characters of markup, <c r="XFD1048576" s="5" t="s"><v>
    // and </v></c>, around a number or a text's index.
    static constexpr std::size_t max_cell_size = 48 + max_number_size;
    static constexpr std::size_t row_prefix_size = 32; // <row r="1048576">
    static constexpr std::size_t row_suffix_size = 8;  // </row>

    char *begin_cell(char *out, std::size_t column, int style) const
    {
        out = put(out, "<c r=\"");
        out = put(out, letters_[column]);
        out = put(out, row_number_);
        if (style != style_plain) {
            out = put(out, "\" s=\"");
            *out++ = static_cast<char>('0' + style);
        }
        *out++ = '"';
        return out;
    }

    char *text_cell(char *out, std::size_t column, std::uint32_t index, int style = style_plain) const
    {
        out = begin_cell(out, column, style);
        out = put(out, " t=\"s\"><v>");
        out = std::to_chars(out, out + 10, index).ptr;
        return put(out, "</v></c>");
    }

    char *number_cell(char *out, std::size_t column, double value, int style) const
    {
        out = begin_cell(out, column, style);
        out = put(out, "><v>");
        out = put_number(out, value);
        return put(out, "</v></c>");
    }

    char *begin_row(std::size_t sheet_row)
    {
        const char *end = std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, sheet_row).ptr;
        row_number_ = std::string_view(row_digits_, static_cast<std::size_t>(end - row_digits_));
        char *out = put(row_.data(), "<row r=\"");
        out = put(out, row_number_);
        return put(out, "\">");
    }

    void end_row(char *out)
    {
        out = put(out, "</row>");
        out_.append(row_.data(), out);
    }

    void write_header()
    {
        if (letters_.empty())
            return;
        char *out = begin_row(1);
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            if (!table_.columns[i].name().empty())
                out = text_cell(out, i, strings_.index_of(table_.columns[i].name()), style_header);
        }
        end_row(out);
    }

    void write_row(std::size_t row)
    {
        if (letters_.empty())
            return;
        char *out = begin_row(row + 2);
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const Column &column = table_.columns[i];
            if (column.kind() == ColumnKind::text) {
                const std::string_view text = column.text(row);
                if (text.empty())
                    continue;
                // Ids and codes repeat down a column: the row above often holds the same text.
                auto &[last, index] = last_text_[i];
                if (text != last) {
                    last = text;
                    index = strings_.index_of(text);
                } else {
                    strings_.count_reference();
                }
                out = text_cell(out, i, index);
                continue;
            }
            const double value = column.number(row);
            if (std::isnan(value))
                continue;
            if (std::isinf(value)) // SAS never stores one; other writers can
                out = text_cell(out, i, strings_.index_of(value > 0 ? "inf" : "-inf"));
            else if (column.kind() == ColumnKind::number)
                out = number_cell(out, i, value, style_plain);
            else
                out = date_cell(out, i, excel_dates::sheet_value(column.kind(), value));
        }
        end_row(out);
    }

    char *date_cell(char *out, std::size_t column, const excel_dates::SheetValue &value)
    {
        using Form = excel_dates::SheetValue::Form;
        switch (value.form) {
        case Form::date: return number_cell(out, column, value.number, style_date);
        case Form::date_time: return number_cell(out, column, value.number, style_date_time);
        case Form::time_of_day: return number_cell(out, column, value.number, style_time);
        case Form::duration: return number_cell(out, column, value.number, style_duration);
        case Form::number: return number_cell(out, column, value.number, style_plain);
        case Form::text: return text_cell(out, column, strings_.index_of_copy(value.text()));
        }
        return out;
    }

    const DataTable &table_;
    std::string &out_;
    PartStream &part_;
    SharedStrings &strings_;
    std::vector<std::string> letters_;
    std::vector<char> row_; // the row being assembled
    std::vector<std::pair<std::string_view, std::uint32_t>> last_text_; // by column: its last text and index
    char row_digits_[16];
    std::string_view row_number_;
};

std::uint64_t shared_strings_size_bound(const SharedStrings &strings)
{
    std::uint64_t bound = 512;
    for (const std::string_view text : strings.texts())
        bound += 48 + 7 * text.size();
    return bound;
}

void write_shared_strings(const SharedStrings &strings, PartStream &part)
{
    std::string &out = part.out;
    out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
    out += std::to_string(strings.references());
    out += "\" uniqueCount=\"";
    out += std::to_string(strings.texts().size());
    out += "\">";
    for (const std::string_view text : strings.texts()) {
        out += xml_text::needs_space_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        xml_text::append_escaped(out, text);
        out += "</t></si>";
        part.flush_if_full();
    }
    out += "</sst>";
}

} // namespace

void write_workbook(const DataTable &table, const QString &path)
{
    check_limits(table);
    const std::vector<double> widths = column_widths(table);

    AtomicFile file(path);
    ZipPackage zip(file);
    zip.add("[Content_Types].xml", part(content_types));
    zip.add("_rels/.rels", part(package_relationships));
    zip.add("docProps/app.xml", part(app_properties));
    zip.add("docProps/core.xml", core_properties());
    zip.add("xl/workbook.xml", part(workbook));
    zip.add("xl/_rels/workbook.xml.rels", part(workbook_relationships));
    zip.add("xl/styles.xml", part(styles));
    SharedStrings strings;
    {
        PartStream sheet(zip, "xl/worksheets/sheet1.xml", sheet_size_bound(table));
        SheetWriter(table, sheet, strings).write(widths);
        sheet.finish();
    }
    PartStream shared(zip, "xl/sharedStrings.xml", shared_strings_size_bound(strings));
    write_shared_strings(strings, shared);
    shared.finish();
    zip.finish();
    file.commit();
}
