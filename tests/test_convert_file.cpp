// One SAS file into one workbook, end to end: fixtures written by ReadStat in both formats,
// workbooks read back by an independent reader (openpyxl) to check what a user sees.

#include "conversion/batch/convert_file.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "conversion/sheet/sheet_writer.h"
#include "conversion/sheet/xlsx_writer.h"
#include "support/files.h"
#include "support/format_entries.h"
#include "support/sas_fixture.h"
#include "support/scoped_mount.h"
#include "support/workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/stat.h>

using fixture::Missing;
using fixture::Value;

Q_DECLARE_METATYPE(fixture::Format)
Q_DECLARE_METATYPE(HeaderRows)
Q_DECLARE_METATYPE(WorkbookOptions)
Q_DECLARE_METATYPE(QList<fixture::Variable>)

namespace {

QString suffix(fixture::Format format)
{
    return format == fixture::Format::sas7bdat ? QStringLiteral(".sas7bdat") : QStringLiteral(".xpt");
}

void add_format_rows()
{
    QTest::addColumn<fixture::Format>("format");
    QTest::newRow("sas7bdat") << fixture::Format::sas7bdat;
    QTest::newRow("xpt") << fixture::Format::xport;
}

// The message of the ConversionError that `action` throws, or "" when it throws none.
template <typename Action>
QString failure_of(Action action)
{
    try {
        action();
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The zip entries of the file at `path`, by name: whether the local header carries the Zip64
// extra field, and the size the central directory states (its Zip64 field when the plain one
// reads 0xFFFFFFFF).
struct ZipEntry
{
    bool zip64_local = false;
    quint64 size = 0;
};

quint64 little_endian(const QByteArray &bytes, qsizetype at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The value of the Zip64 extra field's `index`-th 8-byte number within `extra`, if present.
bool zip64_field(const QByteArray &extra, int index, quint64 &value)
{
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint64 id = little_endian(extra, at, 2);
        const qsizetype length = static_cast<qsizetype>(little_endian(extra, at + 2, 2));
        if (id == 1) {
            if (4 + 8 * (index + 1) > length + 4)
                return false;
            value = little_endian(extra, at + 4 + 8 * index, 8);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

QMap<QString, ZipEntry> zip_entries(const QString &path)
{
    const QByteArray zip = files::read_all(path);
    QMap<QString, ZipEntry> entries;
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0 && at + 30 <= zip.size(); at = zip.indexOf("PK\x03\x04", at + 4)) {
        const qsizetype name_length = static_cast<qsizetype>(little_endian(zip, at + 26, 2));
        const qsizetype extra_length = static_cast<qsizetype>(little_endian(zip, at + 28, 2));
        quint64 unused = 0;
        entries[QString::fromUtf8(zip.mid(at + 30, name_length))].zip64_local
            = zip64_field(zip.mid(at + 30 + name_length, extra_length), 0, unused);
    }
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= zip.size(); at = zip.indexOf("PK\x01\x02", at + 4)) {
        const qsizetype name_length = static_cast<qsizetype>(little_endian(zip, at + 28, 2));
        const qsizetype extra_length = static_cast<qsizetype>(little_endian(zip, at + 30, 2));
        quint64 size = little_endian(zip, at + 24, 4);
        if (size == 0xFFFFFFFFu && !zip64_field(zip.mid(at + 46 + name_length, extra_length), 0, size))
            size = 0;
        entries[QString::fromUtf8(zip.mid(at + 46, name_length))].size = size;
    }
    return entries;
}

double parse_double(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    return value;
}

// Where two readings of one file differ, the first column and row that do; empty when they
// agree in every column's name, kind and formats and in every cell, to the bit.
QString first_difference(const DataTable &a, const DataTable &b)
{
    if (a.columns.size() != b.columns.size() || a.row_count() != b.row_count())
        return QStringLiteral("%1 columns and %2 rows against %3 and %4")
            .arg(a.columns.size()).arg(a.row_count()).arg(b.columns.size()).arg(b.row_count());
    for (std::size_t c = 0; c < a.columns.size(); ++c) {
        const Column &x = a.columns[c], &y = b.columns[c];
        if (x.name() != y.name() || x.kind() != y.kind() || x.format() != y.format() || x.label() != y.label()
            || !(x.display_format() == y.display_format()) || x.longest_text() != y.longest_text()
            || x.longest_text_row() != y.longest_text_row())
            return QStringLiteral("column %1 is described otherwise").arg(c);
        for (std::size_t r = 0; r < a.row_count(); ++r) {
            const bool same = x.kind() == ColumnKind::text
                                  ? x.text(r) == y.text(r)
                                  : std::bit_cast<std::uint64_t>(x.number(r)) == std::bit_cast<std::uint64_t>(y.number(r));
            if (!same)
                return QStringLiteral("column %1, row %2").arg(c).arg(r);
        }
    }
    return {};
}

// A file read in up to `parts` parts at once, and read whole, with what each reading reported.
struct ReadTwice
{
    DataTable in_parts, whole;
    ReadReport in_parts_report, whole_report;
};

ReadTwice read_in_parts_and_whole(const QString &path, SasFormat format, unsigned parts)
{
    ReadOptions in_parts, whole_only;
    in_parts.parts_threshold = 1;
    in_parts.parts = parts;
    whole_only.parts_threshold = std::numeric_limits<std::uint64_t>::max();
    ReadTwice read;
    read.in_parts = read_sas_file(path, format, in_parts, &read.in_parts_report);
    read.whole = read_sas_file(path, format, whole_only, &read.whole_report);
    return read;
}

} // namespace

using files::entries;
using files::read_all;
using files::write_all;

class TestConvertFile : public QObject
{
    Q_OBJECT

private slots:
    // Every kind of value, ordinary and special missing values, and dates at the edges of
    // what the workbook can hold.
    void value_kinds_data() { add_format_rows(); }
    void value_kinds()
    {
        QFETCH(fixture::Format, format);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("kinds") + suffix(format));
        const double day = 86400;
        const std::vector<fixture::Variable> variables = {
            fixture::numbers("ID", {1.0, 2.0, 3.0, 4.0, 5.0}),
            fixture::texts("NAME", {"Alice", "  lead", "trail   ", "", "数据 ü"}),
            fixture::numbers("VISITDT", {0.0, -21914.0, -21856.0, 2936547.0, -40117.0}, "DATE9"),
            fixture::numbers("ADTM", {1.5e9 + 0.25, -21914 * day + 43200, Missing{}, Missing{'A'}, -40117 * day + 36610},
                             "DATETIME20"),
            fixture::numbers("ATM", {0.0, 43200.0, 1.5 * day, -5400.0, Missing{'_'}}, "TIME8"),
            fixture::numbers("SCORE", {Missing{'A'}, Missing{'Z'}, Missing{'_'}, Missing{}, 7.0}, "BEST12"),
        };
        std::string error;
        QVERIFY2(fixture::write(input, format, variables, &error), error.c_str());

        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("kinds.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));

        struct Expected
        {
            const char *ref;
            const char *kind; // "" for an empty cell
            QString value;
            const char *format;
        };
        const Expected expected[] = {
            {"A1", "s", "ID", "General"}, {"B1", "s", "NAME", "General"}, {"F1", "s", "SCORE", "General"},
            {"A2", "n", "1.0", "General"}, {"A6", "n", "5.0", "General"},
            {"B2", "s", "Alice", "General"}, {"B3", "s", "  lead", "General"}, {"B4", "s", "trail", "General"},
            {"B5", "", "", ""}, {"B6", "s", "数据 ü", "General"},
            {"C2", "d", "1960-01-01T00:00:00", "yyyy-mm-dd"},
            {"C3", "d", "1900-01-01T00:00:00", "yyyy-mm-dd"},
            {"C4", "d", "1900-02-28T00:00:00", "yyyy-mm-dd"},
            {"C5", "d", "9999-12-31T00:00:00", "yyyy-mm-dd"},
            {"C6", "s", "1850-03-01", "General"},
            {"D2", "d", "2007-07-14T02:40:00.250000", "yyyy-mm-dd hh:mm:ss"},
            {"D3", "d", "1900-01-01T12:00:00", "yyyy-mm-dd hh:mm:ss"},
            {"D4", "", "", ""}, {"D5", "", "", ""},
            {"D6", "s", "1850-03-01 10:10:10", "General"},
            {"E2", "t", "00:00:00", "hh:mm:ss"}, {"E3", "t", "12:00:00", "hh:mm:ss"},
            {"E4", "n", "1.5", "[h]:mm:ss"}, {"E5", "s", "-1:30:00", "General"}, {"E6", "", "", ""},
            {"F2", "", "", ""}, {"F3", "", "", ""}, {"F4", "", "", ""}, {"F5", "", "", ""},
            {"F6", "n", "7.0", "General"},
        };
        for (const Expected &e : expected) {
            const workbook::Cell cell = book.at(QString::fromLatin1(e.ref));
            const QByteArray where = QByteArray("cell ") + e.ref;
            QVERIFY2(cell.kind == QLatin1String(e.kind), where + " kind " + cell.kind.toUtf8());
            QVERIFY2(cell.value == e.value, where + " value " + cell.value.toUtf8());
            if (*e.kind)
                QVERIFY2(cell.format == QLatin1String(e.format), where + " format " + cell.format.toUtf8());
        }
        QVERIFY(book.at(QStringLiteral("A1")).bold);
        QVERIFY(!book.at(QStringLiteral("A2")).bold);
        QCOMPARE(book.last_row(), 6);
    }

    // Numbers arrive bit for bit: the workbook holds exactly the double the reader produced,
    // and for SAS7BDAT (which stores IEEE doubles) exactly the double that was written.
    void exact_numbers_data() { add_format_rows(); }
    void exact_numbers()
    {
        QFETCH(fixture::Format, format);
        const bool ieee = format == fixture::Format::sas7bdat;
        // Whole numbers near and far beyond what an int holds, and 100,000 where the short road
        // for whole numbers ends (fuzzing found 8.24765e+31 overflowing it once).
        std::vector<Value> values = {0.1 + 0.2, 1.0 / 3, 0.1, 123456789012345678.0, 1e21, 1e-7, -2.5, 0.0,
                                     4503599627370497.0, 5e-78, 1e74, 8.24765e+31, 99999.0, 100000.0,
                                     -99999.0, 2147483648.0};
        if (ieee) // beyond what XPORT's IBM floats hold
            for (double v : {DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 1e-300, 9007199254740993.0})
                values.emplace_back(v);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("numbers") + suffix(format));
        std::string error;
        QVERIFY2(fixture::write(input, format, {fixture::numbers("X", values)}, &error), error.c_str());

        const DataTable table = read_sas_file(input, format == fixture::Format::sas7bdat ? SasFormat::sas7bdat
                                                                                           : SasFormat::xport);
        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("numbers.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const workbook::Cell cell = book.at(workbook::ref(int(i) + 2, 1));
            const double read_back = parse_double(cell.value);
            const double in_table = table.columns[0].number(i);
            QVERIFY2(cell.kind == QLatin1String("n"), qPrintable(QStringLiteral("row %1: %2 %3").arg(i).arg(cell.kind, cell.value)));
            QVERIFY2(std::bit_cast<quint64>(read_back) == std::bit_cast<quint64>(in_table),
                     qPrintable(QStringLiteral("row %1: %2 read back as %3").arg(i).arg(in_table, 0, 'g', 17).arg(cell.value)));
            if (ieee)
                QCOMPARE(std::bit_cast<quint64>(in_table), std::bit_cast<quint64>(std::get<double>(values[i])));
        }
    }

    // Negative zero keeps its sign in the sheet: openpyxl reads "-0" as 0, so the XML itself
    // is checked, cell by cell.
    void negative_zero()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("zeros.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat, {fixture::numbers("X", {-0.0, 0.0, -0.0})}));
        QVERIFY(std::signbit(read_sas_file(input, SasFormat::sas7bdat).columns[0].number(0)));
        convert_file(input, dir.path());
        const QString sheet = QString::fromUtf8(workbook::part(dir.filePath(QStringLiteral("zeros.xlsx")),
                                                               QStringLiteral("xl/worksheets/sheet1.xml")));
        QStringList values;
        const QRegularExpression cell(QStringLiteral("<c r=\"A[2-9]\"[^>]*><v>([^<]*)</v></c>"));
        for (const QRegularExpressionMatch &match : cell.globalMatch(sheet))
            values << match.captured(1);
        QCOMPARE(values, (QStringList{"-0", "0", "-0"}));
    }

    // Values that are not finite: SAS never stores one, other writers of SAS7BDAT can.
    void infinities()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("inf.sas7bdat"));
        const double inf = std::numeric_limits<double>::infinity();
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat,
                               {fixture::numbers("X", {inf, -inf, 1.0}),
                                fixture::numbers("D", {inf, -inf, 0.0}, "DATE9")}));
        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("inf.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.at(QStringLiteral("A2")).value, QStringLiteral("inf"));
        QCOMPARE(book.at(QStringLiteral("A3")).value, QStringLiteral("-inf"));
        QCOMPARE(book.at(QStringLiteral("B2")).value, QStringLiteral("inf"));
        QCOMPARE(book.at(QStringLiteral("B3")).value, QStringLiteral("-inf"));
        QCOMPARE(book.at(QStringLiteral("B4")).kind, QStringLiteral("d"));
    }

    // Text reads back as written: markup, controls, escapes that look like Excel's own,
    // characters outside the BMP; broken UTF-8 is repaired rather than breaking the workbook.
    void awkward_texts_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("shown"); // as the reader shows it; empty for an empty cell
        const std::pair<const char *, fixture::Format> formats[] = {{"sas7bdat", fixture::Format::sas7bdat},
                                                                    {"xpt", fixture::Format::xport}};
        for (const auto &[name, format] : formats) {
            const auto row = [&](const char *label, const QByteArray &raw, const QString &shown) {
                QTest::addRow("%s: %s", name, label) << format << raw << shown;
            };
            row("markup", "<b>&amp;\"'</b>", "<b>&amp;\"'</b>");
            row("literal escape", "_x0041_ and _x005F_", "_x0041_ and _x005F_");
            row("controls", "a\x01" "b\x1f" "c", QStringLiteral("a\u0001b\u001fc"));
            row("carriage return", "line\r\nnext", "line\r\nnext");
            row("tab inside", "a\tb", "a\tb");
            row("leading blanks kept", "   x", "   x");
            row("trailing blanks dropped", "x   ", "x");
            row("only blanks", "     ", "");
            row("astral", "😀 ok", QStringLiteral("😀 ok"));
            row("U+FFFE", "a\xEF\xBF\xBE", QStringLiteral("a\uFFFE"));
            // ReadStat's writer declares a data set UTF-8; a transport file declares nothing,
            // and text that is not UTF-8 is read as Windows-1252.
            row("invalid UTF-8", "caf\xE9!",
                format == fixture::Format::xport ? QStringLiteral("café!") : QStringLiteral("caf\uFFFD!"));
        }
    }

    void awkward_texts()
    {
        QFETCH(fixture::Format, format);
        QFETCH(QByteArray, raw);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("text") + suffix(format));
        std::string error;
        QVERIFY2(fixture::write(input, format, {fixture::texts("T", {raw.toStdString(), "end"})}, &error),
                 error.c_str());
        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("text.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        const workbook::Cell cell = book.at(QStringLiteral("A2"));
        QCOMPARE(cell.value, shown);
        QCOMPARE(cell.kind, shown.isEmpty() ? QString() : QStringLiteral("s"));
        QCOMPARE(book.at(QStringLiteral("A3")).value, QStringLiteral("end"));
    }

    void zero_records_data() { add_format_rows(); }
    void zero_records()
    {
        QFETCH(fixture::Format, format);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("empty") + suffix(format));
        QVERIFY(fixture::write(input, format,
                               {fixture::numbers("A", {}), fixture::texts("B", {}), fixture::numbers("C", {}, "DATE9")}));
        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("empty.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.cells.size(), 3);
        QCOMPARE(book.at(QStringLiteral("C1")).value, QStringLiteral("C"));
        QCOMPARE(book.dimension, QStringLiteral("A1:C1"));
    }

    // ReadStat converts a data set's creation and modification times (seconds from 1960, as
    // doubles) to time_t; 2^63 seconds after 1970 passes its range check and the conversion is
    // undefined (ReadStat built with UBSan stops there). We use neither time, so the data set
    // reads as it would with any other times.
    void header_times_beyond_range()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("times.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat, {fixture::numbers("A", {1.5, -2.0})}));
        QByteArray bytes = read_all(input);
        // The two times follow the header's first 164 bytes, or 168 when its byte 35 says so.
        const qsizetype at = 164 + (bytes.at(35) == '\x33' ? 4 : 0);
        const double beyond = 0x1p63 + 315619328.0; // 1960 to 1970 is 315,619,200 seconds
        static_assert(std::endian::native == std::endian::little); // as ReadStat's writer wrote
        for (int i = 0; i < 2; ++i)
            std::memcpy(bytes.data() + at + 8 * i, &beyond, sizeof beyond);
        QVERIFY(write_all(input, bytes));

        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("times.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.at(QStringLiteral("A2")).value, QStringLiteral("1.5"));
        QCOMPARE(book.at(QStringLiteral("A3")).value, QStringLiteral("-2.0"));
    }

    // A transport file read in parts at once reads as it would whole: every record in order,
    // blank records kept except at the very end (where the format's padding goes), and the
    // first of the longest texts found across the parts. Each part ends on a record that is not
    // blank, its share's end or a little after; where there is none near, the part runs on
    // into the next, and where no part can end, the file is read whole.
    void transport_parts_data()
    {
        QTest::addColumn<unsigned>("parts");
        QTest::addColumn<int>("blank_from"); // the first of `blank_count` blank records
        QTest::addColumn<int>("blank_count");
        QTest::addColumn<bool>("longest_also_early"); // a text as long as the longest, early on
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("longest_row");
        QTest::addColumn<QString>("part_records"); // as read, in order; empty: read whole
        // 25,001 records, the last blank: shares end after 12,500, after 8,333 and 16,667, ...
        QTest::newRow("two parts") << 2u << 0 << 0 << false << 25000 << 20000 << "12500,12500";
        QTest::newRow("three parts") << 3u << 0 << 0 << true << 25000 << 100 << "8333,8334,8333";
        QTest::newRow("eight parts") << 8u << 0 << 0 << false << 25000 << 20000 << "3125,3125,3125,3125,3125,3125,3125,3125";
        QTest::newRow("blank records across a share's end") << 2u << 12480 << 40 << true << 25000 << 100 << "12521,12479";
        QTest::newRow("blank records up to a share's end") << 3u << 8300 << 33 << false << 25000 << 20000 << "8334,8333,8333";
        QTest::newRow("no part can end near the middle") << 2u << 12000 << 1000 << true << 25000 << 100 << "";
        QTest::newRow("a part runs on over blank records") << 4u << 12000 << 1000 << false << 25000 << 20000 << "6250,12500,6250";
        QTest::newRow("blank records in a middle part") << 3u << 12000 << 1000 << false << 25000 << 20000 << "8333,8334,8333";
        QTest::newRow("blank records at the end") << 2u << 24970 << 30 << false << 24970 << 20000 << "12500,12470";
        QTest::newRow("the last share blank") << 8u << 21800 << 3200 << false << 21800 << 20000 << "3125,3125,3125,3125,3125,3125,3050";
    }

    void transport_parts()
    {
        QFETCH(unsigned, parts);
        QFETCH(int, blank_from);
        QFETCH(int, blank_count);
        QFETCH(bool, longest_also_early);
        QFETCH(int, rows);
        QFETCH(int, longest_row);
        QFETCH(QString, part_records);
        std::vector<std::string> ids, notes;
        for (int r = 0; r < 25000; ++r) {
            const bool blank = r >= blank_from && r < blank_from + blank_count;
            ids.push_back(blank ? "" : "R" + std::to_string(r));
            const bool longest = r == 20000 || (longest_also_early && r == 100);
            notes.push_back(blank ? "" : std::string(longest ? 150 : 1 + r % 140, 'a' + r % 26));
        }
        notes.push_back(std::string(200, ' ')); // declares the width: 25,001 records of 208 bytes
        ids.push_back({});
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("large.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::texts("ID", ids), fixture::texts("NOTE", notes)}));

        const ReadTwice read = read_in_parts_and_whole(input, SasFormat::xport, parts);
        const DataTable &table = read.in_parts, &whole = read.whole;
        const ReadReport &report = read.in_parts_report, &whole_report = read.whole_report;
        QCOMPARE(table.row_count(), std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            if (table.columns[0].text(r) != ids[r] || table.columns[1].text(r) != notes[r])
                QFAIL(qPrintable(QStringLiteral("record %1 reads as \"%2\"").arg(r).arg(QString::fromUtf8(table.columns[0].text(r)))));
        }
        QCOMPARE(first_difference(table, whole), QString());
        QCOMPARE(table.columns[1].longest_text(), std::size_t(150));
        QCOMPARE(table.columns[1].longest_text_row(), std::size_t(longest_row));
        QCOMPARE(report.header.lengths, whole_report.header.lengths);
        QCOMPARE(report.header.name, whole_report.header.name);
        QCOMPARE(report.header.release, whole_report.header.release);
        QStringList read_records;
        for (const std::size_t records : report.part_records)
            read_records.append(QString::number(records));
        QCOMPARE(read_records.join(','), part_records);
        QCOMPARE(whole_report.part_records.size(), std::size_t(0));
    }

    // A data set read in ranges of records on several parsers is the table read whole, where it
    // is read so; a file that ReadStat must be shown otherwise, or whose records are not all
    // plainly on data pages, is read whole.
    void sas7bdat_ranges_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("records");
        QTest::addColumn<unsigned>("parts");
        QTest::addColumn<int>("ranges");
        QTest::newRow("three ranges, records not a multiple of three") << int(fixture::Format::sas7bdat) << 20000 << 3u << 3;
        QTest::newRow("seven ranges") << int(fixture::Format::sas7bdat) << 9001 << 7u << 7;
        QTest::newRow("32-bit layout") << int(fixture::Format::sas7bdat_32bit) << 9001 << 4u << 4;
        QTest::newRow("more ranges than records") << int(fixture::Format::sas7bdat) << 2 << 8u << 2;
        QTest::newRow("one record") << int(fixture::Format::sas7bdat) << 1 << 8u << 0;
        QTest::newRow("no records") << int(fixture::Format::sas7bdat) << 0 << 8u << 0;
        QTest::newRow("compressed records") << int(fixture::Format::sas7bdat_compressed) << 9001 << 3u << 0;
    }

    void sas7bdat_ranges()
    {
        QFETCH(int, format);
        QFETCH(int, records);
        QFETCH(unsigned, parts);
        QFETCH(int, ranges);
        std::vector<std::string> ids, notes;
        std::vector<fixture::Value> values, dates;
        for (int r = 0; r < records; ++r) {
            ids.push_back(r % 11 == 0 ? "" : "R" + std::to_string(r));
            notes.push_back(std::string(r == records / 2 ? 120 : r % 90, char('a' + r % 26)));
            values.push_back(r % 13 == 0 ? fixture::Value(fixture::Missing{}) : fixture::Value(r * 0.37 - 100));
            dates.push_back(fixture::Value(double(r % 3000)));
        }
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("d.sas7bdat"));
        std::string error;
        QVERIFY2(fixture::write(input, fixture::Format(format),
                                {fixture::texts("ID", ids), fixture::texts("NOTE", notes), fixture::numbers("X", values),
                                 fixture::numbers("DAY", dates, "DATE9.")},
                                &error),
                 error.c_str());
        const ReadTwice read = read_in_parts_and_whole(input, SasFormat::sas7bdat, parts);
        const DataTable &ranged = read.in_parts, &whole = read.whole;
        const ReadReport &ranged_report = read.in_parts_report, &whole_report = read.whole_report;
        QCOMPARE(ranged_report.part_records.size(), std::size_t(ranges));
        QCOMPARE(whole_report.part_records.size(), std::size_t(0));
        QCOMPARE(whole.row_count(), std::size_t(records));
        QCOMPARE(first_difference(ranged, whole), QString());
        QCOMPARE(ranged_report.header.lengths, whole_report.header.lengths);
        QCOMPARE(ranged_report.header.name, whole_report.header.name);
        QCOMPARE(ranged_report.header.compression, whole_report.header.compression);
        QCOMPARE(ranged_report.header.release, whole_report.header.release);
    }

    // Every real file at hand reads the same in parts as whole: the same table, or the same
    // message, SAS's own data sets with their first records on a mixed page among them. Data
    // sets with deleted records, compressed records or another release's text are read whole.
    void parts_real_files_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("format_number");
        QTest::newRow("sas7bdat") << "*.sas7bdat" << int(SasFormat::sas7bdat);
        QTest::newRow("xpt") << "*.xpt" << int(SasFormat::xport);
    }

    void parts_real_files()
    {
        QFETCH(QString, pattern);
        QFETCH(int, format_number);
        const auto format = SasFormat(format_number);
        const QString shared = QStringLiteral(QUILLMONT_SHARED_DIR);
        if (!QDir(shared).exists())
            QSKIP("../shared is absent: no real files to read");
        ReadOptions in_parts, whole_only;
        in_parts.parts_threshold = 1;
        in_parts.parts = 3;
        whole_only.parts_threshold = std::numeric_limits<std::uint64_t>::max();
        int files = 0, files_in_parts = 0;
        for (const char *folder : {"corpus", "corpus-extra", "regression"}) {
            QDirIterator it(shared + "/" + folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                ReadReport report;
                DataTable parts, whole;
                const QString parts_failure = failure_of([&] { parts = read_sas_file(path, format, in_parts, &report); });
                const QString whole_failure = failure_of([&] { whole = read_sas_file(path, format, whole_only); });
                QVERIFY2(parts_failure == whole_failure, qPrintable(path));
                const QString difference = first_difference(parts, whole);
                QVERIFY2(difference.isEmpty(), qPrintable(path + ": " + difference));
                ++files;
                files_in_parts += !report.part_records.empty();
            }
        }
        qInfo("%d files, %d of them read in parts", files, files_in_parts);
        QVERIFY(files > 0);
        QVERIFY(files_in_parts > 0);
    }

    // Where reading a transport file in parts must not be tried, it is not, and the file
    // reads as it does whole: the same table, or the same message.
    void transport_parts_decline_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("parts");
        QTest::newRow("taken") << "" << 2000 << 1024 << 2;
        QTest::newRow("records below the threshold") << "" << 2000 << (1 << 20) << 0;
        QTest::newRow("damaged OBS header") << "OBS header" << 2000 << 1024 << 0;
        QTest::newRow("a record longer than half the file") << "" << 1 << 64 << 0;
    }

    void transport_parts_decline()
    {
        QFETCH(QString, damage);
        QFETCH(int, records);
        QFETCH(int, threshold);
        QFETCH(int, parts);
        std::vector<std::string> ids;
        for (int r = 0; r < records; ++r)
            ids.push_back("R" + std::to_string(r) + std::string(records == 1 ? 500 : 10, 'x'));
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("t.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::texts("ID", ids)}));
        if (damage == QLatin1String("OBS header")) {
            QByteArray bytes = read_all(input);
            const qsizetype at = bytes.lastIndexOf("HEADER RECORD*******OBS");
            QVERIFY(at > 0);
            bytes[at + 20] = 'X';
            QVERIFY(write_all(input, bytes));
        }

        ReadReport report;
        ReadOptions in_parts, whole_only;
        in_parts.parts_threshold = std::uint64_t(threshold);
        in_parts.parts = 2;
        whole_only.parts_threshold = std::numeric_limits<std::uint64_t>::max();
        QString parts_failure, whole_failure;
        DataTable read_in_parts, whole;
        parts_failure = failure_of([&] {
            read_in_parts = read_sas_file(input, SasFormat::xport, in_parts, &report);
        });
        QCOMPARE(report.part_records.size(), std::size_t(parts));
        whole_failure = failure_of([&] {
            whole = read_sas_file(input, SasFormat::xport, whole_only);
        });
        QCOMPARE(parts_failure, whole_failure);
        QCOMPARE(read_in_parts.row_count(), whole.row_count());
        for (std::size_t r = 0; r < whole.row_count(); ++r) {
            if (read_in_parts.columns[0].text(r) != whole.columns[0].text(r))
                QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(r)));
        }
        if (damage.isEmpty())
            QCOMPARE(whole.row_count(), std::size_t(records));
    }

    // The package holds the parts Excel writes for one sheet, and the sheet is laid out as
    // users expect: one sheet named Sheet1, a frozen bold header, widths, references.
    void package_layout()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("layout.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat,
                               {fixture::numbers("ID", {1.0, Missing{}}),
                                fixture::texts("COMMENT", {"a fairly long comment of forty characters", "x"}),
                                fixture::numbers("D", {0.0, 1.0}, "DATE9"),
                                fixture::texts("ARM", {"Placebo", "Placebo"})}));
        convert_file(input, dir.path());
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("layout.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.sheets, QStringList{QStringLiteral("Sheet1")});
        QStringList parts = book.parts;
        parts.sort();
        QCOMPARE(parts, (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                     "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml",
                                     "xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
        QCOMPARE(book.dimension, QStringLiteral("A1:D3"));
        QCOMPARE(book.frozen, QStringLiteral("A2"));
        QCOMPARE(book.unreferenced, 0);
        QCOMPARE(book.string_table_problem, QString());
        QVERIFY(book.at(QStringLiteral("B1")).bold && book.at(QStringLiteral("C1")).bold);
        QVERIFY(book.widths.value(QStringLiteral("B")) >= 40);
        QVERIFY(book.widths.value(QStringLiteral("C")) >= 10);
        QVERIFY(book.widths.value(QStringLiteral("A")) < book.widths.value(QStringLiteral("B")));
    }

    // A long label widens its column no further than its longest word and wraps in its cell;
    // values still widen it as they do without labels, and names do not wrap.
    void label_widths_data()
    {
        QTest::addColumn<HeaderRows>("header");
        QTest::addColumn<QList<double>>("widths"); // A, B, C
        QTest::addColumn<QStringList>("wrapped");  // the header cells whose text wraps
        QTest::newRow("names") << HeaderRows::names << QList<double>{12, 52, 3} << QStringList{};
        QTest::newRow("labels") << HeaderRows::labels << QList<double>{12, 52, 3} << QStringList{"A1", "B1", "C1"};
        // Under the names, X, without a label, leaves its label cell empty.
        QTest::newRow("both") << HeaderRows::both << QList<double>{12, 52, 3} << QStringList{"A2", "B2"};
    }

    void label_widths()
    {
        QFETCH(HeaderRows, header);
        QFETCH(QList<double>, widths);
        QFETCH(QStringList, wrapped);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("ae.sas7bdat"));
        QVERIFY(fixture::write(
            input, fixture::Format::sas7bdat,
            {fixture::labelled(fixture::texts("AESTDTC", {"2024-01-01"}), "Start Date/Time of Adverse Event Collected at the Visit"),
             fixture::labelled(fixture::texts("AETERM", {std::string(50, 'h')}), "Reported Term for the Adverse Event"),
             fixture::numbers("X", {1.0})}));
        ConvertOptions options;
        options.workbook.header = header;
        convert_file(input, dir.path(), options);
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("ae.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE((QList<double>{book.widths.value("A"), book.widths.value("B"), book.widths.value("C")}), widths);
        for (const QString cell : {"A1", "B1", "C1", "A2", "B2", "C2"})
            QCOMPARE(book.at(cell).wrapped, wrapped.contains(cell));
        QVERIFY(book.at("A1").bold && !book.at("A3").wrapped);
    }

    // Zip64, which a part of 4 GiB or more needs, tried on a small workbook by lowering the
    // size from which a part gets it: every entry carries the extension, and Python's zipfile
    // and openpyxl read the workbook as they read one without it.
    void zip64_package()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("big.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat,
                               {fixture::numbers("ID", {1.0, 2.5, Missing{}}), fixture::texts("ARM", {"Placebo", "Drug", "é"})}));
        for (const quint64 zip64_from : {quint64(0xFFFFFFFFu), quint64(0)}) {
            ConvertOptions options;
            options.workbook.zip64_from = zip64_from;
            options.workbook.piece_size = 64; // several pieces, joined, in each part
            convert_file(input, dir.path(), options);
            const QString path = dir.filePath(QStringLiteral("big.xlsx"));
            const QMap<QString, ZipEntry> entries = zip_entries(path);
            QCOMPARE(entries.size(), 9);
            for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
                QVERIFY2(entry->zip64_local == (zip64_from == 0), qPrintable(entry.key()));
            QCOMPARE(workbook::zip_problem(path), QString());
            const workbook::Contents book = workbook::read(path);
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            QCOMPARE(book.at(QStringLiteral("A3")).value, QStringLiteral("2.5"));
            QCOMPARE(book.at(QStringLiteral("B4")).value, QStringLiteral("é"));
            QCOMPARE(book.last_row(), 4);
        }
    }

    // Rows and shared strings past the first piece are made on the compressing threads, a
    // piece at a time, their texts numbered beforehand: every part comes out byte for byte as
    // when all fits one piece, for every kind of cell (texts that repeat down their column or
    // not, value labels, special missing values as letters, infinities, dates too early to be
    // serials, in the plain look and SAS's, bold headings and a filter on Contents), a row a
    // piece as well as several.
    void pieces_made_apart_data()
    {
        QTest::addColumn<bool>("sas_look");
        QTest::addColumn<std::size_t>("piece_size");
        for (const bool sas_look : {false, true}) {
            const char *look = sas_look ? "SAS look, labels, letters, contents" : "plain look";
            QTest::addRow("%s, a row a piece", look) << sas_look << std::size_t(64);
            QTest::addRow("%s, rows a piece", look) << sas_look << std::size_t(3000);
        }
    }

    void pieces_made_apart()
    {
        QFETCH(bool, sas_look);
        QFETCH(std::size_t, piece_size);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("cells.sas7bdat"));
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<std::string> ids, arms;
        std::vector<fixture::Value> codes, dates, numbers, times;
        const std::vector<std::string> arm_cycle{"Placebo", "Drug A", "Drug A", "", " <&> ", "Placebo"};
        const std::vector<fixture::Value> code_cycle{1.0, 2.0, 3.0, Missing{'A'}, Missing{}, 2.0, Missing{'_'}};
        const std::vector<fixture::Value> date_cycle{0.0, -40117.0, 2936547.0, Missing{'Z'}, 21000.5, -21914.0};
        const std::vector<fixture::Value> number_cycle{1.5, inf, -inf, 1e-300, Missing{'B'}, -0.0, 123456789.25};
        for (std::size_t row = 0; row < 700; ++row) {
            ids.push_back("S-" + std::to_string(row / 3));
            arms.push_back(arm_cycle[row % arm_cycle.size()]);
            codes.push_back(code_cycle[row % code_cycle.size()]);
            dates.push_back(date_cycle[row % date_cycle.size()]);
            numbers.push_back(number_cycle[row % number_cycle.size()]);
            times.push_back(row % 5 == 0 ? fixture::Value(-5400.0) : fixture::Value(row * 97.5));
        }
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat,
                               {fixture::texts("USUBJID", ids), fixture::labelled(fixture::texts("ARM", arms), "Arm"),
                                fixture::numbers("CODE", codes, "CODEF."), fixture::numbers("VISITDT", dates, "DATE9"),
                                fixture::numbers("AVAL", numbers, "8.2"), fixture::numbers("ATM", times, "TIME8"),
                                fixture::numbers("ADTM", dates, "DATETIME20")}));
        // Contents gives the file's times (those of its header too) beside the conversion's:
        // both conversions come a second later at least, so that none of their times falls
        // in the second of the file's and shares its text in one run and not in the other.
        const std::time_t written = std::time(nullptr);
        while (std::time(nullptr) == written)
            QTest::qWait(20);
        ConvertOptions options;
        if (sas_look) {
            options.workbook.display = DisplayLook::sas;
            options.workbook.header = HeaderRows::both;
            options.workbook.special_missing = SpecialMissing::letter;
            options.contents = true;
            FormatLibrary library;
            FormatDefinition &codes = library.formats["CODEF"];
            codes.name = "CODEF";
            for (const char *label : {"One", "Two <&>"}) {
                FormatLabel text;
                text.text = label;
                codes.labels.push_back(text);
            }
            codes.entries = {format_entries::range(1, 1, 0), format_entries::range(2, 2, 1)};
            options.read.formats.add(std::move(library));
        }
        const auto parts = [&](std::size_t size) {
            options.workbook.piece_size = size;
            convert_file(input, dir.path(), options);
            const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
            QMap<QString, QByteArray> bytes;
            for (const QString &name : zip_entries(path).keys()) {
                // The document's times and the conversion's may differ between the two.
                if (name != QLatin1String("docProps/core.xml"))
                    bytes[name] = QString::fromUtf8(workbook::part(path, name))
                                      .remove(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")))
                                      .toUtf8();
            }
            return bytes;
        };
        const QMap<QString, QByteArray> whole = parts(std::size_t(1) << 30);
        const QMap<QString, QByteArray> apart = parts(piece_size);
        QCOMPARE(apart.keys(), whole.keys());
        QVERIFY(whole.value("xl/worksheets/sheet1.xml").size() > 40 * qsizetype(piece_size));
        for (auto part = whole.cbegin(); part != whole.cend(); ++part)
            QVERIFY2(apart.value(part.key()) == part.value(), qPrintable(part.key()));
    }

    void many_texts_read_back_data()
    {
        QTest::addColumn<std::size_t>("piece_size");
        QTest::newRow("one piece") << (std::size_t(1) << 30);
        QTest::newRow("rows a piece") << std::size_t(5000);
    }

    // Every text cell reads back as its record's text, and the string table's counts hold,
    // where the indexes written into the rows' XML after it was made run to five digits: each
    // of 12,000 texts repeated in the row below, beside a column of a few that recur.
    void many_texts_read_back()
    {
        QFETCH(std::size_t, piece_size);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("texts.sas7bdat"));
        const std::vector<std::string> code_cycle{"alpha", "beta", "beta", "gamma", "alpha", "<&>"};
        std::vector<std::string> ids, codes;
        for (std::size_t row = 0; row < 24000; ++row) {
            ids.push_back("ID-" + std::to_string(row / 2));
            codes.push_back(code_cycle[row % code_cycle.size()]);
        }
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat, {fixture::texts("ID", ids), fixture::texts("CODE", codes)}));
        ConvertOptions options;
        options.workbook.piece_size = piece_size;
        convert_file(input, dir.path(), options);
        const workbook::Contents book = workbook::read(dir.filePath(QStringLiteral("texts.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QVERIFY2(book.string_table_problem.isEmpty(), qPrintable(book.string_table_problem));
        QCOMPARE(book.last_row(), 24001);
        for (std::size_t row = 0; row < ids.size(); ++row) {
            const int sheet_row = static_cast<int>(row) + 2;
            QCOMPARE(book.at(workbook::ref(sheet_row, 1)).value, QString::fromStdString(ids[row]));
            QCOMPARE(book.at(workbook::ref(sheet_row, 2)).value, QString::fromStdString(codes[row]));
        }
    }

    // The sheet's size bound, which decides Zip64, is never below the sheet's real size, for
    // the cells that take the most room: the longest numbers, in columns past ZZ; dates,
    // date-times and times with their style; texts; both header rows; special missing values
    // as letters.
    void sheet_size_bound_holds_data()
    {
        QTest::addColumn<QList<fixture::Variable>>("variables");
        QTest::addColumn<WorkbookOptions>("options");
        std::vector<fixture::Value> longest;
        for (int row = 0; row < 16; ++row)
            longest.insert(longest.end(), {-2.2250738585072014e-308, -1.7976931348623157e308,
                                           -0.00012345678901234567, Missing{'Z'}});
        QList<fixture::Variable> wide;
        for (int i = 0; i < 720; ++i)
            wide << fixture::numbers("N" + std::to_string(i), longest);
        QTest::newRow("longest numbers, columns past ZZ") << wide << WorkbookOptions{};
        WorkbookOptions both;
        both.header = HeaderRows::both;
        both.special_missing = SpecialMissing::letter;
        QTest::newRow("both headers, special missing letters") << wide << both;
        QList<fixture::Variable> kinds{
            fixture::numbers("D", {-21915.0, 2936549.0, Missing{}}, "DATE9"),
            fixture::numbers("DT", {-1.0e10, 2.5e11, 0.5}, "DATETIME20"),
            fixture::numbers("T", {-0.05, 86399.999, 1.0e9}, "TIME8"),
            fixture::labelled(fixture::texts("S", {"<&>\"'", std::string(1, '\x01'), "_x0041_"}), "A label <&>"),
        };
        QTest::newRow("dates, times, texts") << kinds << both;
    }

    void sheet_size_bound_holds()
    {
        QFETCH(QList<fixture::Variable>, variables);
        QFETCH(WorkbookOptions, options);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("bound.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat, {variables.begin(), variables.end()}));
        ConvertOptions convert;
        convert.workbook = options;
        convert_file(input, dir.path(), convert);
        const DataTable table = read_sas_file(input, SasFormat::sas7bdat);
        const quint64 size = zip_entries(dir.filePath(QStringLiteral("bound.xlsx"))).value("xl/worksheets/sheet1.xml").size;
        QVERIFY(size > 0);
        QVERIFY2(sheet_size_bound(table, options) >= size,
                 qPrintable(QStringLiteral("bound %1, sheet %2").arg(sheet_size_bound(table, options)).arg(size)));
    }

    // The workbook is named after the input's stem in the folder as given.
    void output_names_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("upper case") << "" << "DM.SAS7BDAT" << "DM.xlsx";
        QTest::newRow("dots in name") << "" << "lab.week1.sas7bdat" << "lab.week1.xlsx";
        QTest::newRow("transport, mixed case") << "" << "Visit.Xpt" << "Visit.xlsx";
        QTest::newRow("unicode folder and name") << "données/数据 ü" << "ünïcödé 数据.sas7bdat" << "ünïcödé 数据.xlsx";
        QTest::newRow("blanks") << "with blank" << " lead.sas7bdat" << " lead.xlsx";
    }

    void output_names()
    {
        QFETCH(QString, folder);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QTemporaryDir dir;
        const QString out = folder.isEmpty() ? dir.path() : dir.filePath(folder);
        QVERIFY(QDir().mkpath(out));
        const QString in_dir = dir.filePath(QStringLiteral("in ü"));
        QVERIFY(QDir().mkpath(in_dir));
        const bool xpt = input.toLower().endsWith(QLatin1String(".xpt"));
        QVERIFY(fixture::write(in_dir + u'/' + input, xpt ? fixture::Format::xport : fixture::Format::sas7bdat,
                               {fixture::numbers("X", {1.0})}));
        convert_file(in_dir + u'/' + input, out);
        QCOMPARE(entries(out).filter(QStringLiteral(".xlsx")), QStringList{output});
        QCOMPARE(workbook::read(out + u'/' + output).at(QStringLiteral("A2")).value, QStringLiteral("1.0"));
    }

    // visit.sas7bdat and visit.xpt both become visit.xlsx: the one converted last wins.
    void same_stem_last_wins()
    {
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("visit.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(dir.filePath("visit.xpt"), fixture::Format::xport, {fixture::numbers("X", {2.0})}));
        QTemporaryDir out;
        convert_file(dir.filePath("visit.sas7bdat"), out.path());
        convert_file(dir.filePath("visit.xpt"), out.path());
        QCOMPARE(entries(out.path()), QStringList{QStringLiteral("visit.xlsx")});
        QCOMPARE(workbook::read(out.filePath("visit.xlsx")).at(QStringLiteral("A2")).value, QStringLiteral("2.0"));
    }

    // What a sheet cannot hold is refused with a message naming the limit, before anything
    // is written.
    void sheet_limits_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("text_length");
        QTest::addColumn<HeaderRows>("header");
        QTest::addColumn<int>("label_length"); // of each column's label, and of a value label
        QTest::addColumn<QString>("message");  // empty: it fits
        const auto names = HeaderRows::names;
        QTest::newRow("more records than a sheet holds: continued") << 1 << 1048576 << 0 << names << 0 << "";
        QTest::newRow("as many records as fit") << 1 << 1048575 << 0 << names << 0 << "";
        QTest::newRow("more records than a sheet holds below two header rows: continued")
            << 1 << 1048575 << 0 << HeaderRows::both << 0 << "";
        QTest::newRow("as many records as fit below two header rows") << 1 << 1048574 << 0 << HeaderRows::both << 0 << "";
        QTest::newRow("too many columns") << 16385 << 0 << 0 << names << 0
                                          << "The data set has 16385 variables; a worksheet holds at most 16,384 columns";
        QTest::newRow("as many columns as fit") << 16384 << 1 << 0 << names << 0 << "";
        QTest::newRow("text too long") << 1 << 3 << 32768 << names << 0
                                       << "The text in variable V1, record 2, has 32768 characters; a workbook cell holds at most 32,767";
        QTest::newRow("longest text that fits") << 1 << 3 << 32767 << names << 0 << "";
        QTest::newRow("variable label too long") << 1 << 3 << 0 << HeaderRows::labels << 32768
                                                 << "The label of variable V1 has 32768 characters; a workbook cell holds at most 32,767";
        QTest::newRow("value label too long, labels not shown") << 1 << 3 << 0 << names << 32768
                                                                << "A value label of variable V1 has 32768 characters; a workbook cell holds at most 32,767";
        QTest::newRow("longest labels that fit") << 1 << 3 << 0 << HeaderRows::both << 32767 << "";
    }

    void sheet_limits()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, text_length);
        QFETCH(HeaderRows, header);
        QFETCH(int, label_length);
        QFETCH(QString, message);
        DataTable table;
        for (int c = 0; c < columns; ++c) {
            Column &column = table.columns.emplace_back("V" + std::to_string(c + 1),
                                                        text_length > 0 ? ColumnKind::text : ColumnKind::number,
                                                        std::string(std::size_t(label_length), 'l'));
            for (int r = 0; r < rows; ++r) {
                if (text_length > 0)
                    column.append_text(std::string(r == 1 ? std::size_t(text_length) : 1, 'x'));
                else
                    column.append_number(r);
            }
            if (label_length > 0)
                column.set_number(1, nan_cell::label(column.add_value_label(std::string(std::size_t(label_length), 'v'))));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limits.xlsx"));
        WorkbookOptions options;
        options.header = header;
        QCOMPARE(failure_of([&] { write_workbook(table, path, options); }), message);
        QCOMPARE(entries(dir.path()), message.isEmpty() ? QStringList{QStringLiteral("limits.xlsx")} : QStringList{});
    }

    // A file that cannot be read fails with the reader's message and leaves an existing
    // workbook of the same name exactly as it was, with nothing else beside it.
    void damaged_input_keeps_workbook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QByteArray good;
        {
            QTemporaryDir dir;
            std::vector<Value> ids;
            for (int i = 0; i < 2000; ++i)
                ids.emplace_back(double(i));
            QVERIFY(fixture::write(dir.filePath("g.sas7bdat"), fixture::Format::sas7bdat,
                                   {fixture::numbers("ID", ids)}));
            good = read_all(dir.filePath("g.sas7bdat"));
            QVERIFY(good.size() > 8192);
        }
        QByteArray xpt;
        {
            QTemporaryDir dir;
            QVERIFY(fixture::write(dir.filePath("g.xpt"), fixture::Format::xport, {fixture::numbers("ID", {1.0})}));
            xpt = read_all(dir.filePath("g.xpt"));
        }
        // What each kind of file gives is in test_file_kind; here, that none leaves a trace.
        const QString empty = "The file is empty";
        const QString cut_short = "Unable to read from file: the file ends too early; it is truncated or not a SAS file";
        QTest::newRow("zero bytes") << "dm.sas7bdat" << QByteArray() << empty;
        QTest::newRow("zero bytes, transport") << "dm.xpt" << QByteArray() << empty;
        QTest::newRow("text file") << "dm.sas7bdat" << QByteArray("id,name\n1,x\n")
                                   << "This is not a SAS file: it starts like a CSV or other delimited text file";
        QTest::newRow("transport named sas7bdat") << "dm.sas7bdat" << xpt
                                                  << "This is a SAS transport file (.xpt), not a data set";
        QTest::newRow("sas7bdat named xpt") << "dm.xpt" << good << "This is a SAS data set (.sas7bdat), not a transport file";
        // Cuts in the header, in the metadata, through every page and one byte short of the end.
        QList<qsizetype> cuts{1, 100, 1024, good.size() - 1};
        for (qsizetype cut = 4096; cut < good.size(); cut += good.size() / 16)
            cuts << cut;
        for (qsizetype cut : cuts)
            QTest::addRow("cut at %lld", qlonglong(cut)) << "dm.sas7bdat" << good.left(cut) << cut_short;
    }

    void damaged_input_keeps_workbook()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in/") + name);
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(write_all(input, bytes));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(write_all(out + "/dm.xlsx", "the previous workbook"));

        QCOMPARE(failure_of([&] { convert_file(input, out); }), message);
        QCOMPARE(read_all(out + "/dm.xlsx"), QByteArray("the previous workbook"));
        QCOMPARE(entries(out), QStringList{QStringLiteral("dm.xlsx")});
    }

    // Folders that cannot take the workbook: the failure says which folder and why.
    void output_folder_errors_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the test's folder
        QTest::addColumn<QString>("message"); // %1 is the folder
        QTest::newRow("missing") << "no such folder" << "The output folder does not exist: %1";
        QTest::newRow("a file") << "plain file" << "The output folder is not a folder: %1";
    }

    void output_folder_errors()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(write_all(dir.filePath("plain file"), "x"));
        const QString out = dir.filePath(folder);
        QCOMPARE(failure_of([&] { convert_file(dir.filePath("dm.sas7bdat"), out); }), message.arg(out));
        QVERIFY(!QFileInfo::exists(dir.filePath("no such folder")));
    }

    void read_only_folder()
    {
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        // A read-only file system, since permissions do not stop root.
        ScopedMount mount(QStringLiteral("size=64k"));
        if (!mount.ok())
            QSKIP(qPrintable(mount.error()));
        QVERIFY(write_all(mount.path() + "/dm.xlsx", "the previous workbook"));
        QVERIFY2(mount.remount(QStringLiteral("ro")), qPrintable(mount.error()));
        const QString message = failure_of([&] { convert_file(dir.filePath("dm.sas7bdat"), mount.path()); });
        QCOMPARE(message, QStringLiteral("The output folder is not writable: %1 (Read-only file system)").arg(mount.path()));
        QCOMPARE(read_all(mount.path() + "/dm.xlsx"), QByteArray("the previous workbook"));
    }

    // The system's reason for a failure reads the same under any locale: English, in UTF-8,
    // as the message around it, although the locale translates it into another character set
    // (Turkish in ISO-8859-9, made here with localedef).
    void system_reasons_in_any_locale_data()
    {
        QTest::addColumn<QString>("input");  // relative to the test's folder
        QTest::addColumn<QString>("output"); // relative to the test's folder
        QTest::addColumn<QString>("message"); // %1 is the output folder
        QTest::newRow("reading") << "missing.sas7bdat" << "." << "Unable to open file: No such file or directory";
        QTest::newRow("writing") << "dm.sas7bdat" << "loop"
                                 << "Cannot create a file in the output folder %1: Too many levels of symbolic links";
    }

    void system_reasons_in_any_locale()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(QFile::link(dir.filePath("loop"), dir.filePath("loop")));
        const QString locales = dir.filePath(QStringLiteral("locales"));
        QVERIFY(QDir().mkpath(locales));
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("tr_TR"), QStringLiteral("-f"),
                                                      QStringLiteral("ISO-8859-9"), locales + "/tr_TR.ISO-8859-9"});
        localedef.waitForFinished(60000); // it may warn, and exit with 1, having made the locale
        const QByteArray saved = std::setlocale(LC_ALL, nullptr);
        qputenv("LOCPATH", QFile::encodeName(locales));
        const auto restore = qScopeGuard([&] {
            std::setlocale(LC_ALL, saved.constData());
            qunsetenv("LOCPATH");
        });
        if (!std::setlocale(LC_ALL, "tr_TR.ISO-8859-9"))
            QSKIP("localedef cannot make tr_TR.ISO-8859-9 here (the locales package has its sources)");
        if (QByteArray(std::strerror(ENOENT)) == "No such file or directory")
            QSKIP("the system's messages have no Turkish translation here (libc-l10n)");
        const QString out = dir.filePath(output);
        QCOMPARE(failure_of([&] { convert_file(dir.filePath(input), out); }), message.arg(out));
    }

    // A replaced workbook keeps the permission bits of the one it replaces; a new one gets
    // what the umask leaves of 0666.
    void permission_bits_data()
    {
        QTest::addColumn<int>("mode"); // of the earlier workbook; -1 for none
        QTest::newRow("new workbook") << -1;
        QTest::newRow("private, 0600") << 0600;
        QTest::newRow("group reads, 0640") << 0640;
        QTest::newRow("group writes, 0664") << 0664;
        QTest::newRow("others read, group not, 0604") << 0604;
    }

    void permission_bits()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        const QByteArray workbook = QFile::encodeName(out + "/dm.xlsx");
        if (mode >= 0)
            QVERIFY(write_all(out + "/dm.xlsx", "the previous workbook") && ::chmod(workbook.constData(), mode) == 0);
        const mode_t umask = ::umask(0);
        ::umask(umask);
        convert_file(dir.filePath("dm.sas7bdat"), out);
        QCOMPARE(workbook::read(out + "/dm.xlsx").at("A2").value, QStringLiteral("1.0"));
        struct stat status{};
        QVERIFY(::stat(workbook.constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), mode >= 0 ? mode : int(0666 & ~umask));
    }
};

QTEST_GUILESS_MAIN(TestConvertFile)
#include "test_convert_file.moc"
