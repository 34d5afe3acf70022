// Writes a DataTable as an Office Open XML workbook: one sheet "Sheet1" (or, for a table
// longer than a sheet, "Sheet1", "Sheet2", ...), the column names in a bold, frozen first
// row, then one row per record.
#pragma once

#include "conversion/core/data_table.h"

#include <QString>

class ContentsTable;
class WorkbookWriter;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Largest number of records a sheet holds below its header row.
inline constexpr std::size_t max_sheet_records = 1048575;
/// Largest number of columns a sheet holds.
inline constexpr std::size_t max_sheet_columns = 16384;
/// Longest text a cell holds, in UTF-16 units.
inline constexpr std::size_t max_cell_text = 32767;
/// The name of the sheet that documents a workbook's data sets (--contents).
inline constexpr std::string_view contents_sheet = "Contents";

/// The name of the sheet that lists the format catalogs applied (--contents with --formats).
inline constexpr char formats_sheet[] = "Formats";

/// What the header holds: the variables' names; their labels (a variable without a label
/// keeps its name); or both, a row of names above a row of labels.
enum class HeaderRows { names, labels, both };

/// How a special missing value (.A to .Z, ._) shows: empty, as any missing value, or as its
/// letter ("A", "_") in a text cell.
enum class SpecialMissing { empty, letter };

/// How numbers, dates and times look: plain (numbers in the spreadsheet's General format,
/// dates and times in ISO 8601), or as SAS shows them under their display formats. The
/// values written are the same.
enum class DisplayLook { plain, sas };

/// How the workbook is written.
struct WorkbookOptions
{
    /// Bytes of XML gathered before they are compressed, each piece on a core of its own.
    std::size_t piece_size = 1 << 20;
    /// A part whose size bound (sheet_size_bound and the like) reaches this many bytes gets
    /// the Zip64 extension, which sizes of 4 GiB and more need; others keep the plain form
    /// that every reader knows. Lower only to try Zip64 on small workbooks.
    std::uint64_t zip64_from = 0xFFFFFFFFu;
    HeaderRows header = HeaderRows::names;
    SpecialMissing special_missing = SpecialMissing::empty;
    /// Rows a sheet holds, its header rows included, for data sets, Contents and Formats
    /// alike. Lower only to try splitting on small tables.
    std::size_t sheet_rows = max_sheet_records + 1;
    DisplayLook display = DisplayLook::plain;
};

/// Throws ConversionError, naming the limit, when `table` does not fit the sheets of
/// `options`: more columns than a sheet holds, a text (a label included) longer than a cell.
/// Records beyond what one sheet holds are no fault: they continue on further sheets.
void check_sheet_limits(const DataTable &table, const WorkbookOptions &options);

/// The records of `table` that each of its sheets holds: one range for a table that fits
/// one sheet, otherwise as many full sheets as it takes, each with the header.
std::vector<std::pair<std::size_t, std::size_t>> sheet_record_ranges(const DataTable &table,
                                                                     const WorkbookOptions &options);

/// The name of sheet `index` (from 0) of those that show one table by name: `name`, then
/// "`name` part 2", "`name` part 3", ...
std::string continued_sheet_name(std::string_view name, std::size_t index);

/// Writes `table` as the workbook `path`, replacing any file of that name only once the new
/// workbook is complete; on failure an existing file is left as it was and nothing else
/// remains. Throws ConversionError, before writing anything, for a table wider than a sheet
/// (check_sheet_limits) or a text (a label included) longer than a cell, and for any failure to write (folder
/// missing or not writable, disk full...). Numbers are written so that they read back bit for
/// bit; dates, date-times and times as serials of the 1900 date system with a number format;
/// a numeric cell that stands for a value label as that text (nan_cell).
/// `contents`, when given, is written last as the sheet "Contents" (add_contents_sheets),
/// followed by its listing of formats, when it has one, as the sheet "Formats"
/// (add_formats_sheets), each continued on further sheets when longer than one.
void write_workbook(const DataTable &table, const QString &path, const WorkbookOptions &options = {},
                    const ContentsTable *contents = nullptr);

/// The number of sheets `contents` takes: one, and one more for each further
/// options.sheet_rows rows (the header row of each included).
std::size_t contents_sheet_count(const ContentsTable &contents, const WorkbookOptions &options);

/// Writes `contents` into `book`, its headings in bold: the sheet "Contents", continued
/// on as many further sheets as contents_sheet_count() says, each with the header row.
/// `name_of` gives the name of each sheet by its index from 0 (continued_sheet_name()).
void add_contents_sheets(WorkbookWriter &book, const ContentsTable &contents, const WorkbookOptions &options,
                         const std::function<std::string(std::size_t index)> &name_of);

/// The number of sheets `listing` (format_listing()) takes: one, and one more for each
/// further options.sheet_rows rows (the header row of each included).
std::size_t formats_sheet_count(const DataTable &listing, const WorkbookOptions &options);

/// Writes `listing` (format_listing()) into `book`, not selected: the sheet "Formats",
/// continued on as many further sheets as formats_sheet_count() says, named by `name_of` as
/// add_contents_sheets() names its sheets. Each sheet has one header row of the listing's
/// column names, whatever options.header, and each column holds its header and its longest
/// text.
void add_formats_sheets(WorkbookWriter &book, const DataTable &listing, const WorkbookOptions &options,
                        const std::function<std::string(std::size_t index)> &name_of);
