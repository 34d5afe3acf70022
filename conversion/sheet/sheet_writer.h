// The worksheet part: the sheet XML streamed row by row from a DataTable, its texts collected
// in the shared string table.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/sheet/cell_styles.h"
#include "conversion/sheet/display_formats.h"
#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/xlsx_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// A link from a cell of the first column to another sheet of the workbook.
struct SheetLink
{
    std::size_t record = 0; ///< the record (table row) whose first cell links
    std::string sheet;      ///< the name of the sheet it opens, at A1
};

/// Which part of a table a sheet shows, and how.
struct SheetRange
{
    /// The first record the sheet shows, and how many from there (all by default).
    std::size_t first = 0;
    std::size_t count = std::numeric_limits<std::size_t>::max();
    /// The sheet shown when the workbook opens (its tab selected).
    bool selected = true;
    /// Links from the first column to other sheets.
    std::vector<SheetLink> links;
    /// Records whose texts are bold, as the header is: headings within the table. Ascending.
    std::vector<std::size_t> bold_records;
    /// The columns' widths in characters, chosen by the table's maker; empty: sized to the
    /// content.
    std::vector<double> widths;
    /// Records, first and last, under a filter whose header row is the first; nothing for none.
    std::optional<std::pair<std::size_t, std::size_t>> filter;
    /// Printed pages are scaled to hold every column across: for a listing, not for data.
    bool fit_to_page_width = false;

    /// The records of a table of `rows` records that the sheet shows: [first, end).
    std::pair<std::size_t, std::size_t> records_of(std::size_t rows) const
    {
        const std::size_t from = std::min(first, rows);
        return {from, from + std::min(count, rows - from)};
    }
};

/// An upper bound of the size of the sheet XML of `table` written with `options`, to choose
/// Zip64 only where needed.
std::uint64_t sheet_size_bound(const DataTable &table, const WorkbookOptions &options, const SheetRange &range = {});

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

/// What the workbook says of a sheet written: the rows printed atop every page (its header),
/// and the range of its filter ("A5:H20"), empty for none.
struct WrittenSheet
{
    std::size_t title_rows = 0;
    std::string filter;
};

/// Writes the worksheet of `table` into `part`: the header (options.header) in bold, frozen
/// rows, then one row per record of `range`, each column shown in its look (column_looks(),
/// its styles and that of a header row of labels added to `styles`), with column widths sized
/// to the content of the whole table (or range.widths), printed on pages in landscape where
/// its columns are wider than a portrait page, numbered in the footer. Texts become
/// references into `strings`.
WrittenSheet write_sheet(const DataTable &table, PartStream &part, SharedStrings &strings, const WorkbookOptions &options,
                 CellStyles &styles, const SheetRange &range = {});
