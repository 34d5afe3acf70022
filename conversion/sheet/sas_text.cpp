#include "conversion/sheet/sas_text.h"

#include "conversion/sheet/excel_dates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace display_formats {

namespace {

constexpr std::array<std::string_view, 12> month_names{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> day_names{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The fields of one value, as the tokens of a code show them.
struct Fields
{
    excel_dates::CivilDate date{1960, 1, 1};
    int weekday = 5;               // 0 Sunday; 1960-01-01 was a Friday
    bool negative = false;         // of a duration
    std::int64_t milliseconds = 0; // of the day, or of the duration
};

// The fields of `value`, its time rounded to `unit` seconds (0.001 to 1, 60 or 3600; 0 for
// a date) as SAS rounds it, but not into the next day of a date-time or time of day, where
// SAS keeps the last moment of the day.
Fields fields_of(ColumnKind kind, double value, bool negative, double unit)
{
    constexpr double day = 86400;
    Fields f;
    double days = 0;
    double seconds = 0;
    if (kind == ColumnKind::date) {
        days = std::floor(value);
    } else if (kind == ColumnKind::date_time) {
        days = std::floor(value / day);
        seconds = value - days * day;
    } else if (kind == ColumnKind::clock) {
        seconds = value - std::floor(value / day) * day;
    } else {
        f.negative = negative;
        seconds = std::fabs(value);
    }
    f.date = excel_dates::civil_from_sas_day(static_cast<std::int64_t>(days));
    f.weekday = static_cast<int>(((static_cast<std::int64_t>(days) % 7) + 7 + 5) % 7);
    if (unit > 0) {
        const std::int64_t unit_ms = std::llround(unit * 1000);
        f.milliseconds = std::llround(seconds / unit) * unit_ms;
        if (kind != ColumnKind::time && f.milliseconds >= 86400000)
            f.milliseconds = static_cast<std::int64_t>(std::floor(seconds / unit)) * unit_ms;
    } else {
        f.milliseconds = static_cast<std::int64_t>(std::floor(seconds * 1000));
    }
    return f;
}

} // namespace

// The seconds in the last unit `code` shows of a time (0.01 for "hh:mm:ss.00", 60 for
// "[h]:mm"); 0 when it shows no time.
double shown_unit(std::string_view code)
{
    if (const std::size_t seconds = code.find("ss"); seconds != std::string_view::npos) {
        std::size_t digits = 0;
        if (seconds + 2 < code.size() && code[seconds + 2] == '.') {
            const std::string_view zeros = code.substr(seconds + 3);
            digits = std::min<std::size_t>({zeros.find_first_not_of('0'), zeros.size(), 3});
        }
        return std::pow(10.0, -static_cast<double>(digits));
    }
    const std::size_t hours = code.find('h');
    if (code.find("[m]") != std::string_view::npos || (hours != std::string_view::npos && code.find("mm", hours) != std::string_view::npos))
        return 60;
    return hours != std::string_view::npos ? 3600 : 0;
}

namespace {

std::string render(ColumnKind kind, double value, const SheetFormat &format);

// `text` less its last decimal or, lacking decimals, its last field (":ss", ":mm"), as SAS
// cuts a duration to its width; nothing when it has none to lose.
std::optional<std::string> narrower(const std::string &text)
{
    const std::size_t point = text.rfind('.');
    if (point != std::string::npos)
        return text.substr(0, text.size() - 1);
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos)
        return text.substr(0, colon);
    return std::nullopt;
}

} // namespace

// The section of `code` that shows `days`: the first whose condition ("[<0.41]") it meets,
// or the last.
std::string section_for(const std::string &code, double days)
{
    std::size_t start = 0;
    while (code.compare(start, 2, "[<") == 0) {
        const std::size_t close = code.find(']', start);
        const std::size_t end = code.find(';', close);
        if (end == std::string::npos || days < std::strtod(code.c_str() + start + 2, nullptr))
            return code.substr(close + 1, end == std::string::npos ? std::string::npos : end - close - 1);
        start = end + 1;
    }
    return code.substr(start);
}

std::string date_text(ColumnKind kind, double value, const SheetFormat &format)
{
    if (format.text_code.empty()) {
        SheetFormat shown = format;
        shown.code = section_for(format.code, std::fabs(value) / 86400);
        return render(kind, value, shown);
    }
    // SAS rounds to the last digit it keeps, whole seconds at the least, then cuts the
    // fields the width has no room for, and a point left without decimals (but MMSS's).
    const std::size_t point = format.text_code.rfind('.');
    std::size_t decimals = point == std::string::npos ? 0 : format.text_code.size() - point - 1;
    SheetFormat whole = format;
    std::string text;
    for (;;) {
        whole.code = format.text_code.substr(0, point == std::string::npos ? std::string::npos : point)
                     + (decimals > 0 ? "." + std::string(decimals, '0') : "");
        text = render(kind, value, whole);
        while (format.width > 0 && text.size() > static_cast<std::size_t>(format.width)) {
            std::optional<std::string> cut = narrower(text);
            if (!cut)
                break;
            text = std::move(*cut);
        }
        const std::size_t kept_point = text.rfind('.');
        const std::size_t kept = kept_point == std::string::npos ? 0 : text.size() - kept_point - 1;
        if (kept == decimals)
            break;
        if (format.keeps_point && text.ends_with('.'))
            return text;
        decimals = kept;
    }
    if (text.ends_with('.'))
        text.pop_back();
    return text;
}

namespace {

std::string render(ColumnKind kind, double value, const SheetFormat &format)
{
    const std::string_view code = format.code;
    const bool negative = value < 0; // and stays so when rounded to 0: "-0:00"
    const Fields f = fields_of(kind, value, negative, kind == ColumnKind::date ? 0 : shown_unit(code));
    const bool twelve_hours = code.find("AM/PM") != std::string_view::npos;
    std::string text = f.negative ? "-" : "";
    bool after_hours = false;
    const auto run = [&](std::size_t at, char c) {
        std::size_t n = 0;
        while (at + n < code.size() && code[at + n] == c)
            ++n;
        return n;
    };
    // Minutes, not month: "mm" after hours, or before seconds.
    const auto before_seconds = [&](std::size_t at) {
        const std::size_t next = code.find_first_of("dyhs", at);
        return next != std::string_view::npos && code[next] == 's';
    };
    const std::int64_t seconds = f.milliseconds / 1000;
    const std::int64_t hours = seconds / 3600;
    for (std::size_t at = 0; at < code.size();) {
        const char c = code[at];
        if (c == '"') {
            const std::size_t end = code.find('"', at + 1);
            text += code.substr(at + 1, end - at - 1);
            at = end + 1;
        } else if (c == '\\') {
            text += code.substr(at + 1, 1);
            at += 2;
        } else if (code.substr(at).starts_with("AM/PM")) {
            text += hours % 24 < 12 ? "AM" : "PM";
            at += 5;
        } else if (code.substr(at).starts_with("[h]")) {
            text += std::to_string(hours);
            after_hours = true;
            at += 3;
        } else if (code.substr(at).starts_with("[hh]")) { // elapsed hours, two digits at least
            text += two_digits(hours);
            after_hours = true;
            at += 4;
        } else if (code.substr(at).starts_with("[m]")) {
            text += std::to_string(seconds / 60);
            at += 3;
        } else if (c == 'y') {
            const std::size_t n = run(at, c);
            const std::int64_t year = f.date.year;
            text += n >= 4 ? std::to_string(year) : two_digits(((year % 100) + 100) % 100);
            at += n;
        } else if (c == 'm') {
            const std::size_t n = run(at, c);
            if (n <= 2 && (after_hours || before_seconds(at + n)))
                text += n == 2 ? two_digits(seconds / 60 % 60) : std::to_string(seconds / 60 % 60);
            else if (n >= 3)
                text += n == 3 ? month_names[static_cast<std::size_t>(f.date.month - 1)].substr(0, 3)
                               : month_names[static_cast<std::size_t>(f.date.month - 1)];
            else
                text += n == 2 ? two_digits(f.date.month) : std::to_string(f.date.month);
            after_hours = false;
            at += n;
        } else if (c == 'd') {
            const std::size_t n = run(at, c);
            if (n >= 3)
                text += n == 3 ? day_names[static_cast<std::size_t>(f.weekday)].substr(0, 3)
                               : day_names[static_cast<std::size_t>(f.weekday)];
            else
                text += n == 2 ? two_digits(f.date.day) : std::to_string(f.date.day);
            at += n;
        } else if (c == 'h') {
            const std::size_t n = run(at, c);
            // A duration's hours go on past a day (its code counts them from a day on: the
            // text of a negative one is rounded into the next).
            std::int64_t hour = kind == ColumnKind::time ? hours : hours % 24;
            if (twelve_hours)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            text += n == 2 ? two_digits(hour) : std::to_string(hour);
            after_hours = true;
            at += n;
        } else if (c == 's') {
            const std::size_t n = run(at, c);
            text += two_digits(seconds % 60);
            at += n;
            if (at < code.size() && code[at] == '.') {
                const std::size_t digits = std::min<std::size_t>(run(at + 1, '0'), 3);
                const std::string thousandths = std::to_string(1000 + f.milliseconds % 1000).substr(1);
                text += "." + thousandths.substr(0, digits);
                at += 1 + run(at + 1, '0');
            }
        } else {
            text += c;
            ++at;
        }
    }
    return text;
}

} // namespace

} // namespace display_formats
