// The worksheet part: the sheet XML streamed row by row from a DataTable, its texts collected
// in the shared string table.
#pragma once

#include "conversion/data_table.h"
#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/shared_strings.h"
#include "conversion/sheet/xlsx_writer.h"

#include <cstdint>

/// An upper bound of the size of the sheet XML of `table` written with `options`, to choose
/// Zip64 only where needed.
std::uint64_t sheet_size_bound(const DataTable &table, const WorkbookOptions &options);

/// Writes the worksheet of `table` into `part`: the header (options.header) in bold, frozen
/// rows, then one row per record, with column widths sized to the content. Texts become
/// references into `strings`.
void write_sheet(const DataTable &table, PartStream &part, SharedStrings &strings, const WorkbookOptions &options);
