#include "conversion/sheet/xlsx_writer.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/utf8.h"
#include "conversion/sheet/contents_table.h"
#include "conversion/sheet/workbook_writer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::string too_long(const std::string &what, std::size_t length)
{
    return what + " has " + std::to_string(length) + " characters; a workbook cell holds at most 32,767";
}

std::size_t header_rows(const WorkbookOptions &options)
{
    return options.header == HeaderRows::both ? 2 : 1;
}

// Contents and the listing of formats as they are written: their column names are their
// headings, whatever header the data sets have, and like a long data set they continue on
// further sheets rather than lose a row past the last.
WorkbookOptions listing_options(const WorkbookOptions &options)
{
    WorkbookOptions written = options;
    written.header = HeaderRows::names;
    return written;
}

// The widths of the listing of formats: each column holds its longest text and its bold
// header, whose capitals take about a third more room than the digits a width counts.
std::vector<double> formats_widths(const DataTable &listing)
{
    constexpr double max_width = 60;
    std::vector<double> widths;
    for (const Column &column : listing.columns) {
        const double header = std::ceil(static_cast<double>(utf8::utf16_length(column.name())) * 4 / 3);
        widths.push_back(std::min(max_width, std::max(header, static_cast<double>(column.longest_text())) + 2));
    }
    return widths;
}

} // namespace

void check_sheet_limits(const DataTable &table, const WorkbookOptions &options)
{
    if (table.columns.size() > max_sheet_columns)
        throw ConversionError("The data set has " + std::to_string(table.columns.size())
                              + " variables; a worksheet holds at most 16,384 columns");
    for (const Column &column : table.columns) {
        if (column.kind() == ColumnKind::text && column.longest_text() > max_cell_text)
            throw ConversionError(too_long("The text in variable " + column.name() + ", record "
                                               + std::to_string(column.longest_text_row() + 1) + ",",
                                           column.longest_text()));
        if (options.header != HeaderRows::names && utf8::utf16_length(column.label()) > max_cell_text)
            throw ConversionError(too_long("The label of variable " + column.name(), utf8::utf16_length(column.label())));
        for (const std::string &label : column.value_labels()) {
            if (utf8::utf16_length(label) > max_cell_text)
                throw ConversionError(too_long("A value label of variable " + column.name(), utf8::utf16_length(label)));
        }
    }
}

std::vector<std::pair<std::size_t, std::size_t>> sheet_record_ranges(const DataTable &table,
                                                                     const WorkbookOptions &options)
{
    const std::size_t per_sheet = options.sheet_rows - header_rows(options);
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, std::min(table.row_count(), per_sheet)}};
    for (std::size_t first = per_sheet; first < table.row_count(); first += per_sheet)
        ranges.emplace_back(first, std::min(table.row_count() - first, per_sheet));
    return ranges;
}

std::string continued_sheet_name(std::string_view name, std::size_t index)
{
    return std::string(name) + (index == 0 ? "" : " part " + std::to_string(index + 1));
}

std::size_t contents_sheet_count(const ContentsTable &contents, const WorkbookOptions &options)
{
    return sheet_record_ranges(contents.table(), listing_options(options)).size();
}

std::size_t formats_sheet_count(const DataTable &listing, const WorkbookOptions &options)
{
    return sheet_record_ranges(listing, listing_options(options)).size();
}

namespace {

// Writes `table`, a listing, on as many sheets as it takes, none selected, each as `look`
// says (widths, bold records, a filter) and named by `name_of`.
void add_listing_sheets(WorkbookWriter &book, const DataTable &table, const SheetRange &look,
                        const WorkbookOptions &options, const std::function<std::string(std::size_t index)> &name_of)
{
    const WorkbookOptions written = listing_options(options);
    const auto ranges = sheet_record_ranges(table, written);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SheetRange range = look;
        range.first = ranges[i].first;
        range.count = ranges[i].second;
        range.selected = false;
        book.add_sheet(name_of(i), table, range, written);
    }
}

} // namespace

void add_contents_sheets(WorkbookWriter &book, const ContentsTable &contents, const WorkbookOptions &options,
                         const std::function<std::string(std::size_t index)> &name_of)
{
    SheetRange look;
    look.bold_records = contents.headings();
    look.widths = contents.column_widths();
    look.filter = contents.first_variables();
    look.fit_to_page_width = true;
    add_listing_sheets(book, contents.table(), look, options, name_of);
}

void add_formats_sheets(WorkbookWriter &book, const DataTable &listing, const WorkbookOptions &options,
                        const std::function<std::string(std::size_t index)> &name_of)
{
    check_sheet_limits(listing, listing_options(options));
    SheetRange look;
    look.widths = formats_widths(listing);
    add_listing_sheets(book, listing, look, options, name_of);
}

void write_workbook(const DataTable &table, const QString &path, const WorkbookOptions &options,
                    const ContentsTable *contents)
{
    check_sheet_limits(table, options);
    const auto ranges = sheet_record_ranges(table, options);
    const bool formats = contents && contents->formats;
    WorkbookWriter book(path, options,
                        ranges.size() + (contents ? contents_sheet_count(*contents, options) : 0)
                            + (formats ? formats_sheet_count(*contents->formats, options) : 0));
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SheetRange range;
        range.first = ranges[i].first;
        range.count = ranges[i].second;
        range.selected = i == 0;
        book.add_sheet("Sheet" + std::to_string(i + 1), table, range, options);
    }
    if (contents)
        add_contents_sheets(book, *contents, options, [](std::size_t i) { return continued_sheet_name(contents_sheet, i); });
    if (formats)
        add_formats_sheets(book, *contents->formats, options, [](std::size_t i) { return continued_sheet_name(formats_sheet, i); });
    book.commit();
}
