// The text written for a date or time that a workbook cannot hold as a number, under
// --display sas: SAS's own text under the column's format (month and day names in the case the
// number format shows them, as the other cells of the column read), as SAS's renderings in
// ../shared/corpus/parso/dates/tsv and SAS's documentation give it; and the number format
// codes that a file's widths make, which a spreadsheet must take.

#include "conversion/sheet/display_formats.h"
#include "conversion/sheet/sas_text.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(ColumnKind)
Q_DECLARE_METATYPE(DisplayFormat)

class TestSasTexts : public QObject
{
    Q_OBJECT

private slots:
    void as_sas_writes_it_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<ColumnKind>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        constexpr double first_1582 = -138061; // 1582-01-01, a Friday
        constexpr double day = 86400;
        const auto date = ColumnKind::date;
        const auto date_time = ColumnKind::date_time;
        const auto time = ColumnKind::time;
        QTest::newRow("DATE.") << DisplayFormat{"DATE"} << date << first_1582 << "01Jan82";
        QTest::newRow("DATE5.") << DisplayFormat{"DATE", 5} << date << first_1582 << "01Jan";
        QTest::newRow("DATE9.") << DisplayFormat{"DATE", 9} << date << first_1582 << "01Jan1582";
        QTest::newRow("DATE11.") << DisplayFormat{"DATE", 11} << date << first_1582 << "01-Jan-1582";
        QTest::newRow("MMDDYY10.") << DisplayFormat{"MMDDYY", 10} << date << first_1582 << "01/01/1582";
        QTest::newRow("DDMMYYP10.") << DisplayFormat{"DDMMYYP", 10} << date << first_1582 << "01.01.1582";
        QTest::newRow("YYMMDDN8.") << DisplayFormat{"YYMMDDN", 8} << date << first_1582 << "15820101";
        QTest::newRow("MONYY7.") << DisplayFormat{"MONYY", 7} << date << first_1582 << "Jan1582";
        QTest::newRow("WEEKDATE29.") << DisplayFormat{"WEEKDATE", 29} << date << first_1582 << "Friday, January 1, 1582";
        QTest::newRow("WORDDATX18.") << DisplayFormat{"WORDDATX", 18} << date << first_1582 << "1 January 1582";
        QTest::newRow("DATETIME20.") << DisplayFormat{"DATETIME", 20} << date_time << first_1582 * day + 45296
                                     << "01Jan1582:12:34:56";
        QTest::newRow("DATETIME22.2, rounded") << DisplayFormat{"DATETIME", 22, 2} << date_time
                                               << first_1582 * day + 45296.257 << "01Jan1582:12:34:56.26";
        QTest::newRow("DATETIME16., not into the next day")
            << DisplayFormat{"DATETIME"} << date_time << first_1582 * day + day - 0.001 << "01Jan82:23:59:59";
        QTest::newRow("E8601DT19.") << DisplayFormat{"E8601DT", 19} << date_time << first_1582 * day + 45296
                                    << "1582-01-01T12:34:56";
        QTest::newRow("TIME8. negative") << DisplayFormat{"TIME", 8} << time << -5400.0 << "-1:30:00";
        QTest::newRow("TIME5. negative, cut") << DisplayFormat{"TIME", 5} << time << -5400.0 << "-1:30";
        QTest::newRow("TIME2. negative, cut after rounding") << DisplayFormat{"TIME", 2} << time << -9999.0 << "-2";
        QTest::newRow("TIME8. negative, wider hours") << DisplayFormat{"TIME", 8} << time << -111111.0 << "-30:51";
        QTest::newRow("TIME10.1 negative, rounded") << DisplayFormat{"TIME", 10, 1} << time << -9990.96 << "-2:46:31.0";
        QTest::newRow("MMSS8.1 negative, the point kept") << DisplayFormat{"MMSS", 8, 1} << time << -11111.11
                                                          << "-185:11.";
        QTest::newRow("small negative") << DisplayFormat{"HHMM", 5} << time << -0.4 << "-0:00";
        // parso's renderings (dates/tsv/date_format_tod.tsv): one digit for the hour at width 7.
        QTest::newRow("TOD7.") << DisplayFormat{"TOD", 7} << ColumnKind::clock << 34199.0 << "9:29:59";
        QTest::newRow("TOD8.") << DisplayFormat{"TOD", 8} << ColumnKind::clock << 34199.0 << "09:29:59";
    }

    void as_sas_writes_it()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(ColumnKind, kind);
        QFETCH(double, value);
        QFETCH(QString, text);
        const std::optional<display_formats::SheetFormat> sheet = display_formats::sheet_format(kind, format);
        QVERIFY(sheet);
        QCOMPARE(QString::fromStdString(display_formats::date_text(kind, value, *sheet)), text);
    }

    // A number column is sized to hold each value as its number format shows it: signs,
    // parentheses, separators, the currency and percent signs, PERCENT's hundredfold digits.
    void number_widths_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("PERCENT6.1") << DisplayFormat{"PERCENT", 6, 1} << 12.345 << "1234.5%";
        QTest::newRow("PERCENT6.1, negative") << DisplayFormat{"PERCENT", 6, 1} << -12.345 << "(1234.5%)";
        QTest::newRow("PERCENTN6.1, negative") << DisplayFormat{"PERCENTN", 6, 1} << -12.345 << "-1234.5%";
        QTest::newRow("COMMA6.") << DisplayFormat{"COMMA", 6} << 1234567.0 << "1,234,567";
        QTest::newRow("DOLLAR6.2, negative") << DisplayFormat{"DOLLAR", 6, 2} << -1234.5 << "-$1,234.50";
        QTest::newRow("NEGPAREN6.2") << DisplayFormat{"NEGPAREN", 6, 2} << -1234567.5 << "(1,234,567.50)";
        QTest::newRow("Z3.") << DisplayFormat{"Z", 3} << 42.0 << "042";
        QTest::newRow("E10.") << DisplayFormat{"E", 10} << 1234.5 << "1.235E+03";
    }
    void number_widths()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(double, value);
        QFETCH(QString, shown);
        const auto sheet = display_formats::sheet_format(ColumnKind::number, format);
        QVERIFY(sheet);
        const std::size_t width = display_formats::shown_number_width(value, format, *sheet);
        QVERIFY2(width >= std::size_t(shown.size()), qPrintable(QStringLiteral("%1 for %2").arg(width).arg(shown)));
    }

    // A time of 24 hours or more, or a negative one, which SAS shows as stars under E8601TM
    // and B8601TM: never a clock time of another value, but the value in elapsed hours, as
    // the cell's number format shows it (and as its text, where the cell holds one).
    void time_beyond_a_clock_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("E8601TM8., 99 hours") << DisplayFormat{"E8601TM", 8} << 359280.0 << "99:48:00";
        QTest::newRow("E8601TM8., 25 hours") << DisplayFormat{"E8601TM", 8} << 90000.0 << "25:00:00";
        QTest::newRow("E8601TM12.3, 1000 hours") << DisplayFormat{"E8601TM", 12, 3} << 3600000.5 << "1000:00:00.500";
        QTest::newRow("E8601TM8., under a day") << DisplayFormat{"E8601TM", 8} << 3600.0 << "01:00:00";
        QTest::newRow("B8601TM6., 25 hours") << DisplayFormat{"B8601TM", 6} << 90000.0 << "250000";
        QTest::newRow("B8601TM6., 1 hour") << DisplayFormat{"B8601TM", 6} << 3600.0 << "010000";
        QTest::newRow("E8601TM8., negative, whole") << DisplayFormat{"E8601TM", 8} << -1.0 << "-00:00:01";
        QTest::newRow("E8601TM8., negative, rounded to a day") << DisplayFormat{"E8601TM", 8} << -86399.9 << "-24:00:00";
        QTest::newRow("B8601TM6., negative") << DisplayFormat{"B8601TM", 6} << -90000.0 << "-250000";
    }
    void time_beyond_a_clock()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        const std::optional<display_formats::SheetFormat> sheet = display_formats::sheet_format(ColumnKind::time, format);
        QVERIFY(sheet);
        QCOMPARE(QString::fromStdString(display_formats::date_text(ColumnKind::time, value, *sheet)), text);
    }

    // PVALUEw.d as SAS documents it: w.d, but "<.0…01" with d − 1 zeros for 0 <= x < 10^-d;
    // d by default the least of 4 and w − 2.
    void pvalue_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<QString>("code");
        QTest::newRow("PVALUE6.4") << DisplayFormat{"PVALUE", 6, 4} << "[<0]0.0000;[<0.0001]\"<.0001\";0.0000";
        QTest::newRow("PVALUE6.1") << DisplayFormat{"PVALUE", 6, 1} << "[<0]0.0;[<0.1]\"<.1\";0.0";
        QTest::newRow("PVALUE.") << DisplayFormat{"PVALUE"} << "[<0]0.0000;[<0.0001]\"<.0001\";0.0000";
        QTest::newRow("PVALUE3.") << DisplayFormat{"PVALUE", 3} << "[<0]0.0;[<0.1]\"<.1\";0.0";
        QTest::newRow("PVALUE5.") << DisplayFormat{"PVALUE", 5} << "[<0]0.000;[<0.001]\"<.001\";0.000";
    }
    void pvalue()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(QString, code);
        const auto sheet = display_formats::sheet_format(ColumnKind::number, format);
        QVERIFY(sheet);
        QCOMPARE(QString::fromStdString(sheet->code), code);
    }

    // Every width and decimals a file may state: values below 10^-d, and only those, show
    // "<" and 10^-d in d decimals; the others show d decimals, negative ones in the section
    // that keeps their sign.
    void pvalue_every_width()
    {
        const QRegularExpression below(QStringLiteral("^\\[<0(\\.\\d+)\\]\"<(\\.\\d+)\"$"));
        for (int width = 1; width <= 32; ++width) {
            for (int decimals = 0; decimals <= std::min(30, width - 1); ++decimals) {
                const auto sheet = display_formats::sheet_format(ColumnKind::number, {"PVALUE", width, decimals});
                QVERIFY(sheet);
                const int d = decimals > 0 ? decimals : std::clamp(width - 2, 1, 4);
                const QStringList sections = QString::fromStdString(sheet->code).split(u';');
                QCOMPARE(sections.size(), 3);
                QCOMPARE(sections[2], QStringLiteral("0.") + QString(d, u'0'));
                QCOMPARE(sections[0], QStringLiteral("[<0]") + sections[2]);
                const QRegularExpressionMatch threshold = below.match(sections[1]);
                QVERIFY2(threshold.hasMatch(), qPrintable(sections[1]));
                QCOMPARE(threshold.captured(2), threshold.captured(1));
                QCOMPARE(threshold.captured(1).size(), d + 1);
                QCOMPARE(threshold.captured(1).toDouble(), std::pow(10.0, -d));
            }
        }
    }

    // Dates and times under codes that every reader takes for dates and times: a condition on
    // the value makes a code a number format to some (Apache POI), so a code has one only
    // where the display needs it: TIME, HHMM and MMSS, whose text narrows by the value, at
    // bounds that a duration the sheet holds as a number (below 2,958,466 days) can reach;
    // a 12-hour clock on a time column, whose hours from a day on are elapsed ones.
    void conditions_only_where_shown_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<ColumnKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("TIME20.3") << DisplayFormat{"TIME", 20, 3} << ColumnKind::time << "[h]:mm:ss.000";
        QTest::newRow("TIME14., eight digits of hours") << DisplayFormat{"TIME", 14} << ColumnKind::time << "[h]:mm:ss";
        QTest::newRow("TIME13., eight digits narrow") << DisplayFormat{"TIME", 13} << ColumnKind::time << "[<416666.6667][h]:mm:ss;[h]:mm";
        QTest::newRow("TIME8., by the hours' digits")
            << DisplayFormat{"TIME", 8} << ColumnKind::time << "[<4.166666667][h]:mm:ss;[<4166.666667][h]:mm;[h]";
        QTest::newRow("TIME14.3")
            << DisplayFormat{"TIME", 14, 3} << ColumnKind::time << "[<416.6666667][h]:mm:ss.000;[<4166.666667][h]:mm:ss.00;[h]:mm:ss.0";
        QTest::newRow("HHMM12.") << DisplayFormat{"HHMM", 12} << ColumnKind::time << "[h]:mm";
        QTest::newRow("MMSS16.") << DisplayFormat{"MMSS", 16} << ColumnKind::time << "[m]:ss";
        QTest::newRow("TOD8., a time column") << DisplayFormat{"TOD", 8} << ColumnKind::time << "[hh]:mm:ss";
        QTest::newRow("TOD8., a date-time column") << DisplayFormat{"TOD", 8} << ColumnKind::date_time << "hh:mm:ss";
        QTest::newRow("TOD4., one-digit hours") << DisplayFormat{"TOD", 4} << ColumnKind::time << "[h]:mm";
        QTest::newRow("E8601TM12.3") << DisplayFormat{"E8601TM", 12, 3} << ColumnKind::time << "[hh]:mm:ss.000";
        QTest::newRow("B8601TM6.") << DisplayFormat{"B8601TM", 6} << ColumnKind::time << "[hh]mmss";
        QTest::newRow("TIMEAMPM11., a time column")
            << DisplayFormat{"TIMEAMPM", 11} << ColumnKind::time << "[<1]hh:mm:ss AM/PM;[h]:mm:ss AM/PM";
    }
    void conditions_only_where_shown()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(ColumnKind, kind);
        QFETCH(QString, code);
        const auto sheet = display_formats::sheet_format(kind, format);
        QVERIFY(sheet);
        QCOMPARE(QString::fromStdString(sheet->code), code);
    }

    // Every date and time format at every width and decimals: each condition's bound is one
    // that a value held as a number can reach, and only TIME, HHMM, MMSS and AM/PM codes
    // have one.
    void conditions_within_reach()
    {
        const QRegularExpression condition(QStringLiteral("\\[<([0-9.e+]+)\\]"));
        for (const std::string_view name : display_formats::formats_shown()) {
            for (const ColumnKind kind : {ColumnKind::date, ColumnKind::date_time, ColumnKind::time}) {
                for (int width = 1; width <= 40; ++width) {
                    for (int decimals = 0; decimals <= 6; ++decimals) {
                        const auto sheet = display_formats::sheet_format(kind, {std::string(name), width, decimals});
                        if (!sheet)
                            continue;
                        const QString code = QString::fromStdString(sheet->code);
                        const bool narrows = name == "TIME" || name == "HHMM" || name == "MMSS" || code.contains("AM/PM");
                        for (QRegularExpressionMatchIterator at = condition.globalMatch(code); at.hasNext();) {
                            const double bound = at.next().captured(1).toDouble();
                            QVERIFY2(narrows && bound < 2958466, qPrintable(QString::fromStdString(std::string(name)) + ": " + code));
                        }
                    }
                }
            }
        }
    }

    // A width or decimals beyond any SAS allows, as a damaged or foreign file may state them,
    // never make a code longer than a spreadsheet takes: the column keeps the plain look.
    void codes_a_spreadsheet_takes_data()
    {
        QTest::addColumn<DisplayFormat>("format");
        QTest::addColumn<ColumnKind>("kind");
        QTest::newRow("Z65535.") << DisplayFormat{"Z", 65535} << ColumnKind::number;
        QTest::newRow("COMMA600.300") << DisplayFormat{"COMMA", 600, 300} << ColumnKind::number;
        QTest::newRow("300.250") << DisplayFormat{"", 300, 250} << ColumnKind::number;
        QTest::newRow("PERCENT999.99") << DisplayFormat{"PERCENT", 999, 99} << ColumnKind::number;
        QTest::newRow("TIME9999.99") << DisplayFormat{"TIME", 9999, 99} << ColumnKind::time;
        QTest::newRow("DATETIME9999.99") << DisplayFormat{"DATETIME", 9999, 99} << ColumnKind::date_time;
    }
    void codes_a_spreadsheet_takes()
    {
        QFETCH(DisplayFormat, format);
        QFETCH(ColumnKind, kind);
        const auto sheet = display_formats::sheet_format(kind, format);
        if (sheet)
            QVERIFY2(sheet->code.size() <= 255, sheet->code.c_str());
    }
};

QTEST_GUILESS_MAIN(TestSasTexts)
#include "test_sas_texts.moc"
