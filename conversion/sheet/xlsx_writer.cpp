#include "conversion/sheet/xlsx_writer.h"

#include "conversion/conversion_error.h"
#include "conversion/package/atomic_file.h"
#include "conversion/package/zip_package.h"
#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/sheet_writer.h"
#include "conversion/sheet/workbook_parts.h"

#include <string>

namespace {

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

} // namespace

void write_workbook(const DataTable &table, const QString &path, const WorkbookOptions &options)
{
    using namespace workbook_parts;
    check_limits(table);
    AtomicFile file(path);
    ZipPackage zip(file);
    zip.add("[Content_Types].xml", content_types());
    zip.add("_rels/.rels", package_relationships());
    zip.add("docProps/app.xml", app_properties());
    zip.add("docProps/core.xml", core_properties());
    zip.add("xl/workbook.xml", workbook());
    zip.add("xl/_rels/workbook.xml.rels", workbook_relationships());
    zip.add("xl/styles.xml", styles());
    SharedStrings strings;
    PartStream sheet(zip, "xl/worksheets/sheet1.xml", sheet_size_bound(table), options.piece_size);
    write_sheet(table, sheet, strings);
    sheet.finish();
    PartStream shared(zip, "xl/sharedStrings.xml", shared_strings_size_bound(strings), options.piece_size);
    write_shared_strings(strings, shared);
    shared.finish();
    zip.finish();
    file.commit();
}
