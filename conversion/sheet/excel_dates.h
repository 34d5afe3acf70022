// SAS dates, date-times and times as a workbook shows them: serial numbers of the 1900
// date system where the workbook can hold the value, ISO 8601 text where it cannot.
#pragma once

#include "conversion/core/data_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace excel_dates {

/// A day of the calendar; the year may lie outside 1..9999.
struct CivilDate
{
    std::int64_t year;
    int month; ///< 1..12
    int day;   ///< 1..31
    friend bool operator==(const CivilDate &, const CivilDate &) = default;
};

/// The calendar day of SAS day number `day` (0 is 1960-01-01). SAS's calendar is the
/// Gregorian one except that years divisible by 4000 have no 29 February, so its
/// 31DEC9999 is day 2936547.
CivilDate civil_from_sas_day(std::int64_t day);

/// The SAS day number of `date`: the inverse of civil_from_sas_day.
std::int64_t sas_day_from_civil(const CivilDate &date);

/// How one value of a date, date-time or time column is written.
struct SheetValue
{
    enum class Form {
        date,        ///< `number` is a serial, shown as yyyy-mm-dd
        date_time,   ///< `number` is a serial, shown as yyyy-mm-dd hh:mm:ss
        time_of_day, ///< `number` is a fraction of a day, shown as hh:mm:ss
        duration,    ///< `number` counts days (24 hours or more), shown as [h]:mm:ss
        text,        ///< outside what the workbook can show: `text()` holds ISO 8601
        number,      ///< beyond any calendar: `number` is the stored value itself
    };
    SheetValue(Form form, double number = 0) : form(form), number(number) {}

    Form form;
    double number;
    char text_buffer[48]; // left unfilled unless the form is text: this runs once per cell
    std::size_t text_size = 0;

    std::string_view text() const { return {text_buffer, text_size}; }
};

/// The workbook form of the finite `value` of a column of kind date, date_time, time or clock.
/// Dates and date-times from 1900-01-01 to 9999-12-31 become serials (fractions of a day
/// kept); earlier and later ones become "1850-03-01" or "1850-03-01 10:10:10" text. Times
/// from 0 up to the last day the workbook holds become fractions of a day; negative ones
/// become text such as "-1:30:00". Clock values become the time of day they hold
/// (seconds modulo a day), as SAS's TOD format shows them.
SheetValue sheet_value(ColumnKind kind, double value);

} // namespace excel_dates
