// Converting one SAS file into one workbook.
#pragma once

#include "conversion/read/sas_reader.h"
#include "conversion/sheet/xlsx_writer.h"

#include <QString>

/// How a file is converted: how it is read and how its workbook is written.
struct ConvertOptions
{
    ReadOptions read;
    WorkbookOptions workbook;
    /// When not empty, every file of a batch goes into this one workbook (StudyWorkbook)
    /// instead of a workbook each.
    QString single_workbook;
};

/// The reader for the file at `path`, by its lower-cased extension: ".sas7bdat" or ".xpt".
/// Throws ConversionError "Unsupported file type: " and the extension for any other.
SasFormat input_format(const QString &path);

/// The workbook that convert_file() writes for `path`: `output_dir`/<stem>.xlsx.
QString workbook_path(const QString &path, const QString &output_dir);

/// Converts the SAS data set or transport file at `path` into the workbook
/// `output_dir`/<stem>.xlsx. The lower-cased extension chooses the reader (".sas7bdat" or
/// ".xpt"); any other is refused, before the file is touched, with "Unsupported file type: "
/// and the extension. The whole data set is read before the workbook is written; the folder
/// is never created. Returns on success; throws ConversionError with the message on failure,
/// leaving any existing workbook of that name as it was.
void convert_file(const QString &path, const QString &output_dir, const ConvertOptions &options = {});
