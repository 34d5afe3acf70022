#include "conversion/sheet/excel_dates.h"

#include <cmath>
#include <tuple>

namespace excel_dates {

namespace {

constexpr std::int64_t seconds_per_day = 86400;
// Day counts beyond this (about 27,000 years; SAS itself stops at the year 20,000) have no
// calendar form worth writing, and their microseconds would not fit in 64 bits.
constexpr double largest_day = 1e7;
// Serial of 1960-01-01. The 1900 date system counts a 29 February 1900 that never was, so
// serials before 1900-03-01 are one less than their distance from 1960 suggests.
constexpr std::int64_t serial_of_1960 = 21916;
// SAS days of 1900-03-01 and 4000-02-28: between them SAS's calendar and the workbook's agree.
constexpr std::int64_t first_common_day = -21855;
constexpr std::int64_t last_common_day = 745153;
// The last day a workbook holds: 9999-12-31.
constexpr double serial_limit = 2958466;
// Gregorian days in 4000 years, and SAS's, which skips 29 February of year 4000, 8000...
constexpr std::int64_t gregorian_4000_years = 1460970;
constexpr std::int64_t sas_4000_years = gregorian_4000_years - 1;

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian day number, 0 being 1960-01-01 (H. Hinnant's days_from_civil).
std::int64_t gregorian_days(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 3653;
}

// The inverse of gregorian_days (H. Hinnant's civil_from_days).
CivilDate gregorian_civil(std::int64_t days)
{
    const std::int64_t z = days - 3653 + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// Serial number of `date` in the 1900 date system; negative when the workbook cannot hold it.
std::int64_t serial_of(const CivilDate &date)
{
    const auto key = std::tie(date.year, date.month, date.day);
    if (key < std::make_tuple(std::int64_t{1900}, 1, 1) || key > std::make_tuple(std::int64_t{9999}, 12, 31))
        return -1;
    const std::int64_t serial = gregorian_days(date.year, date.month, date.day) + serial_of_1960;
    return key < std::make_tuple(std::int64_t{1900}, 3, 1) ? serial - 1 : serial;
}

void append_char(SheetValue &out, char c)
{
    if (out.text_size < sizeof out.text_buffer)
        out.text_buffer[out.text_size++] = c;
}

// Appends `value` in decimal, zero-padded to at least `width` digits.
void append_digits(SheetValue &out, std::uint64_t value, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < width)
        digits[n++] = '0';
    while (n > 0)
        append_char(out, digits[--n]);
}

void append_date(SheetValue &out, const CivilDate &date)
{
    // ISO 8601: four-digit years, and a sign before years beyond 0000..9999.
    if (date.year < 0)
        append_char(out, '-');
    else if (date.year > 9999)
        append_char(out, '+');
    append_digits(out, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
    append_char(out, '-');
    append_digits(out, static_cast<std::uint64_t>(date.month), 2);
    append_char(out, '-');
    append_digits(out, static_cast<std::uint64_t>(date.day), 2);
}

// h:mm:ss with up to six decimals, from a count of microseconds (not negative).
void append_clock(SheetValue &out, std::int64_t micros, bool pad_hours)
{
    const auto seconds = static_cast<std::uint64_t>(micros / 1000000);
    append_digits(out, seconds / 3600, pad_hours ? 2 : 1);
    append_char(out, ':');
    append_digits(out, seconds / 60 % 60, 2);
    append_char(out, ':');
    append_digits(out, seconds % 60, 2);
    auto fraction = static_cast<std::uint64_t>(micros % 1000000);
    if (fraction != 0) {
        int digits = 6;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        append_char(out, '.');
        append_digits(out, fraction, digits);
    }
}

SheetValue as_number(double value)
{
    return {SheetValue::Form::number, value};
}

// Serial of SAS day `day`, or -1 when the workbook cannot hold that day.
std::int64_t serial_of_sas_day(std::int64_t day)
{
    // From 1900-03-01 to 4000-02-28 both calendars count alike: the common case, quickly.
    if (day >= first_common_day && day <= last_common_day)
        return day + serial_of_1960;
    return serial_of(civil_from_sas_day(day));
}

SheetValue date_value(double value)
{
    if (std::fabs(value) > largest_day)
        return as_number(value);
    const double day = std::floor(value);
    const std::int64_t serial = serial_of_sas_day(static_cast<std::int64_t>(day));
    if (serial >= 0)
        return {SheetValue::Form::date, static_cast<double>(serial) + (value - day)};
    SheetValue out{SheetValue::Form::text};
    append_date(out, civil_from_sas_day(static_cast<std::int64_t>(day)));
    return out;
}

SheetValue date_time_value(double value)
{
    if (std::fabs(value) > largest_day * seconds_per_day)
        return as_number(value);
    const double day = std::floor(value / seconds_per_day);
    const std::int64_t serial = serial_of_sas_day(static_cast<std::int64_t>(day));
    if (serial >= 0) {
        const double seconds = value - day * seconds_per_day;
        return {SheetValue::Form::date_time, static_cast<double>(serial) + seconds / seconds_per_day};
    }
    // Round once, to the microsecond, so that the clock never shows 60 seconds.
    const auto micros = static_cast<std::int64_t>(std::llround(value * 1e6));
    constexpr std::int64_t micros_per_day = seconds_per_day * 1000000;
    const std::int64_t whole_day = floor_div(micros, micros_per_day);
    SheetValue out{SheetValue::Form::text};
    append_date(out, civil_from_sas_day(whole_day));
    append_char(out, ' ');
    append_clock(out, micros - whole_day * micros_per_day, true);
    return out;
}

SheetValue time_value(double value)
{
    const double days = value / seconds_per_day;
    if (value >= 0 && days < 1)
        return {SheetValue::Form::time_of_day, days};
    if (value >= 0 && days < serial_limit)
        return {SheetValue::Form::duration, days};
    if (std::fabs(value) > 1e12)
        return as_number(value);
    SheetValue out{SheetValue::Form::text};
    if (value < 0)
        append_char(out, '-');
    append_clock(out, std::llround(std::fabs(value) * 1e6), false);
    return out;
}

SheetValue clock_value(double value)
{
    const double seconds = value - std::floor(value / seconds_per_day) * seconds_per_day;
    // Rounding can leave a value just below a multiple of a day at a whole day.
    return {SheetValue::Form::time_of_day, seconds >= seconds_per_day ? 0.0 : seconds / seconds_per_day};
}

} // namespace

CivilDate civil_from_sas_day(std::int64_t day)
{
    // Gregorian days from 1960-01-01 to 0000-03-01; SAS day of 4000k-03-01 is this + k * 1460969.
    static const std::int64_t march_of_year_0 = gregorian_days(0, 3, 1);
    const std::int64_t skipped = day >= march_of_year_0 + sas_4000_years
                                     ? (day - march_of_year_0) / sas_4000_years
                                     : 0;
    return gregorian_civil(day + skipped);
}

std::int64_t sas_day_from_civil(const CivilDate &date)
{
    const std::int64_t skipped = date.year > 0 ? (date.year - (date.month <= 2)) / 4000 : 0;
    return gregorian_days(date.year, date.month, date.day) - skipped;
}

SheetValue sheet_value(ColumnKind kind, double value)
{
    switch (kind) {
    case ColumnKind::date:
        return date_value(value);
    case ColumnKind::date_time:
        return date_time_value(value);
    case ColumnKind::time:
        return time_value(value);
    case ColumnKind::clock:
        return clock_value(value);
    case ColumnKind::number:
    case ColumnKind::text:
        break;
    }
    return as_number(value);
}

} // namespace excel_dates
