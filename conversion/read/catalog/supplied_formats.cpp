#include "conversion/read/catalog/supplied_formats.h"

#include "conversion/read/date_formats.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// SAS 9.4's formats, numeric then character ("$" dropped), in alphabetical order. The
// separator-letter families (DDMMYYB ..., YYMMDDN ...) are matched by their base name below.
constexpr std::string_view numeric[]{
    "B8601DA", "B8601DN", "B8601DT", "B8601DX", "B8601DZ", "B8601LX", "B8601LZ", "B8601TM", "B8601TX",
    "B8601TZ", "BEST", "BESTD", "BESTX",
    "BINARY", "COMMA", "COMMAX", "D", "DATE", "DATEAMPM", "DATETIME", "DAY", "DDMMYY", "DDMMYYB", "DDMMYYC",
    "DDMMYYD", "DDMMYYN", "DDMMYYP", "DDMMYYS", "DOLLAR", "DOLLARX", "DOWNAME", "DTDATE", "DTMONYY",
    "DTWKDATX", "DTYEAR", "DTYYQC", "E", "E8601DA", "E8601DN", "E8601DT", "E8601DX", "E8601DZ", "E8601LX",
    "E8601LZ", "E8601TM", "E8601TX", "E8601TZ", "EURDFDD", "EURDFDE", "EURDFDN", "EURDFDT", "EURDFDWN", "EURDFMN", "EURDFMY", "EURDFWDX",
    "EURDFWKX", "EURFRATS", "EURO", "EUROX", "F", "FLOAT", "FRACT", "HDATE", "HEBDATE", "HEX", "HHMM", "HOUR", "IB",
    "IBR", "IEEE", "IEEER", "IS8601DA", "IS8601DN", "IS8601DT", "IS8601DZ", "IS8601LZ", "IS8601TM", "IS8601TZ", "JULDAY", "JULIAN", "MDYAMPM", "MINGUO", "MMDDYY", "MMDDYYB", "MMDDYYC",
    "MMDDYYD", "MMDDYYN", "MMDDYYP", "MMDDYYS", "MMSS", "MMYY", "MMYYC", "MMYYD", "MMYYN", "MMYYP",
    "MMYYS", "MONNAME", "MONTH", "MONYY", "NEGPAREN", "NENGO", "NLBEST", "NLDATE", "NLDATEMN", "NLDATEW",
    "NLDATEWN", "NLDATM", "NLDATMAP", "NLDATMTM", "NLDATMW", "NLMNY", "NLMNYI", "NLNUM", "NLNUMI",
    "NLPCT", "NLPCTI", "NLPVALUE", "NLSTRMON", "NLSTRQTR", "NLSTRWK", "NLTIME", "NLTIMAP", "NUMX", "OCTAL",
    "ODDSR", "PD", "PDJULG", "PDJULI", "PERCENT",
    "PERCENTN", "PIB", "PIBR", "PK", "PVALUE", "QTR", "QTRR", "RB", "RMFDUR", "RMFSTAMP", "ROMAN", "S370FF",
    "S370FIB", "S370FPD", "S370FRB", "SIZEK", "SIZEKB", "SIZEKMG", "SSN", "TIME", "TIMEAMPM", "TOD",
    "TRAILSGN", "TWMDY", "VAXRB", "WEEKDATE", "WEEKDATX", "WEEKDAY", "WEEKU", "WEEKV", "WEEKW", "WORDDATE",
    "WORDDATX", "WORDF", "WORDS", "XYYMMDD", "YEAR", "YEN", "YYMM", "YYMMC", "YYMMD", "YYMMDD", "YYMMN",
    "YYMMP", "YYMMS", "YYMON", "YYQ", "YYQR", "YYQZ", "YYWEEKU", "YYWEEKV", "YYWEEKW", "Z", "ZD",
};

constexpr std::string_view character[]{
    "", "ASCII", "BASE64X", "BIDI", "BINARY", "CHAR", "EBCDIC", "HEX", "KANJI", "KANJIX", "LOGVS", "LOGVSR",
    "MSGCASE", "N8601B", "N8601BA", "N8601E", "N8601EA", "N8601EH", "N8601EX", "N8601H", "N8601X", "OCTAL", "QUOTE", "REVERJ", "REVERS", "UCS2B", "UCS2L", "UPCASE", "UTF8X", "VARYING", "VSLOG",
    "VSLOGR", "XPORTCH",
};

bool listed(std::string_view name, const auto &names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

bool is_supplied_format(std::string_view name)
{
    if (!name.empty() && name.front() == '$')
        return listed(name.substr(1), character);
    // A format the reader shows as dates or times is SAS's, whatever the list above holds.
    if (name.empty() || listed(name, numeric) || column_kind_for_format(name) != ColumnKind::number)
        return true;
    // YYMMDDx, DDMMYYx, MMDDYYx, YYQx, YYMMx, MMYYx, YYQRx: a separator letter after the base.
    for (const std::string_view base : {"YYMMDD", "DDMMYY", "MMDDYY", "YYQR", "YYQ", "YYMM", "MMYY"}) {
        if (name.size() == base.size() + 1 && name.starts_with(base))
            return true;
    }
    return false;
}

std::vector<std::string> supplied_format_names()
{
    std::vector<std::string> names(std::begin(numeric), std::end(numeric));
    for (const std::string_view name : character)
        names.push_back("$" + std::string(name));
    return names;
}
