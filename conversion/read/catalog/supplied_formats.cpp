#include "conversion/read/catalog/supplied_formats.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// SAS 9.4's formats, numeric then character ("$" dropped), in alphabetical order. The
// separator-letter families (DDMMYYB ..., YYMMDDN ...) are matched by their base name below.
constexpr std::string_view numeric[]{
    "B8601DA", "B8601DN", "B8601DT", "B8601DZ", "B8601LZ", "B8601TM", "B8601TZ", "BEST", "BESTD", "BESTX",
    "BINARY", "COMMA", "COMMAX", "D", "DATE", "DATEAMPM", "DATETIME", "DAY", "DDMMYY", "DDMMYYB", "DDMMYYC",
    "DDMMYYD", "DDMMYYN", "DDMMYYP", "DDMMYYS", "DOLLAR", "DOLLARX", "DOWNAME", "DTDATE", "DTMONYY",
    "DTWKDATX", "DTYEAR", "DTYYQC", "E", "E8601DA", "E8601DN", "E8601DT", "E8601DZ", "E8601LZ", "E8601TM",
    "E8601TZ", "EURDFDD", "EURDFDE", "EURDFDN", "EURDFDT", "EURDFDWN", "EURDFMN", "EURDFMY", "EURDFWDX",
    "EURDFWKX", "EURFRATS", "EURO", "EUROX", "F", "FLOAT", "FRACT", "HDATE", "HEX", "HHMM", "HOUR", "IB",
    "IBR", "IEEE", "IEEER", "JULDAY", "JULIAN", "MDYAMPM", "MINGUO", "MMDDYY", "MMDDYYB", "MMDDYYC",
    "MMDDYYD", "MMDDYYN", "MMDDYYP", "MMDDYYS", "MMSS", "MMYY", "MMYYC", "MMYYD", "MMYYN", "MMYYP",
    "MMYYS", "MONNAME", "MONTH", "MONYY", "NEGPAREN", "NENGO", "NLBEST", "NLDATE", "NLDATEMN", "NLDATEW",
    "NLDATEWN", "NLDATM", "NLDATMAP", "NLDATMTM", "NLDATMW", "NLMNY", "NLMNYI", "NLNUM", "NLNUMI",
    "NLPCT", "NLPCTI", "NLTIME", "NLTIMAP", "NUMX", "OCTAL", "PD", "PDJULG", "PDJULI", "PERCENT",
    "PERCENTN", "PIB", "PIBR", "PK", "PVALUE", "QTR", "QTRR", "RB", "RMFDUR", "RMFSTAMP", "ROMAN", "S370FF",
    "S370FIB", "S370FPD", "S370FRB", "SIZEK", "SIZEKB", "SIZEKMG", "SSN", "TIME", "TIMEAMPM", "TOD",
    "TWMDY", "VAXRB", "WEEKDATE", "WEEKDATX", "WEEKDAY", "WEEKU", "WEEKV", "WEEKW", "WORDDATE",
    "WORDDATX", "WORDF", "WORDS", "XYYMMDD", "YEAR", "YEN", "YYMM", "YYMMC", "YYMMD", "YYMMDD", "YYMMN",
    "YYMMP", "YYMMS", "YYMON", "YYQ", "YYQR", "Z", "ZD",
};

constexpr std::string_view character[]{
    "", "ASCII", "BASE64X", "BIDI", "BINARY", "CHAR", "EBCDIC", "HEX", "KANJI", "KANJIX", "LOGVS", "LOGVSR",
    "MSGCASE", "OCTAL", "QUOTE", "REVERJ", "REVERS", "UCS2B", "UCS2L", "UPCASE", "UTF8X", "VARYING", "VSLOG",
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
    if (name.empty() || listed(name, numeric))
        return true;
    // YYMMDDx, DDMMYYx, MMDDYYx, YYQx, YYMMx, MMYYx, YYQRx: a separator letter after the base.
    for (const std::string_view base : {"YYMMDD", "DDMMYY", "MMDDYY", "YYQR", "YYQ", "YYMM", "MMYY"}) {
        if (name.size() == base.size() + 1 && name.starts_with(base))
            return true;
    }
    return false;
}
