// Which SAS display formats make a numeric variable a date, a date-time or a time.
#pragma once

#include "conversion/data_table.h"

#include <optional>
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

/// The display format that the text `format` writes out: "COMMA12.2" gives {"COMMA", 12, 2},
/// "comma12" {"COMMA", 12, 0}, "8.2" {"", 8, 2}, "DATE" {"DATE", 0, 0}. Blanks and NULs at
/// the end are dropped, as by format_name().
DisplayFormat parse_display_format(std::string_view format);

/// A format's width and decimals as a data set's column format subheader stores them.
struct StoredFormatWidth
{
    int width = 0;
    int decimals = 0;
};

/// The display format of a variable of a data set, from ReadStat's text of it (`reported`)
/// and what the file's column format subheader stores (`stored`; nothing for a transport
/// file, where ReadStat's text is whole). ReadStat leaves the width out of a 32-bit file's
/// text and the decimals out of a 64-bit file's, so the stored numbers complete it; a text
/// with numbers of its own (ReadStat's writer stores "COMMA12.2" as the name) keeps them when
/// the subheader stores none. Where the two disagree, only the name is kept.
DisplayFormat display_format(std::string_view reported, const std::optional<StoredFormatWidth> &stored);
