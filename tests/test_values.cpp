// The value rules in isolation: display formats to kinds, SAS day counts to calendar days
// and workbook serials, and text made safe for the sheet's XML.

#include "conversion/core/utf8.h"
#include "conversion/read/formats/sas_formats.h"
#include "conversion/sheet/display_formats.h"
#include "conversion/sheet/excel_dates.h"
#include "conversion/sheet/xml_text.h"

#include <QSet>
#include <QTest>

// Registering both enums as metatypes lets QTest::addColumn and QFETCH carry them as row data;
// without it the data columns below would not compile.
Q_DECLARE_METATYPE(ColumnKind)
Q_DECLARE_METATYPE(excel_dates::SheetValue::Form)

using Form = excel_dates::SheetValue::Form;

// Each slot ending in _data fills a table of named rows, and QTest runs the slot of the same name
// without the suffix once per row, with QFETCH reading that row's values by column name.
class TestValues : public QObject
{
    Q_OBJECT

private slots:
    void format_kinds_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<ColumnKind>("kind");
        // Each format string is both the row's name and its value, so a failure names the format
        // that was misread.
        const auto rows = [](ColumnKind kind, std::initializer_list<const char *> formats) {
            for (const char *f : formats)
                QTest::newRow(f) << QString::fromLatin1(f) << kind;
        };
        // The rows show that case does not matter ("date9"), that a width or width.decimals ending
        // is dropped ("DATE9.", "datetime22.3"), and that a family's separator letter still counts
        // ("DDMMYYB", "YYQRS8.").
        rows(ColumnKind::date,
             {"DATE", "DATE9.", "date9", "DATE11.", "DAY2.", "DDMMYY10.", "DDMMYYB", "DDMMYYC10.", "DDMMYYD", "DDMMYYN8.",
              "DDMMYYP", "DDMMYYS10.", "MMDDYY10.", "MMDDYYS", "YYMMDD10", "YYMMDDN8.", "YYMM7.", "YYMMC", "MMYY",
              "MMYYS7.", "MONYY7.", "YYMON", "MONNAME", "MONTH", "YEAR4.", "QTR", "QTRR", "WEEKDATE29.", "WEEKDATX",
              "WEEKDAY", "DOWNAME", "WORDDATE18.", "WORDDATX", "JULDAY", "JULIAN7.", "YYQ6.", "YYQC", "YYQR", "YYQRS8.",
              "E8601DA", "E8601DA10.", "B8601DA", "NLDATE20.", "NLDATEMN", "NLDATEW"});
        rows(ColumnKind::date_time,
             {"DATETIME", "DATETIME20.", "datetime22.3", "DATEAMPM", "DTDATE9.", "DTMONYY", "DTWKDATX", "DTYEAR",
              "DTYYQC", "E8601DT19.", "E8601DX", "E8601DZ", "E8601DN", "B8601DT", "B8601DX", "B8601DZ", "B8601DN",
              "MDYAMPM", "NLDATM", "NLDATMAP", "NLDATMTM"});
        rows(ColumnKind::time,
             {"TIME", "TIME8.", "TIME20.3", "time5", "HHMM", "HHMM5.2", "HOUR", "MMSS",
              "E8601TM", "E8601TX", "E8601TZ", "B8601TM", "B8601TX", "B8601TZ", "NLTIME", "NLTIMAP"});
        rows(ColumnKind::clock, {"TOD", "TOD8.", "tod11.2", "TIMEAMPM", "TIMEAMPM11."});
        // Names that only contain or begin like a date format ("DATEX", "XDATE", "TIMES", "DT"),
        // character formats ("$DATE") and unknown names all fall to number, so the kind depends on
        // the whole family name rather than a prefix or substring.
        rows(ColumnKind::number,
             {"", "BEST12", "BEST12.", "8.2", "COMMA10.2", "DOLLAR8.", "F8.", "PERCENT", "Z5.", "E8601", "DATEX",
              "XDATE", "TIMES", "DT", "$CHAR10.", "$DATE"});
    }

    void format_kinds()
    {
        QFETCH(QString, format);
        QFETCH(ColumnKind, kind);
        // The QString is converted back to a std::string because column_kind_for_format takes the
        // standard type.
        QCOMPARE(column_kind_for_format(format.toStdString()), kind);
    }

    // Every name the table of SAS's formats knows is one that SAS documents: the dictionary of
    // formats of SAS 9.4's Formats and Informats reference, its national language formats and
    // those its operating environments' guides name; a family by its name (DDMMYYxw. as
    // DDMMYY). Each look the sheet knows is in the table.
    void sas_formats_are_documented()
    {
        static const QSet<QString> documented{
            // Character
            "$", "$ASCII", "$BASE64X", "$BIDI", "$BINARY", "$CHAR", "$EBCDIC", "$HEX", "$KANJI", "$KANJIX", "$LOGVS",
            "$LOGVSR", "$MSGCASE", "$N8601B", "$N8601BA", "$N8601E", "$N8601EA", "$N8601EH", "$N8601EX", "$N8601H",
            "$N8601X", "$OCTAL", "$QUOTE", "$REVERJ", "$REVERS", "$UCS2B", "$UCS2L", "$UPCASE", "$UTF8X", "$VARYING",
            "$VSLOG", "$VSLOGR", "$XPORTCH",
            // Dates, date-times and times, ISO 8601 among them
            "B8601DA", "B8601DN", "B8601DT", "B8601DX", "B8601DZ", "B8601LX", "B8601LZ", "B8601TM", "B8601TX", "B8601TZ",
            "DATE", "DATEAMPM", "DATETIME", "DAY", "DDMMYY", "DOWNAME", "DTDATE", "DTMONYY", "DTWKDATX", "DTYEAR",
            "DTYYQC", "E8601DA", "E8601DN", "E8601DT", "E8601DX", "E8601DZ", "E8601LX", "E8601LZ", "E8601TM",
            "E8601TX", "E8601TZ", "HDATE", "HEBDATE", "HHMM", "HOUR", "IS8601DA", "IS8601DN", "IS8601DT", "IS8601DZ",
            "IS8601LZ", "IS8601TM", "IS8601TZ", "JULDAY", "JULIAN", "MDYAMPM", "MINGUO", "MMDDYY", "MMSS", "MMYY",
            "MONNAME", "MONTH", "MONYY", "NENGO", "PDJULG", "PDJULI", "QTR", "QTRR", "TIME", "TIMEAMPM", "TOD",
            "WEEKDATE", "WEEKDATX", "WEEKDAY", "WEEKU", "WEEKV", "WEEKW", "WORDDATE", "WORDDATX", "YEAR", "YYMM",
            "YYMMDD", "YYMON", "YYQ", "YYQR", "YYQZ", "YYWEEKU", "YYWEEKV", "YYWEEKW",
            // National language
            "EURDFDD", "EURDFDE", "EURDFDN", "EURDFDT", "EURDFDWN", "EURDFMN", "EURDFMY", "EURDFWDX", "EURDFWKX",
            "EURFR", "EURO", "EURTO", "EUROX", "NLBEST", "NLDATE", "NLDATEMN", "NLDATEW", "NLDATEWN", "NLDATM", "NLDATMAP",
            "NLDATMTM", "NLDATMW", "NLMNI", "NLMNL", "NLMNY", "NLMNYI", "NLNUM", "NLNUMI", "NLPCT", "NLPCTI", "NLPVALUE", "NLSTRMON",
            "NLSTRQTR", "NLSTRWK", "NLTIMAP", "NLTIME", "YEN",
            // Numbers
            "", "BEST", "BESTD", "BESTX", "BINARY", "COMMA", "COMMAX", "D", "DOLLAR", "DOLLARX", "E", "F", "FLOAT",
            "FRACT", "HEX", "IB", "IBR", "IEEE", "IEEER", "NEGPAREN", "NUMX", "OCTAL", "ODDSR", "PD", "PERCENT",
            "PERCENTN", "PIB", "PIBR", "PK", "PVALUE", "RB", "RMFDUR", "RMFSTAMP", "ROMAN", "S370FF", "S370FIB",
            "S370FPD", "S370FRB", "SIZEK", "SIZEKB", "SIZEKMG", "SSN", "TRAILSGN", "VAXRB", "WORDF", "WORDS", "Z", "ZD",
        };
        // Names seen so far in the table, so that a second entry with the same name fails with its
        // own message.
        QSet<QString> known;
        for (const sas_formats::SasFormat &format : sas_formats::all()) {
            const QString name = QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
            QVERIFY2(documented.contains(name), qPrintable(name + " is not a format SAS documents"));
            QVERIFY2(!known.contains(name), qPrintable(name + " is in the table twice"));
            known.insert(name);
            // find must return the address of this very entry, so no earlier entry answers for its
            // name and the lookup does not hand back a copy.
            QCOMPARE(sas_formats::find(format.name), &format);
        }
        // Every format the sheet shows must be found in the table; the failure message is the name
        // that was missing.
        for (const std::string_view name : display_formats::formats_shown())
            QVERIFY2(sas_formats::find(name), qPrintable(QString::fromLatin1(name.data(), qsizetype(name.size()))));
        // A family takes a separator letter, or any ending for the national language ones.
        QCOMPARE(sas_formats::find("YYMMDDN")->name, "YYMMDD");
        QCOMPARE(sas_formats::find("YYQRS")->name, "YYQR");
        QCOMPARE(sas_formats::find("NLDATEYM")->name, "NLDATE");
        QCOMPARE(sas_formats::find("NLMNIUSD")->name, "NLMNI");
        // X is not a separator letter, a second letter is one too many, and DATE is not a family,
        // so these three lookups find nothing.
        QCOMPARE(sas_formats::find("YYMMDDX"), nullptr);
        QCOMPARE(sas_formats::find("YYMMDDNN"), nullptr);
        QCOMPARE(sas_formats::find("DATEX"), nullptr);
    }

    // SAS's calendar skips 29 February of 4000 and 8000; its 31DEC9999 is day 2936547.
    void sas_calendar_data()
    {
        QTest::addColumn<qint64>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("mday");
        // SAS counts days from 1960-01-01 as day 0, with earlier dates negative.
        QTest::newRow("epoch") << qint64(0) << 1960 << 1 << 1;
        QTest::newRow("day before epoch") << qint64(-1) << 1959 << 12 << 31;
        // 1900 to 1960 is 60 years of 365 days plus 14 leap days (1904 to 1956), so 1900-01-01 is
        // day -21914.
        QTest::newRow("1900-01-01") << qint64(-21914) << 1900 << 1 << 1;
        QTest::newRow("1582-10-15") << qint64(-137774) << 1582 << 10 << 15;
        QTest::newRow("2000-02-29") << qint64(14669) << 2000 << 2 << 29;
        QTest::newRow("31DEC9999") << qint64(2936547) << 9999 << 12 << 31;
        QTest::newRow("4000-02-28") << qint64(745153) << 4000 << 2 << 28;
        // Days 745153 and 745154 are consecutive, so 28 February 4000 is followed directly by 1
        // March.
        QTest::newRow("4000-03-01 follows 28 February") << qint64(745154) << 4000 << 3 << 1;
        QTest::newRow("8000-03-01") << qint64(2206123) << 8000 << 3 << 1;
    }

    void sas_calendar()
    {
        QFETCH(qint64, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, mday);
        const excel_dates::CivilDate expected{year, month, mday};
        // Both directions are checked, so a pair of inverse functions that agree with each other
        // but are shifted would still fail.
        QCOMPARE(excel_dates::civil_from_sas_day(day), expected);
        QCOMPARE(excel_dates::sas_day_from_civil(expected), day);
    }

    // Every day from before 1900 to after 9999: the calendar round-trips, and a date's serial
    // is its distance from 1899-12-30 in the workbook's calendar (one day less before March
    // 1900, where the workbook counts a 29 February that never was).
    void sas_calendar_round_trip()
    {
        // The serial stays 0 until the first day inside the workbook's range, 1900-01-01, which
        // sets it to 1; each later day adds one.
        std::int64_t expected_serial = 0;
        // The loop runs about 3.8 million days, from far before 1900 to past day 2936547
        // (31DEC9999), so both edges of the workbook's range are crossed.
        for (qint64 day = -800000; day <= 3000000; ++day) {
            const excel_dates::CivilDate date = excel_dates::civil_from_sas_day(day);
            QCOMPARE(excel_dates::sas_day_from_civil(date), day);
            // Only positive multiples of 4000 are checked here, which leaves out year 0 and the
            // years before it.
            if (date.year > 0 && date.year % 4000 == 0)
                QVERIFY2(!(date.month == 2 && date.day == 29), "a 29 February in a year SAS skips");
            const excel_dates::SheetValue shown = excel_dates::sheet_value(ColumnKind::date, double(day));
            const bool in_workbook = date.year >= 1900 && date.year <= 9999;
            // Dates outside 1900 to 9999 must come back as text, and the serial check is skipped
            // for them.
            QCOMPARE(shown.form, in_workbook ? Form::date : Form::text);
            if (!in_workbook)
                continue;
            // The workbook's calendar has 29 February in 4000 and 8000, and in 1900.
            expected_serial += expected_serial == 0 ? 1 : 1 + (date.month == 3 && date.day == 1 && date.year % 4000 == 0)
                                                                 + (date.year == 1900 && date.month == 3 && date.day == 1);
            QCOMPARE(shown.number, double(expected_serial));
        }
    }

    void sheet_values_data()
    {
        QTest::addColumn<ColumnKind>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<Form>("form");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        // Date-times and times are in seconds, so dividing by this turns them into the workbook's
        // fractions of a day.
        const double day = 86400;
        // Serials: 1 is 1900-01-01, 59 is 1900-02-28, 61 is 1900-03-01 (60 is Excel's 29 February).
        QTest::newRow("date 1960-01-01") << ColumnKind::date << 0.0 << Form::date << 21916.0 << "";
        QTest::newRow("date 1900-01-01") << ColumnKind::date << -21914.0 << Form::date << 1.0 << "";
        QTest::newRow("date 1900-02-28") << ColumnKind::date << -21856.0 << Form::date << 59.0 << "";
        QTest::newRow("date 1900-03-01") << ColumnKind::date << -21855.0 << Form::date << 61.0 << "";
        QTest::newRow("date 31DEC9999") << ColumnKind::date << 2936547.0 << Form::date << 2958465.0 << "";
        QTest::newRow("date fraction kept") << ColumnKind::date << 0.25 << Form::date << 21916.25 << "";
        QTest::newRow("date 1899-12-31") << ColumnKind::date << -21915.0 << Form::text << 0.0 << "1899-12-31";
        QTest::newRow("date 1850-03-01") << ColumnKind::date << -40117.0 << Form::text << 0.0 << "1850-03-01";
        // A five-digit year is written with a leading plus sign.
        QTest::newRow("date 10000-01-01") << ColumnKind::date << 2936548.0 << Form::text << 0.0 << "+10000-01-01";
        // A value too large for any calendar is kept as a plain number, unchanged.
        QTest::newRow("date beyond calendars") << ColumnKind::date << 1e300 << Form::number << 1e300 << "";
        QTest::newRow("date-time beyond calendars")
            << ColumnKind::date_time << -9.2233720368547758e18 << Form::number << -9.2233720368547758e18 << "";
        // 2936548 days times 86400 gives 253717747200 seconds, the first moment of year 10000,
        // which is shown as text with its time.
        QTest::newRow("date-time 10000-01-01") << ColumnKind::date_time << 253717747200.0 << Form::text << 0.0
                                              << "+10000-01-01 00:00:00";
        QTest::newRow("date-time epoch") << ColumnKind::date_time << 0.0 << Form::date_time << 21916.0 << "";
        // Noon on serial 1 is 1 + 43200/86400 = 1.5.
        QTest::newRow("date-time noon 1900-01-01") << ColumnKind::date_time << (-21914 * day + 43200)
                                                   << Form::date_time << 1.5 << "";
        QTest::newRow("date-time quarter second")
            << ColumnKind::date_time << 0.25 << Form::date_time << 21916.0 + 0.25 / day << "";
        QTest::newRow("date-time 31DEC9999 23:59:59")
            << ColumnKind::date_time << (2936547 * day + 86399) << Form::date_time << 2958465.0 + 86399 / day << "";
        // 36610 seconds is 10:10:10 (10*3600 + 10*60 + 10) on a day before 1900, so the value
        // becomes text.
        QTest::newRow("date-time 1850") << ColumnKind::date_time << (-40117 * day + 36610) << Form::text << 0.0
                                        << "1850-03-01 10:10:10";
        QTest::newRow("date-time 1850 fraction") << ColumnKind::date_time << (-40117 * day + 36610.5) << Form::text
                                                 << 0.0 << "1850-03-01 10:10:10.5";
        // One tenth of a microsecond before midnight is printed as that midnight, not as 23:59:59
        // on 28 February.
        QTest::newRow("date-time before midnight rounds up")
            << ColumnKind::date_time << (-40117 * day - 0.0000001) << Form::text << 0.0 << "1850-03-01 00:00:00";
        QTest::newRow("time midnight") << ColumnKind::time << 0.0 << Form::time_of_day << 0.0 << "";
        QTest::newRow("time noon") << ColumnKind::time << 43200.0 << Form::time_of_day << 0.5 << "";
        QTest::newRow("time fraction") << ColumnKind::time << 0.5 << Form::time_of_day << 0.5 / day << "";
        // A time of a full day or more becomes a duration in days rather than a time of day. For
        // example, 9876 hours / 24 = 411.5.
        QTest::newRow("time 24 hours") << ColumnKind::time << day << Form::duration << 1.0 << "";
        QTest::newRow("time 9876 hours") << ColumnKind::time << 9876 * 3600.0 << Form::duration << 411.5 << "";
        // A negative time cannot be a workbook time, so it is written as text with a sign: 5400
        // seconds becomes "-1:30:00".
        QTest::newRow("time negative") << ColumnKind::time << -5400.0 << Form::text << 0.0 << "-1:30:00";
        // A clock value keeps only the seconds within its day: 1.5e9 minus 17361*86400 leaves
        // 9600, plus the 0.25 fraction.
        QTest::newRow("clock of a date-time") << ColumnKind::clock << 1.5e9 + 0.25 << Form::time_of_day
                                              << (9600.25 / day) << "";
        QTest::newRow("clock of a long time") << ColumnKind::clock << 100000.0 << Form::time_of_day
                                              << (13600 / day) << "";
        // A negative clock value wraps forward into the day: -111101 + 2*86400 = 61699.
        QTest::newRow("clock of a negative time") << ColumnKind::clock << -111101.0 << Form::time_of_day
                                                  << (61699 / day) << "";
        QTest::newRow("time negative fraction") << ColumnKind::time << -0.05 << Form::text << 0.0 << "-0:00:00.05";
    }

    void sheet_values()
    {
        QFETCH(ColumnKind, kind);
        QFETCH(double, value);
        QFETCH(Form, form);
        QFETCH(double, number);
        QFETCH(QString, text);
        const excel_dates::SheetValue shown = excel_dates::sheet_value(kind, value);
        QCOMPARE(shown.form, form);
        // The text is compared only for text forms, and the number only for the others, so rows
        // leave the unused column empty or zero.
        if (form == Form::text)
            QCOMPARE(QString::fromUtf8(shown.text().data(), qsizetype(shown.text().size())), text);
        else
            QCOMPARE(shown.number, number);
    }

    void xml_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        // Only &, < and > are escaped; quotes are kept because the text is element content.
        QTest::newRow("markup") << QByteArray("a<b & c>d") << QByteArray("a&lt;b &amp; c&gt;d");
        QTest::newRow("quotes stay") << QByteArray("\"'") << QByteArray("\"'");
        QTest::newRow("tab and line feed stay") << QByteArray("a\tb\nc") << QByteArray("a\tb\nc");
        // A carriage return becomes _x000D_ while tab and line feed stay, and the other control
        // characters take upper-case four-digit hex escapes.
        QTest::newRow("carriage return") << QByteArray("a\r\nb") << QByteArray("a_x000D_\nb");
        QTest::newRow("controls") << QByteArray("\x01\x08\x0b\x0c\x1f", 5)
                                  << QByteArray("_x0001__x0008__x000B__x000C__x001F_");
        // Text that already looks like an escape has its underscore escaped as _x005F_, so that a
        // reader does not decode it; this holds for lower-case hex too.
        QTest::newRow("literal escape") << QByteArray("_x0041_") << QByteArray("_x005F_x0041_");
        QTest::newRow("literal escape, lower-case hex") << QByteArray("a_x00ff_b") << QByteArray("a_x005F_x00ff_b");
        // Near-misses (three hex digits, a missing underscore, or no leading _x) are left as they
        // are.
        QTest::newRow("not an escape") << QByteArray("_x004_ _x0041 x0041_ __") << QByteArray("_x004_ _x0041 x0041_ __");
        // U+FFFE and U+FFFF are written as escapes, while U+FFFD and U+FEFF pass through as UTF-8.
        QTest::newRow("U+FFFE and U+FFFF") << QByteArray("\xEF\xBF\xBE\xEF\xBF\xBF") << QByteArray("_xFFFE__xFFFF_");
        QTest::newRow("U+FFFD and U+FEFF stay") << QByteArray("\xEF\xBF\xBD\xEF\xBB\xBF")
                                               << QByteArray("\xEF\xBF\xBD\xEF\xBB\xBF");
        QTest::newRow("non-ASCII") << QByteArray("größe 数据 😀") << QByteArray("größe 数据 😀");
    }

    void xml_text()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, xml);
        std::string out;
        // append_escaped appends to out, which starts empty here, so out holds exactly the escaped
        // text.
        xml_text::append_escaped(out, std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(QByteArray::fromStdString(out), xml);
    }

    void utf8_repair_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("repaired");
        QTest::addColumn<int>("utf16");
        // The UTF-8 bytes of U+FFFD, which replaces each bad byte in the repaired text.
        const QByteArray fffd("\xEF\xBF\xBD");
        QTest::newRow("ASCII") << QByteArray("abc") << QByteArray("abc") << 3;
        // é and 数 take one UTF-16 unit each and 😀 takes a surrogate pair, giving 4.
        QTest::newRow("valid") << QByteArray("é数😀") << QByteArray("é数😀") << 4;
        // The literal is split so that the b is not read as part of the \x80 hex escape.
        QTest::newRow("lone continuation") << QByteArray("a\x80" "b") << "a" + fffd + "b" << 3;
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << "caf" + fffd << 4;
        // A sequence cut short at the end gives one replacement per byte it had: two here.
        QTest::newRow("truncated at end") << QByteArray("a\xE6\x95") << "a" + fffd + fffd << 3;
        // The overlong form, the encoded surrogate and the code point above U+10FFFF each become
        // one replacement per byte, not one per sequence.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << fffd + fffd << 2;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << fffd + fffd + fffd << 3;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << fffd + fffd + fffd + fffd << 4;
        QTest::newRow("FF byte") << QByteArray("\xFF") << fffd << 1;
    }

    void utf8_repair()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, repaired);
        QFETCH(int, utf16);
        std::string out;
        utf8::append_valid(out, std::string_view(raw.constData(), size_t(raw.size())));
        QCOMPARE(QByteArray::fromStdString(out), repaired);
        // The UTF-16 length is measured on the repaired text, where each replacement counts as one
        // unit.
        QCOMPARE(int(utf8::utf16_length(out)), utf16);
    }
};

// This makes a main that runs the tests under a QCoreApplication without a GUI. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestValues)
#include "test_values.moc"
