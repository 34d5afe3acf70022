// SAS's text of a date or time under its display format, for the dates and times a workbook
// cannot hold as numbers (before 1900, or negative durations), so that such a cell reads as
// the others of its column: in the case the number format shows ("01Jan1582" beside
// "01Jan2019"), where SAS itself writes capitals.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/sheet/display_formats.h"

#include <string>

namespace display_formats {

/// SAS's text for the finite `value` of a column of kind date, date_time, time or clock
/// under `format`, a code that sheet_format() gave for such a column, its month and day
/// names in the case the number format shows them: "01Jan1582" under DATE9. for SAS day
/// -138061. The last unit shown is rounded, as SAS rounds it; a duration whose text would be
/// wider than the format (a negative one, whose sign takes a place) loses its last decimals,
/// then its seconds, then its minutes, as SAS's does.
std::string date_text(ColumnKind kind, double value, const SheetFormat &format);

} // namespace display_formats
