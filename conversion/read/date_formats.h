// Which SAS display formats make a numeric variable a date, a date-time or a time.
#pragma once

#include "conversion/core/data_table.h"

#include <string_view>
#include <vector>

/// The kind of a numeric column whose SAS display format is `format` (for example "DATE9.",
/// "yymmdd10", "DATETIME20.3", "E8601DT"). Case, width and decimals do not matter; any
/// format that is not a date, date-time or time format gives ColumnKind::number.
ColumnKind column_kind_for_format(std::string_view format);

/// The name of each format, or family of formats, that column_kind_for_format() knows as a
/// date, date-time or time format; a family's base name ("YYMMDD" for YYMMDDN and the like).
std::vector<std::string_view> date_format_families();
