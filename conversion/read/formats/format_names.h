// A SAS format's text taken apart: its name, width and decimals.
#pragma once

#include "conversion/core/data_table.h"

#include <string>
#include <string_view>

/// The name of the SAS display format `format`: without its width, dot and decimals, in
/// capitals, without trailing blanks or NULs ("yymmdd10." gives "YYMMDD", "$SEXF3." gives
/// "$SEXF", "SEXF \0\0" gives "SEXF"). SAS allows no format name to end in a digit, so the
/// width is never taken for part of the name.
std::string format_name(std::string_view format);

/// The display format that the text `format` writes out: "COMMA12.2" gives {"COMMA", 12, 2},
/// "comma12" {"COMMA", 12, 0}, "8.2" {"", 8, 2}, "DATE" {"DATE", 0, 0}. Blanks and NULs at
/// the end are dropped, as by format_name().
DisplayFormat parse_display_format(std::string_view format);
