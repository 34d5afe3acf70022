// A workbook written sheet by sheet: each sheet is streamed into the package as it is added,
// so that memory holds one table's worth however many sheets there are. The parts that list
// the sheets, the shared strings and the styles follow once every sheet is in.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/package/atomic_file.h"
#include "conversion/package/zip_package.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/sheet_writer.h"
#include "conversion/sheet/workbook_parts.h"
#include "conversion/sheet/xlsx_writer.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class WorkbookWriter
{
public:
    /// Where a sheet goes in the workbook's order of sheets.
    enum class Place { last, first };

    /// Starts the workbook `path`, which replaces any file of that name only on commit().
    /// `sheet_count` is the number of sheets when known before the first is added, which
    /// lets the package name each; 0 when it is not. Throws ConversionError as AtomicFile.
    WorkbookWriter(const QString &path, const WorkbookOptions &options, std::size_t sheet_count = 0);
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    /// Streams the sheet `name` (valid and unique: SheetNames) showing `range` of `table`,
    /// with the header of `options`, placed after the sheets added so far or before them.
    /// The table must stay alive and unchanged until keep_texts() or commit(). Throws
    /// ConversionError when writing fails; the workbook can then only be abandoned.
    void add_sheet(const std::string &name, const DataTable &table, const SheetRange &range,
                   const WorkbookOptions &options, Place place = Place::last);
    /// Copies the texts that the sheets added so far share, so that their tables may be
    /// released before the workbook is committed.
    void keep_texts() { strings_.keep_texts(); }
    /// Writes the remaining parts and puts the workbook in place. Throws ConversionError.
    void commit();

private:
    const WorkbookOptions options_;
    const std::size_t sheet_count_;
    AtomicFile file_;
    ZipPackage zip_;
    SharedStrings strings_;
    CellStyles styles_; // what the sheets' cells ask for, declared once all are in
    std::vector<workbook_parts::WorkbookSheet> sheets_; // in workbook order
};
