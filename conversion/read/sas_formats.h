// Which SAS display formats make a numeric variable a date, a date-time or a time.
#pragma once

#include "conversion/data_table.h"

#include <string>
#include <string_view>

/// The name of the SAS display format `format`: without its width, dot and decimals, in
/// capitals, without trailing blanks or NULs ("yymmdd10." gives "YYMMDD", "$SEXF3." gives
/// "$SEXF", "SEXF \0\0" gives "SEXF"). SAS allows no format name to end in a digit, so the
/// width is never taken for part of the name.
std::string format_name(std::string_view format);

/// The kind of a numeric column whose SAS display format is `format` (for example "DATE9.",
/// "yymmdd10", "DATETIME20.3", "E8601DT"). Case, width and decimals do not matter; any
/// format that is not a date, date-time or time format gives ColumnKind::number.
ColumnKind column_kind_for_format(std::string_view format);
