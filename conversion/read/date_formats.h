// Which SAS display formats make a numeric variable a date, a date-time or a time.
#pragma once

#include "conversion/core/data_table.h"

#include <string_view>

/// The kind of a numeric column whose SAS display format is `format` (for example "DATE9.",
/// "yymmdd10", "DATETIME20.3", "E8601DT"). Case, width and decimals do not matter; any
/// format that is not a date, date-time or time format gives ColumnKind::number.
ColumnKind column_kind_for_format(std::string_view format);
