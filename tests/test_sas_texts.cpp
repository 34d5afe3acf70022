// The text written for a date or time that a workbook cannot hold as a number, under
// --display sas: SAS's own text under the column's format, as SAS's renderings in
// ../shared/corpus/parso/dates/tsv and SAS's documentation give it; and the number format
// codes that a file's widths make, which a spreadsheet must take.

#include "conversion/sheet/display_formats.h"

#include <QTest>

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
        QTest::newRow("DATE.") << DisplayFormat{"DATE"} << date << first_1582 << "01JAN82";
        QTest::newRow("DATE5.") << DisplayFormat{"DATE", 5} << date << first_1582 << "01JAN";
        QTest::newRow("DATE9.") << DisplayFormat{"DATE", 9} << date << first_1582 << "01JAN1582";
        QTest::newRow("DATE11.") << DisplayFormat{"DATE", 11} << date << first_1582 << "01-JAN-1582";
        QTest::newRow("MMDDYY10.") << DisplayFormat{"MMDDYY", 10} << date << first_1582 << "01/01/1582";
        QTest::newRow("DDMMYYP10.") << DisplayFormat{"DDMMYYP", 10} << date << first_1582 << "01.01.1582";
        QTest::newRow("YYMMDDN8.") << DisplayFormat{"YYMMDDN", 8} << date << first_1582 << "15820101";
        QTest::newRow("MONYY7.") << DisplayFormat{"MONYY", 7} << date << first_1582 << "JAN1582";
        QTest::newRow("WEEKDATE29.") << DisplayFormat{"WEEKDATE", 29} << date << first_1582 << "Friday, January 1, 1582";
        QTest::newRow("WORDDATX18.") << DisplayFormat{"WORDDATX", 18} << date << first_1582 << "1 January 1582";
        QTest::newRow("DATETIME20.") << DisplayFormat{"DATETIME", 20} << date_time << first_1582 * day + 45296
                                     << "01JAN1582:12:34:56";
        QTest::newRow("DATETIME22.2, rounded") << DisplayFormat{"DATETIME", 22, 2} << date_time
                                               << first_1582 * day + 45296.257 << "01JAN1582:12:34:56.26";
        QTest::newRow("DATETIME16., not into the next day")
            << DisplayFormat{"DATETIME"} << date_time << first_1582 * day + day - 0.001 << "01JAN82:23:59:59";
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
