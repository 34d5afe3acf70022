// The display formats SAS supplies, in one table: each format's name, what kind of value it
// writes, and its default width and decimals. The reader chooses a numeric column's kind by
// it, a catalog's formats are told from SAS's own by it, and the sheet finds its looks by it.
#pragma once

#include "conversion/core/data_table.h"

#include <span>
#include <string_view>

namespace sas_formats {

/// What a format writes of the value it is given.
enum class Writes {
    number,
    text,      ///< a character format ("$CHAR")
    date,      ///< the value counts days since 1960-01-01
    date_time, ///< the value counts seconds since 1960-01-01 00:00:00
    time,      ///< the value counts seconds, a duration or a time of day
    clock,     ///< the time of day of a time or a date-time alike (TOD, TIMEAMPM)
};

/// Which names an entry stands for besides its own.
enum class Names {
    exact,
    separator_letter, ///< also the name followed by one of B, C, D, N, P, S (DDMMYYS, YYMMN)
    any_suffix,       ///< every name that starts with it (NLDATE: NLDATEMN, NLDATEYM, ...)
};

/// One format SAS supplies.
struct SasFormat
{
    std::string_view name; ///< in capitals, "$" first for a character format; "" is w.d, "$" is $w.
    Writes writes;
    int default_width;    ///< SAS's default width; 0 where the table does not record it
    int default_decimals;
    Names names = Names::exact;
};

/// The entry of the format named `name` (as format_name() gives it: "YYMMDDN", "$UPCASE",
/// "" for w.d), or nullptr when SAS supplies no such format. An exact name wins over a family.
const SasFormat *find(std::string_view name);

/// Every entry, numeric formats first, each in the order of its name.
std::span<const SasFormat> all();

} // namespace sas_formats

/// The kind of a numeric column whose SAS display format is `format` (for example "DATE9.",
/// "yymmdd10", "DATETIME20.3", "E8601DT"). Case, width and decimals do not matter; any
/// format that is not a date, date-time or time format gives ColumnKind::number.
ColumnKind column_kind_for_format(std::string_view format);

/// True when `name` (as format_name() gives it: "COMMA", "$CHAR", "YYMMDDN", "" for w.d) is a
/// format SAS supplies, numeric or character.
bool is_supplied_format(std::string_view name);
