// Converting several SAS files into one workbook: a first sheet "Datasets" that lists each
// input, then each data set's sheets, named after its file. One data set's table is in
// memory at a time (and, with Contents, the listing of the formats, made at the start); the
// workbook is put in place once, complete, at the end.
#pragma once

#include "conversion/batch/convert_file.h"
#include "conversion/sheet/sheet_names.h"
#include "conversion/sheet/workbook_writer.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class StudyWorkbook
{
public:
    /// Starts the workbook `path`, which replaces any file of that name only on commit().
    /// Throws ConversionError as AtomicFile (folder missing or not writable...).
    StudyWorkbook(const QString &path, const ConvertOptions &options);

    /// Reads the SAS file at `input` (as convert_file) and streams its sheets into the
    /// workbook. Throws ConversionError when the file cannot be read or its table does not
    /// fit; the workbook goes on without it and lists the failure. A failure to write the
    /// workbook itself is thrown too, and every later call fails with it.
    void add(const QString &input);
    /// Lists `input` as failed with `message`, for a failure met before add().
    void add_failure(const QString &input, const QString &message);
    /// Lists `input` as not converted, the batch having stopped before it.
    void add_not_started(const QString &input);
    /// Writes the Datasets sheet, first in the workbook, and puts the workbook in place.
    /// Throws ConversionError.
    void commit();

private:
    // One line of the Datasets sheet.
    struct Listed
    {
        QString input;
        std::string sheet; // empty when nothing was written
        std::string wanted_sheet;
        std::string name;
        std::string label;
        std::size_t records = 0;
        std::size_t variables = 0;
        std::size_t sheets = 0;
        std::string status;
    };

    void check_writable() const;
    void list_unconverted(const QString &input, std::string status);

    const ConvertOptions options_;
    WorkbookWriter writer_;
    SheetNames names_;
    std::vector<Listed> listed_;
    std::vector<DataSetContents> described_; // for Contents, of the data sets converted
    std::optional<std::string> write_failure_; // the workbook can no longer be written
    std::optional<DataTable> listing_;         // of the formats, for the sheet "Formats"
    std::vector<std::string> formats_sheets_;  // the names of its sheets
};
