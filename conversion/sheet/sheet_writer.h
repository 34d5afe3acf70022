// The worksheet part: the sheet XML streamed row by row from a DataTable, its texts collected
// in the shared string table.
#pragma once

#include "conversion/data_table.h"
#include "conversion/sheet/cell_styles.h"
#include "conversion/sheet/display_formats.h"
#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/xlsx_writer.h"

#include <cstdint>
#include <optional>
#include <vector>

/// An upper bound of the size of the sheet XML of `table` written with `options`, to choose
/// Zip64 only where needed.
std::uint64_t sheet_size_bound(const DataTable &table, const WorkbookOptions &options);

/// How the numbers, dates and times of one column are shown.
struct ColumnLook
{
    /// The SAS display format they are shown in; nothing for the plain look.
    std::optional<display_formats::SheetFormat> format;
    int style = 0; ///< the cell style of that format, when there is one
};

/// The look of each column of `table` under options.display, adding to `styles` the cell
/// styles they need.
std::vector<ColumnLook> column_looks(const DataTable &table, const WorkbookOptions &options, CellStyles &styles);

/// Writes the worksheet of `table` into `part`: the header (options.header) in bold, frozen
/// rows, then one row per record, each column shown in its look (`looks`, from
/// column_looks()), with column widths sized to the content. Texts become references into
/// `strings`.
void write_sheet(const DataTable &table, PartStream &part, SharedStrings &strings, const WorkbookOptions &options,
                 const std::vector<ColumnLook> &looks);
