// Converting one SAS file into one workbook.
#pragma once

#include "conversion/read/sas_reader.h"
#include "conversion/sheet/contents_table.h"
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
    /// Each workbook ends with a sheet "Contents" that documents its data sets.
    bool contents = false;
    /// The options of the command, as Contents records them.
    std::string command_options;
};

/// True when `path` names a SAS format catalog (.sas7bcat, in any case), which read_input()
/// reads as the listing of its formats (format_listing()).
bool is_format_catalog(const QString &path);

/// The reader for the file at `path`, by its lower-cased extension: ".sas7bdat" or ".xpt".
/// Throws ConversionError "Unsupported file type: " and the extension for any other.
SasFormat input_format(const QString &path);

/// Reads the SAS file at `path` (the reader chosen by input_format()) and returns its table;
/// for a format catalog, the listing of its formats.
/// With options.contents, sets `contents`, when given, to what the Contents sheet says of the
/// data set; its size and SHA-256 are those of the bytes read, and a file that changes while
/// it is read fails. `header`, when given, learns what the file's header says: a data set's,
/// or a catalog's own (DataSetHeader::catalog). Throws ConversionError; "This is a named
/// pipe, not a SAS file" (a folder, a device, a socket) before anything opens a path that is
/// no regular file.
DataTable read_input(const QString &path, const ConvertOptions &options, DataSetContents *contents = nullptr,
                     DataSetHeader *header = nullptr);

/// The conversion as Contents records it: this program, the options, now.
ConversionFacts conversion_facts(const ConvertOptions &options);

/// The workbook that convert_file() writes for `path`: `output_dir`/<stem>.xlsx.
QString workbook_path(const QString &path, const QString &output_dir);

/// Converts the SAS data set or transport file at `path` into the workbook
/// `output_dir`/<stem>.xlsx. The lower-cased extension chooses the reader (".sas7bdat",
/// ".xpt", or ".sas7bcat" for the listing of a catalog's formats); any other is refused,
/// before the file is touched, with "Unsupported file type: " and the extension, and so is a
/// path that is no regular file, as read_input() refuses it.
/// The whole data set is read before the workbook is written; the folder is never created.
/// Returns on success; throws ConversionError with the message on failure, leaving any
/// existing workbook of that name as it was.
void convert_file(const QString &path, const QString &output_dir, const ConvertOptions &options = {});
