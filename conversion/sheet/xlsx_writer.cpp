#include "conversion/sheet/xlsx_writer.h"

#include "conversion/conversion_error.h"
#include "conversion/package/atomic_file.h"
#include "conversion/package/zip_package.h"
#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/sheet_writer.h"
#include "conversion/sheet/workbook_parts.h"
#include "conversion/utf8.h"

#include <string>
#include <vector>

namespace {

std::string too_long(const std::string &what, std::size_t length)
{
    return what + " has " + std::to_string(length) + " characters; a workbook cell holds at most 32,767";
}

void check_limits(const DataTable &table, const WorkbookOptions &options)
{
    if (table.columns.size() > max_sheet_columns)
        throw ConversionError("The data set has " + std::to_string(table.columns.size())
                              + " variables; a worksheet holds at most 16,384 columns");
    if (options.header == HeaderRows::both && table.row_count() > max_sheet_records - 1)
        throw ConversionError("The data set has " + std::to_string(table.row_count())
                              + " records; a worksheet holds at most 1,048,574 below its two header rows");
    if (table.row_count() > max_sheet_records)
        throw ConversionError("The data set has " + std::to_string(table.row_count())
                              + " records; a worksheet holds at most 1,048,575 below its header row");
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

} // namespace

void write_workbook(const DataTable &table, const QString &path, const WorkbookOptions &options)
{
    using namespace workbook_parts;
    check_limits(table, options);
    AtomicFile file(path);
    ZipPackage zip(file, options.zip64_from);
    zip.add("[Content_Types].xml", content_types());
    zip.add("_rels/.rels", package_relationships());
    zip.add("docProps/app.xml", app_properties());
    zip.add("docProps/core.xml", core_properties());
    zip.add("xl/workbook.xml", workbook());
    zip.add("xl/_rels/workbook.xml.rels", workbook_relationships());
    CellStyles cell_styles;
    const std::vector<ColumnLook> looks = column_looks(table, options, cell_styles);
    zip.add("xl/styles.xml", styles(cell_styles));
    SharedStrings strings;
    PartStream sheet(zip, "xl/worksheets/sheet1.xml", sheet_size_bound(table, options), options.piece_size);
    write_sheet(table, sheet, strings, options, looks);
    sheet.finish();
    PartStream shared(zip, "xl/sharedStrings.xml", shared_strings_size_bound(strings), options.piece_size);
    write_shared_strings(strings, shared);
    shared.finish();
    zip.finish();
    file.commit();
}
