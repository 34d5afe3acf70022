#include "conversion/read/date_formats.h"

#include "conversion/read/format_names.h"

#include <array>
#include <string>

namespace {

struct FormatFamily
{
    std::string_view name;
    bool prefix; // true: every format whose name starts with `name` (separator variants etc.)
    ColumnKind kind;
};

// The stored value counts days for date formats and seconds for date-time and time formats.
constexpr std::array families{
    // Dates
    FormatFamily{"DATE", false, ColumnKind::date},
    FormatFamily{"DAY", false, ColumnKind::date},
    FormatFamily{"DDMMYY", true, ColumnKind::date},
    FormatFamily{"MMDDYY", true, ColumnKind::date},
    FormatFamily{"YYMMDD", true, ColumnKind::date},
    FormatFamily{"YYMM", true, ColumnKind::date},
    FormatFamily{"MMYY", true, ColumnKind::date},
    FormatFamily{"MONYY", false, ColumnKind::date},
    FormatFamily{"YYMON", false, ColumnKind::date},
    FormatFamily{"MONNAME", false, ColumnKind::date},
    FormatFamily{"MONTH", false, ColumnKind::date},
    FormatFamily{"YEAR", false, ColumnKind::date},
    FormatFamily{"QTR", false, ColumnKind::date},
    FormatFamily{"QTRR", false, ColumnKind::date},
    FormatFamily{"WEEKDATE", false, ColumnKind::date},
    FormatFamily{"WEEKDATX", false, ColumnKind::date},
    FormatFamily{"WEEKDAY", false, ColumnKind::date},
    FormatFamily{"DOWNAME", false, ColumnKind::date},
    FormatFamily{"WORDDATE", false, ColumnKind::date},
    FormatFamily{"WORDDATX", false, ColumnKind::date},
    FormatFamily{"JULDAY", false, ColumnKind::date},
    FormatFamily{"JULIAN", false, ColumnKind::date},
    FormatFamily{"YYQ", true, ColumnKind::date},
    FormatFamily{"E8601DA", false, ColumnKind::date},
    FormatFamily{"B8601DA", false, ColumnKind::date},
    FormatFamily{"NLDATE", true, ColumnKind::date},
    FormatFamily{"MINGUO", false, ColumnKind::date},
    FormatFamily{"NENGO", false, ColumnKind::date},
    FormatFamily{"PDJULG", false, ColumnKind::date},
    FormatFamily{"PDJULI", false, ColumnKind::date},
    FormatFamily{"WEEKU", false, ColumnKind::date},
    FormatFamily{"WEEKV", false, ColumnKind::date},
    FormatFamily{"WEEKW", false, ColumnKind::date},
    FormatFamily{"EURDFDD", false, ColumnKind::date},
    FormatFamily{"EURDFDE", false, ColumnKind::date},
    FormatFamily{"EURDFMY", false, ColumnKind::date},
    FormatFamily{"EURDFWDX", false, ColumnKind::date},
    FormatFamily{"EURDFWKX", false, ColumnKind::date},
    // Date-times
    FormatFamily{"DATETIME", false, ColumnKind::date_time},
    FormatFamily{"DATEAMPM", false, ColumnKind::date_time},
    FormatFamily{"DTDATE", false, ColumnKind::date_time},
    FormatFamily{"DTMONYY", false, ColumnKind::date_time},
    FormatFamily{"DTWKDATX", false, ColumnKind::date_time},
    FormatFamily{"DTYEAR", false, ColumnKind::date_time},
    FormatFamily{"DTYYQC", false, ColumnKind::date_time},
    FormatFamily{"E8601DT", false, ColumnKind::date_time},
    FormatFamily{"E8601DX", false, ColumnKind::date_time},
    FormatFamily{"E8601DZ", false, ColumnKind::date_time},
    FormatFamily{"E8601DN", false, ColumnKind::date_time},
    FormatFamily{"E8601LX", false, ColumnKind::date_time},
    FormatFamily{"B8601DT", false, ColumnKind::date_time},
    FormatFamily{"B8601DX", false, ColumnKind::date_time},
    FormatFamily{"B8601DZ", false, ColumnKind::date_time},
    FormatFamily{"B8601DN", false, ColumnKind::date_time},
    FormatFamily{"B8601LX", false, ColumnKind::date_time},
    FormatFamily{"MDYAMPM", false, ColumnKind::date_time},
    FormatFamily{"NLDATM", true, ColumnKind::date_time},
    FormatFamily{"EURDFDT", false, ColumnKind::date_time},
    // Times
    FormatFamily{"TIME", false, ColumnKind::time},
    // These two show only the time of day, of a time or a date-time alike.
    FormatFamily{"TIMEAMPM", false, ColumnKind::clock},
    FormatFamily{"TOD", false, ColumnKind::clock},
    FormatFamily{"HHMM", false, ColumnKind::time},
    FormatFamily{"HOUR", false, ColumnKind::time},
    FormatFamily{"MMSS", false, ColumnKind::time},
    FormatFamily{"E8601TM", false, ColumnKind::time},
    FormatFamily{"E8601TX", false, ColumnKind::time},
    FormatFamily{"E8601TZ", false, ColumnKind::time},
    FormatFamily{"E8601LZ", false, ColumnKind::time},
    FormatFamily{"B8601TM", false, ColumnKind::time},
    FormatFamily{"B8601TX", false, ColumnKind::time},
    FormatFamily{"B8601TZ", false, ColumnKind::time},
    FormatFamily{"B8601LZ", false, ColumnKind::time},
    FormatFamily{"NLTIME", true, ColumnKind::time},
    FormatFamily{"NLTIMAP", false, ColumnKind::time},
};

} // namespace

ColumnKind column_kind_for_format(std::string_view format)
{
    // No family's name ends in a digit either (E8601DA ends in letters), so this is exact.
    const std::string name = format_name(format);
    for (const FormatFamily &family : families) {
        if (family.prefix ? std::string_view(name).starts_with(family.name) : name == family.name)
            return family.kind;
    }
    return ColumnKind::number;
}

std::vector<std::string_view> date_format_families()
{
    std::vector<std::string_view> names;
    for (const FormatFamily &family : families)
        names.push_back(family.name);
    return names;
}
