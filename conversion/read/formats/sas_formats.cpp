#include "conversion/read/formats/sas_formats.h"

#include "conversion/read/formats/format_names.h"

#include <algorithm>
#include <string>

namespace sas_formats {

namespace {

using enum Writes;

// SAS 9.4's formats (SAS's Formats by Category, and the national language ones). The
// separator-letter variants of a family are its entry's; kinds follow what each format
// writes of a stored value, as the reader has always decided them.
constexpr SasFormat formats[]{
    // Numbers, dates, date-times and times, by name.
    {"", number, 12, 0}, // w.d
    {"B8601DA", date, 8, 0},
    {"B8601DN", date_time, 8, 0},
    {"B8601DT", date_time, 19, 0},
    {"B8601DX", date_time, 0, 0},
    {"B8601DZ", date_time, 0, 0},
    {"B8601LX", date_time, 0, 0},
    {"B8601LZ", time, 0, 0},
    {"B8601TM", time, 6, 0},
    {"B8601TX", time, 0, 0},
    {"B8601TZ", time, 0, 0},
    {"BEST", number, 12, 0},
    {"BESTD", number, 0, 0},
    {"BESTX", number, 0, 0},
    {"BINARY", number, 0, 0},
    {"COMMA", number, 6, 0},
    {"COMMAX", number, 6, 0},
    {"D", number, 0, 0},
    {"DATE", date, 7, 0},
    {"DATEAMPM", date_time, 19, 0},
    {"DATETIME", date_time, 16, 0},
    {"DAY", date, 2, 0},
    {"DDMMYY", date, 8, 0, Names::separator_letter},
    {"DOLLAR", number, 6, 0},
    {"DOLLARX", number, 6, 0},
    {"DOWNAME", date, 9, 0},
    {"DTDATE", date_time, 7, 0},
    {"DTMONYY", date_time, 5, 0},
    {"DTWKDATX", date_time, 29, 0},
    {"DTYEAR", date_time, 4, 0},
    {"DTYYQC", date_time, 0, 0},
    {"E", number, 12, 0},
    {"E8601DA", date, 10, 0},
    {"E8601DN", date_time, 10, 0},
    {"E8601DT", date_time, 19, 0},
    {"E8601DX", date_time, 0, 0},
    {"E8601DZ", date_time, 0, 0},
    {"E8601LX", date_time, 0, 0},
    {"E8601LZ", time, 0, 0},
    {"E8601TM", time, 8, 0},
    {"E8601TX", time, 0, 0},
    {"E8601TZ", time, 0, 0},
    {"EURDFDD", date, 0, 0},
    {"EURDFDE", date, 0, 0},
    {"EURDFDN", number, 0, 0},
    {"EURDFDT", date_time, 0, 0},
    {"EURDFDWN", number, 0, 0},
    {"EURDFMN", number, 0, 0},
    {"EURDFMY", date, 0, 0},
    {"EURDFWDX", date, 0, 0},
    {"EURDFWKX", date, 0, 0},
    {"EURFR", number, 0, 0, Names::any_suffix}, // EURFRATS, EURFRBEF, ...
    {"EURO", number, 6, 0},
    {"EURTO", number, 0, 0, Names::any_suffix}, // EURTOATS, EURTOBEF, ...
    {"EUROX", number, 6, 0},
    {"F", number, 12, 0},
    {"FLOAT", number, 0, 0},
    {"FRACT", number, 0, 0},
    {"HDATE", number, 0, 0},
    {"HEBDATE", number, 0, 0},
    {"HEX", number, 0, 0},
    {"HHMM", time, 5, 0},
    {"HOUR", time, 2, 0},
    {"IB", number, 0, 0},
    {"IBR", number, 0, 0},
    {"IEEE", number, 0, 0},
    {"IEEER", number, 0, 0},
    {"IS8601DA", number, 0, 0},
    {"IS8601DN", number, 0, 0},
    {"IS8601DT", number, 0, 0},
    {"IS8601DZ", number, 0, 0},
    {"IS8601LZ", number, 0, 0},
    {"IS8601TM", number, 0, 0},
    {"IS8601TZ", number, 0, 0},
    {"JULDAY", date, 3, 0},
    {"JULIAN", date, 5, 0},
    {"MDYAMPM", date_time, 19, 0},
    {"MINGUO", date, 0, 0},
    {"MMDDYY", date, 8, 0, Names::separator_letter},
    {"MMSS", time, 5, 0},
    {"MMYY", date, 7, 0, Names::separator_letter},
    {"MONNAME", date, 9, 0},
    {"MONTH", date, 2, 0},
    {"MONYY", date, 5, 0},
    {"NEGPAREN", number, 6, 0},
    {"NENGO", date, 0, 0},
    {"NLBEST", number, 0, 0},
    {"NLDATE", date, 0, 0, Names::any_suffix},
    {"NLDATM", date_time, 0, 0, Names::any_suffix},
    {"NLMNI", number, 0, 0, Names::any_suffix}, // NLMNIUSD, NLMNIEUR, ...
    {"NLMNL", number, 0, 0, Names::any_suffix}, // NLMNLUSD, ...
    {"NLMNY", number, 9, 0},
    {"NLMNYI", number, 0, 0},
    {"NLNUM", number, 6, 0},
    {"NLNUMI", number, 0, 0},
    {"NLPCT", number, 0, 0},
    {"NLPCTI", number, 0, 0},
    {"NLPVALUE", number, 0, 0},
    {"NLSTRMON", number, 0, 0},
    {"NLSTRQTR", number, 0, 0},
    {"NLSTRWK", number, 0, 0},
    {"NLTIMAP", time, 0, 0},
    {"NLTIME", time, 0, 0, Names::any_suffix},
    {"NUMX", number, 0, 0},
    {"OCTAL", number, 0, 0},
    {"ODDSR", number, 0, 0},
    {"PD", number, 0, 0},
    {"PDJULG", date, 0, 0},
    {"PDJULI", date, 0, 0},
    {"PERCENT", number, 6, 0},
    {"PERCENTN", number, 6, 0},
    {"PIB", number, 0, 0},
    {"PIBR", number, 0, 0},
    {"PK", number, 0, 0},
    {"PVALUE", number, 6, 0},
    {"QTR", date, 1, 0},
    {"QTRR", date, 0, 0},
    {"RB", number, 0, 0},
    {"RMFDUR", number, 0, 0},
    {"RMFSTAMP", number, 0, 0},
    {"ROMAN", number, 0, 0},
    {"S370FF", number, 0, 0},
    {"S370FIB", number, 0, 0},
    {"S370FPD", number, 0, 0},
    {"S370FRB", number, 0, 0},
    {"SIZEK", number, 0, 0},
    {"SIZEKB", number, 0, 0},
    {"SIZEKMG", number, 0, 0},
    {"SSN", number, 0, 0},
    {"TIME", time, 8, 0},
    {"TIMEAMPM", clock, 11, 0},
    {"TOD", clock, 8, 0},
    {"TRAILSGN", number, 0, 0},
    {"VAXRB", number, 0, 0},
    {"WEEKDATE", date, 29, 0},
    {"WEEKDATX", date, 29, 0},
    {"WEEKDAY", date, 1, 0},
    {"WEEKU", date, 0, 0},
    {"WEEKV", date, 0, 0},
    {"WEEKW", date, 0, 0},
    {"WORDDATE", date, 18, 0},
    {"WORDDATX", date, 18, 0},
    {"WORDF", number, 0, 0},
    {"WORDS", number, 0, 0},
    {"YEAR", date, 4, 0},
    {"YEN", number, 0, 0},
    {"YYMM", date, 7, 0, Names::separator_letter},
    {"YYMMDD", date, 8, 0, Names::separator_letter},
    {"YYMON", date, 7, 0},
    {"YYQ", date, 6, 0, Names::separator_letter},
    {"YYQR", date, 0, 0, Names::separator_letter},
    {"YYQZ", date, 0, 0},
    {"YYWEEKU", number, 0, 0},
    {"YYWEEKV", number, 0, 0},
    {"YYWEEKW", number, 0, 0},
    {"Z", number, 1, 0},
    {"ZD", number, 0, 0},
    // Character formats.
    {"$", text, 0, 0}, // $w.
    {"$ASCII", text, 0, 0},
    {"$BASE64X", text, 0, 0},
    {"$BIDI", text, 0, 0},
    {"$BINARY", text, 0, 0},
    {"$CHAR", text, 0, 0},
    {"$EBCDIC", text, 0, 0},
    {"$HEX", text, 0, 0},
    {"$KANJI", text, 0, 0},
    {"$KANJIX", text, 0, 0},
    {"$LOGVS", text, 0, 0},
    {"$LOGVSR", text, 0, 0},
    {"$MSGCASE", text, 0, 0},
    {"$N8601B", text, 0, 0},
    {"$N8601BA", text, 0, 0},
    {"$N8601E", text, 0, 0},
    {"$N8601EA", text, 0, 0},
    {"$N8601EH", text, 0, 0},
    {"$N8601EX", text, 0, 0},
    {"$N8601H", text, 0, 0},
    {"$N8601X", text, 0, 0},
    {"$OCTAL", text, 0, 0},
    {"$QUOTE", text, 0, 0},
    {"$REVERJ", text, 0, 0},
    {"$REVERS", text, 0, 0},
    {"$UCS2B", text, 0, 0},
    {"$UCS2L", text, 0, 0},
    {"$UPCASE", text, 0, 0},
    {"$UTF8X", text, 0, 0},
    {"$VARYING", text, 0, 0},
    {"$VSLOG", text, 0, 0},
    {"$VSLOGR", text, 0, 0},
    {"$XPORTCH", text, 0, 0},
};

bool is_separator_letter(char c) { return std::string_view("BCDNPS").find(c) != std::string_view::npos; }

} // namespace

const SasFormat *find(std::string_view name)
{
    const auto exact = std::find_if(std::begin(formats), std::end(formats), [&](const SasFormat &f) { return f.name == name; });
    if (exact != std::end(formats))
        return exact;
    for (const SasFormat &format : formats) {
        if (!name.starts_with(format.name) || format.names == Names::exact)
            continue;
        if (format.names == Names::any_suffix
            || (name.size() == format.name.size() + 1 && is_separator_letter(name.back())))
            return &format;
    }
    return nullptr;
}

std::span<const SasFormat> all() { return formats; }

} // namespace sas_formats

ColumnKind column_kind_for_format(std::string_view format)
{
    const sas_formats::SasFormat *found = sas_formats::find(format_name(format));
    switch (found ? found->writes : sas_formats::Writes::number) {
    case sas_formats::Writes::date:
        return ColumnKind::date;
    case sas_formats::Writes::date_time:
        return ColumnKind::date_time;
    case sas_formats::Writes::time:
        return ColumnKind::time;
    case sas_formats::Writes::clock:
        return ColumnKind::clock;
    case sas_formats::Writes::number:
    case sas_formats::Writes::text:
        break;
    }
    return ColumnKind::number;
}

bool is_supplied_format(std::string_view name)
{
    return sas_formats::find(name) != nullptr;
}
