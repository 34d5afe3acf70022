#include "conversion/sheet/workbook_writer.h"

#include "conversion/core/conversion_error.h"
#include "conversion/sheet/part_stream.h"

WorkbookWriter::WorkbookWriter(const QString &path, const WorkbookOptions &options, std::size_t sheet_count)
    : options_(options), sheet_count_(sheet_count), file_(path), zip_(file_, options.zip64_from)
{
    using namespace workbook_parts;
    // Content types come first, where tools that sniff a file's type look for them.
    zip_.add("[Content_Types].xml", content_types(sheet_count));
    zip_.add("_rels/.rels", package_relationships());
    zip_.add("docProps/core.xml", core_properties());
}

void WorkbookWriter::add_sheet(const std::string &name, const DataTable &table, const SheetRange &range,
                               const WorkbookOptions &options, Place place)
{
    const std::size_t number = sheets_.size() + 1;
    if (sheet_count_ != 0 && number > sheet_count_)
        throw ConversionError("The workbook was planned with " + std::to_string(sheet_count_) + " sheets, not more");
    const std::string part_name = workbook_parts::sheet_part_name(number);
    PartStream sheet(zip_, part_name.c_str(), sheet_size_bound(table, options, range), options_.piece_size);
    const WrittenSheet written = write_sheet(table, sheet, strings_, options, styles_, range);
    sheet.finish();
    const workbook_parts::WorkbookSheet added{name, number, written.title_rows, written.filter};
    if (place == Place::first)
        sheets_.insert(sheets_.begin(), added);
    else
        sheets_.push_back(added);
}

void WorkbookWriter::commit()
{
    using namespace workbook_parts;
    if (sheet_count_ != 0 && sheets_.size() != sheet_count_)
        throw ConversionError("The workbook was planned with " + std::to_string(sheet_count_) + " sheets, not "
                              + std::to_string(sheets_.size()));
    PartStream shared(zip_, "xl/sharedStrings.xml", shared_strings_size_bound(strings_), options_.piece_size);
    write_shared_strings(strings_, shared);
    shared.finish();
    zip_.add("xl/styles.xml", styles(styles_));
    std::vector<std::string> names;
    for (const WorkbookSheet &sheet : sheets_)
        names.push_back(sheet.name);
    zip_.add("docProps/app.xml", app_properties(names));
    zip_.add("xl/workbook.xml", workbook(sheets_));
    zip_.add("xl/_rels/workbook.xml.rels", workbook_relationships(sheets_.size()));
    zip_.finish();
    file_.commit();
}
