// SAS display formats as the workbook shows them: for each format SAS knows and a spreadsheet
// can imitate, the number format code that makes the spreadsheet show a value as SAS does,
// the value itself kept. sas_text.h writes SAS's text for the dates and times the workbook
// cannot hold as numbers.
#pragma once

#include "conversion/core/data_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace display_formats {

/// How the values of a column are shown under its SAS display format.
struct SheetFormat
{
    std::string code;      ///< the spreadsheet's number format code, such as "#,##0.00" or "ddmmmyyyy"
    int width = 0;         ///< SAS's width: a text longer than it loses its last fields, as SAS's does
    std::string text_code; ///< for a duration, the code of SAS's text before it is cut to the width; empty: `code`
    bool keeps_point = false; ///< a duration cut to its width keeps a point without decimals after it (MMSS)
    friend bool operator==(const SheetFormat &, const SheetFormat &) = default;
};

/// The number format that shows a numeric column of `kind` as SAS shows it under `format`.
/// Nothing for a column without a format, for BEST (shown as the spreadsheet's General
/// shows numbers) and for a format this table does not know: such a column keeps the plain
/// look. Widths and decimals follow SAS's defaults when not given.
std::optional<SheetFormat> sheet_format(ColumnKind kind, const DisplayFormat &format);

/// About how many characters the finite number `value` of a numeric column takes under
/// `format` (from sheet_format() for `sas`): enough for its digits, separators, sign,
/// currency or percent sign, and at least SAS's width.
std::size_t shown_number_width(double value, const DisplayFormat &sas, const SheetFormat &format);

/// The name of each SAS format that sheet_format() knows, or of each family ("YYMMDD" for
/// YYMMDDN and the like).
std::vector<std::string_view> formats_shown();

} // namespace display_formats
