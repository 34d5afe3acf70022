#include "conversion/sheet/display_formats.h"

#include "conversion/read/formats/sas_formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace display_formats {

namespace {

using Code = std::function<SheetFormat(int width, int decimals)>;

std::string zeros(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), '0'); }

// ".00" for 2 decimals, "" for none. A spreadsheet shows at most 30 (numbers) or 3 (seconds).
std::string fraction(int decimals, int most = 30) { return decimals > 0 ? "." + zeros(std::min(decimals, most)) : ""; }

SheetFormat sheet_format_of(std::string code, std::string text_code = {})
{
    SheetFormat format;
    format.code = std::move(code);
    format.text_code = std::move(text_code);
    return format;
}
SheetFormat plain(std::string code) { return sheet_format_of(std::move(code)); }
// A duration: shown in the sheet by `code`; as text, SAS's whole `text_code` cut to the width.
SheetFormat duration(std::string code, std::string text_code, bool keeps_point = false)
{
    SheetFormat format = sheet_format_of(std::move(code), std::move(text_code));
    format.keeps_point = keeps_point;
    return format;
}

// The separator of a date format whose name ends in B, C, D, N, P or S, and the one it has
// without such a letter; "" for N (none). A dot would read as a decimal point: escaped.
std::string separator(std::string_view name, std::string_view base, std::string plain_separator)
{
    if (name.size() == base.size())
        return plain_separator;
    switch (name.back()) {
    case 'B': return " ";
    case 'C': return ":";
    case 'D': return "-";
    case 'N': return "";
    case 'P': return "\\.";
    default: return "/";
    }
}

// Day, month and year in `order` (say "dmy"), by width as SAS shortens them: the year first
// to two digits, then the separators, then the fields from the right. With no separator,
// widths 4 and 8 hold the two and three fields packed.
std::string day_month_year(std::string_view order, const std::string &sep, int width)
{
    const auto field = [](char f, bool long_year) -> std::string {
        return f == 'd' ? "dd" : f == 'm' ? "mm" : long_year ? "yyyy" : "yy";
    };
    const auto joined = [&](int fields, bool long_year) {
        std::string code;
        for (int i = 0; i < fields; ++i) {
            if (i > 0)
                code += sep;
            code += field(order[static_cast<std::size_t>(i)], long_year);
        }
        return code;
    };
    const int s = sep.empty() ? 0 : 1;
    if (width >= 8 + 2 * s)
        return joined(3, true);
    if (width >= 6 + 2 * s)
        return joined(3, false);
    const std::string packed = field(order[0], false) + field(order[1], false);
    if (width >= 6)
        return packed + field(order[2], false);
    if (width >= 4 + s)
        return joined(2, false);
    return width >= 4 ? packed : field(order[0], false);
}

// Month and year, or year and month, as MONYY, YYMON, YYMM and MMYY show them.
std::string month_year(bool year_first, const std::string &month, const std::string &sep, int width, int short_width)
{
    const std::string year = width >= short_width + 2 ? "yyyy" : "yy";
    return year_first ? year + sep + month : month + sep + year;
}

// TOD and E8601TM: hours alone below width 4, then minutes, then seconds from 7 up,
// and as many decimals as the width leaves room for. Where two-digit hours leave no room
// for the decimals asked, SAS shows the hour in one digit.
std::string time_code(const std::string &hours, const std::string &short_hours, int width, int decimals)
{
    if (width < 4)
        return hours;
    if (width < 7)
        return (width < 5 ? short_hours : hours) + ":mm";
    if (width < 8)
        return short_hours + ":mm:ss";
    if (decimals <= width - 9 || width < 9)
        return hours + ":mm:ss" + fraction(std::min(decimals, width - 9), 3);
    return short_hours + ":mm:ss" + fraction(std::min(decimals, width - 8), 3);
}

// DATETIME: ddmmmyy:hh:mm:ss; the year in four digits once the width holds them and every
// decimal asked, and no more decimals than the width holds.
std::string date_time_code(int width, int decimals)
{
    if (width < 10)
        return width >= 9 ? "ddmmmyyyy" : "ddmmmyy";
    if (width < 13)
        return "ddmmmyy:hh";
    if (width < 16)
        return "ddmmmyy:hh:mm";
    if (width >= 19 + decimals)
        return "ddmmmyyyy:hh:mm:ss" + fraction(decimals, 3);
    if (decimals > 0 && width == 17)
        return "ddmmmyy:hh:mm:ss\\."; // the point alone
    return "ddmmmyy:hh:mm:ss" + fraction(std::min(decimals, width - 17), 3);
}

// WEEKDATE and WEEKDATX: the day's name, then day and month (`day_month`, with the month's
// name in full, or `short_day_month`) and the year, shortened by width.
std::string week_date(int width, const std::string &day_month, const std::string &short_day_month)
{
    if (width >= 29)
        return "dddd, " + day_month + "yyyy";
    if (width >= 23)
        return "dddd, " + short_day_month + "yyyy";
    if (width >= 17)
        return "ddd, " + short_day_month + "yyyy";
    if (width >= 15)
        return "ddd, " + short_day_month + "yy";
    return width >= 9 ? "dddd" : "ddd";
}

// A duration of TIME, HHMM or MMSS: `lead` ("[h]", "[m]") and the first of `tails` (widest
// first, "" last) that fits the width with the lead's digits, as SAS narrows the text by the
// value. The spreadsheet chooses by conditions on the value, of which it allows two: lead
// values of more digits share the third section. A code with a condition is no date or time
// format to some readers (Apache POI reads its cells as plain numbers), so there is none
// where every duration the sheet holds as a number takes the one tail.
std::string duration_tiers(const std::string &lead, const std::vector<std::string> &tails, int width, double lead_days)
{
    std::vector<std::pair<int, std::size_t>> runs; // (the lead's digits from which, tail)
    for (int digits = 1; digits <= 12 && runs.size() < 4; ++digits) {
        std::size_t tail = 0;
        while (tail + 1 < tails.size() && digits + static_cast<int>(tails[tail].size()) > width)
            ++tail;
        if (runs.empty() || runs.back().second != tail)
            runs.emplace_back(digits, tail);
    }
    // A duration of 2,958,466 days (the serial after 9999-12-31) or more is written as SAS's
    // text, never under this code: a range that only such durations reach is left out.
    constexpr double text_from_days = 2958466;
    while (runs.size() > 1 && std::pow(10.0, runs.back().first - 1) * lead_days >= text_from_days)
        runs.pop_back();
    runs.resize(std::min<std::size_t>(runs.size(), 3));
    std::string code;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i + 1 < runs.size()) {
            // Ten digits are plenty to tell 100 hours from 99:59:59.999, and a short code reads.
            char bound[32];
            const double below = std::pow(10.0, runs[i + 1].first - 1) * lead_days;
            const auto end = std::to_chars(bound, bound + sizeof bound, below, std::chars_format::general, 10).ptr;
            code += "[<" + std::string(bound, end) + "]";
        }
        code += lead + tails[runs[i].second] + (i + 1 < runs.size() ? ";" : "");
    }
    return code;
}

// The tails of a duration whose last field is `last` (":ss"), from `decimals` decimals down,
// then each field before it.
std::vector<std::string> duration_tails(const std::string &fields, int decimals)
{
    std::vector<std::string> tails;
    for (int d = std::min(decimals, 3); d > 0; --d)
        tails.push_back(fields + fraction(d));
    for (std::string rest = fields; !rest.empty(); rest.erase(rest.rfind(':')))
        tails.push_back(rest);
    tails.emplace_back();
    return tails;
}

// The look of a format of SAS's (sas_formats.h says which formats there are, what each writes
// and its default width), by its name or its family's; a family without a code of its own is
// drawn by family_code().
struct Entry
{
    std::string_view name;
    Code code;
};

const std::vector<Entry> &table()
{
    static const std::vector<Entry> entries{
        // Numbers. Negative values carry a minus sign unless said otherwise.
        {"F", [](int, int d) { return plain(d ? "0" + fraction(d) : "0"); }},
        {"COMMA", [](int, int d) { return plain("#,##0" + fraction(d)); }},
        {"COMMAX", [](int, int d) { return plain("#,##0" + fraction(d)); }},
        {"DOLLAR", [](int, int d) { return plain("$#,##0" + fraction(d)); }},
        {"DOLLARX", [](int, int d) { return plain("$#,##0" + fraction(d)); }},
        {"EURO", [](int, int d) { return plain("\"\u20ac\"#,##0" + fraction(d)); }},
        {"EUROX", [](int, int d) { return plain("\"\u20ac\"#,##0" + fraction(d)); }},
        {"NLNUM", [](int, int d) { return plain("#,##0" + fraction(d)); }},
        {"NLMNY", [](int, int d) { return plain("$#,##0" + fraction(d)); }},
        {"PERCENT", [](int, int d) { return plain("0" + fraction(d) + "%;(0" + fraction(d) + "%)"); }},
        {"PERCENTN", [](int, int d) { return plain("0" + fraction(d) + "%"); }},
        {"NEGPAREN", [](int, int d) { return plain("#,##0" + fraction(d) + ";(#,##0" + fraction(d) + ")"); }},
        {"Z", [](int w, int d) { return plain(zeros(std::max(w - (d ? d + 1 : 0), 1)) + fraction(d)); }},
        {"E", [](int w, int) { return plain("0" + fraction(w - 7) + "E+00"); }},
        // w.d, but "<.0…01" (d − 1 zeros) for 0 <= x < 10^-d. Negative values take the first
        // section, which shows their sign in every spreadsheet; a later one may not.
        {"PVALUE", [](int w, int d) {
             const int shown = std::min(d > 0 ? d : std::clamp(w - 2, 1, 4), 30);
             const std::string least = "." + zeros(shown - 1) + "1";
             const std::string digits = "0" + fraction(shown);
             return plain("[<0]" + digits + ";[<0" + least + "]\"<" + least + "\";" + digits);
         }},
        // Dates
        {"DATE", [](int w, int) {
             return plain(w >= 11 ? "dd\\-mmm\\-yyyy" : w >= 9 ? "ddmmmyyyy" : w >= 7 ? "ddmmmyy" : "ddmmm");
         }},
        {"DDMMYY", nullptr},
        {"MMDDYY", nullptr},
        {"YYMMDD", nullptr},
        {"MONYY", [](int w, int) { return plain(month_year(false, "mmm", "", w, 5)); }},
        {"YYMON", [](int w, int) { return plain(month_year(true, "mmm", "", w, 5)); }},
        {"YYMM", nullptr},
        {"MMYY", nullptr},
        {"YEAR", [](int w, int) { return plain(w >= 4 ? "yyyy" : "yy"); }},
        {"MONTH", [](int, int) { return plain("m"); }},
        {"DAY", [](int, int) { return plain("d"); }},
        {"MONNAME", [](int w, int) { return plain(w >= 4 ? "mmmm" : "mmm"); }},
        {"DOWNAME", [](int w, int) { return plain(w >= 4 ? "dddd" : "ddd"); }},
        {"WEEKDAY", [](int, int) { return plain("ddd"); }},
        {"WEEKDATE", [](int w, int) { return plain(week_date(w, "mmmm d, ", "mmm d, ")); }},
        {"WEEKDATX", [](int w, int) { return plain(week_date(w, "d mmmm ", "d mmm ")); }},
        {"WORDDATE", [](int w, int) { return plain(w >= 18 ? "mmmm d, yyyy" : w >= 12 ? "mmm d, yyyy" : w >= 9 ? "mmmm" : "mmm"); }},
        {"WORDDATX", [](int w, int) { return plain(w >= 18 ? "d mmmm yyyy" : w >= 12 ? "d mmm yyyy" : w >= 9 ? "mmmm" : "mmm"); }},
        {"E8601DA", [](int, int) { return plain("yyyy\\-mm\\-dd"); }},
        {"B8601DA", [](int, int) { return plain("yyyymmdd"); }},
        // Date-times
        {"DATETIME", [](int w, int d) { return plain(date_time_code(w, d)); }},
        {"DTDATE", [](int w, int) { return plain(w >= 9 ? "ddmmmyyyy" : w >= 7 ? "ddmmmyy" : "ddmmm"); }},
        {"DTMONYY", [](int w, int) { return plain(w >= 7 ? "mmmyyyy" : "mmmyy"); }},
        {"DTYEAR", [](int w, int) { return plain(w >= 4 ? "yyyy" : "yy"); }},
        {"DATEAMPM", [](int w, int) {
             return plain(w >= 22 ? "ddmmmyyyy:hh:mm:ss AM/PM" : w >= 19 ? "ddmmmyy:hh:mm:ss AM/PM" : "ddmmmyy:hh AM/PM");
         }},
        {"E8601DT", [](int, int d) { return plain("yyyy\\-mm\\-dd\"T\"hh:mm:ss" + fraction(d, 3)); }},
        {"E8601DN", [](int, int) { return plain("yyyy\\-mm\\-dd"); }},
        {"B8601DT", [](int, int d) { return plain("yyyymmdd\"T\"hhmmss" + fraction(d, 3)); }},
        {"B8601DN", [](int, int) { return plain("yyyymmdd"); }},
        // Times
        {"TIME", [](int w, int d) {
             return duration(duration_tiers("[h]", duration_tails(":mm:ss", d), w, 1.0 / 24), "[h]:mm:ss" + fraction(d, 3));
         }},
        {"TOD", [](int w, int d) { return plain(time_code("hh", "h", w, d)); }},
        {"HHMM", [](int w, int) { return duration(duration_tiers("[h]", duration_tails(":mm", 0), w, 1.0 / 24), "[h]:mm"); }},
        {"HOUR", [](int, int) { return plain("[h]"); }},
        {"MMSS", [](int w, int d) {
             return duration(duration_tiers("[m]", duration_tails(":ss", d), w, 1.0 / 1440), "[m]:ss" + fraction(d, 3), true);
         }},
        {"TIMEAMPM", [](int w, int) { return plain(w >= 11 ? "hh:mm:ss AM/PM" : w >= 8 ? "hh:mm AM/PM" : "hh AM/PM"); }},
        {"E8601TM", [](int w, int d) { return plain(time_code("hh", "h", std::max(w, 8), d)); }},
        {"B8601TM", [](int, int d) { return plain("hhmmss" + fraction(d, 3)); }},
    };
    return entries;
}

// The separator-letter families: DDMMYY, MMDDYY, YYMMDD by width; YYMM and MMYY.
SheetFormat family_code(std::string_view base, std::string_view name, int width)
{
    if (base == "DDMMYY")
        return plain(day_month_year("dmy", separator(name, base, "/"), width));
    if (base == "MMDDYY")
        return plain(day_month_year("mdy", separator(name, base, "/"), width));
    if (base == "YYMMDD")
        return plain(day_month_year("ymd", separator(name, base, "-"), width));
    const std::string sep = separator(name, base, "\"M\"");
    return plain(month_year(base == "YYMM", "mm", sep, width, 4 + (sep.empty() ? 0 : 1)));
}

// A duration under a code of clock hours ("hh:mm:ss") would wrap at 24 hours, 25 hours
// showing as 01:00:00, where SAS shows stars: from a day on, the hours shown are elapsed
// ones. Elapsed hours with as many digits at least as the clock's ("[hh]:mm:ss") show every
// duration below a day as the clock does, in a code without a condition, which some readers
// (Apache POI) would not take for a time. Only a 12-hour clock (AM/PM) needs the condition
// ("[<1]hh:mm:ss AM/PM;[h]:mm:ss AM/PM"). A code that counts elapsed hours or minutes
// already, or shows no hours, is left as it is.
std::string elapsed_from_a_day(const std::string &code)
{
    const std::size_t hours = code.find('h');
    if (hours == std::string::npos || code.find('[') != std::string::npos)
        return code;
    const std::size_t end = code.find_first_not_of('h', hours);
    const std::string rest = end == std::string::npos ? "" : code.substr(end);
    if (code.find("AM/PM") != std::string::npos)
        return "[<1]" + code + ";" + code.substr(0, hours) + "[h]" + rest;
    return code.substr(0, hours) + "[" + code.substr(hours, end - hours) + "]" + rest;
}

} // namespace

constexpr std::size_t max_code_size = 255;

std::optional<SheetFormat> sheet_format(ColumnKind kind, const DisplayFormat &format)
{
    if (kind == ColumnKind::text)
        return std::nullopt;
    std::string_view name = format.name;
    if (name.empty()) {
        if (format.width == 0)
            return std::nullopt;
        name = "F"; // w.d
    }
    const sas_formats::SasFormat *sas = sas_formats::find(name);
    if (!sas || (sas->writes == sas_formats::Writes::number) != (kind == ColumnKind::number))
        return std::nullopt;
    const auto &entries = table();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.name == sas->name; });
    if (entry == entries.end())
        return std::nullopt;
    const int width = format.width > 0 ? format.width : sas->default_width;
    SheetFormat sheet = entry->code ? entry->code(width, format.decimals) : family_code(entry->name, name, width);
    if (kind == ColumnKind::time)
        sheet.code = elapsed_from_a_day(sheet.code);
    // A spreadsheet takes number format codes of at most 255 characters, and Excel calls a
    // workbook with a longer one damaged. No width SAS allows needs one; a file that states
    // such a width keeps the plain look for that column.
    if (sheet.code.size() > max_code_size)
        return std::nullopt;
    sheet.width = width;
    return sheet;
}

std::vector<std::string_view> formats_shown()
{
    std::vector<std::string_view> names;
    for (const Entry &entry : table())
        names.push_back(entry.name);
    return names;
}

std::size_t shown_number_width(double value, const DisplayFormat &sas, const SheetFormat &format)
{
    const bool percent = format.code.find('%') != std::string::npos;
    const double magnitude = std::fabs(value) * (percent ? 100 : 1);
    std::size_t chars = 12; // E notation, or beyond what a spreadsheet shows in digits
    if (format.code.find('E') == std::string::npos && magnitude < 1e15) {
        const auto whole = static_cast<std::size_t>(magnitude < 1 ? 1 : std::floor(std::log10(magnitude)) + 1);
        chars = whole + (whole - 1) / 3 + (sas.decimals > 0 ? static_cast<std::size_t>(sas.decimals) + 1 : 0) + 3;
    }
    return std::max(chars, static_cast<std::size_t>(std::max(format.width, 0)));
}

} // namespace display_formats
