// Workbooks of several sheets: a table split over sheets when longer than one, the names
// sheets get, many SAS files in one workbook, and the listing of format catalogs (the sheet
// "Formats"). Read back with openpyxl.

#include "conversion/batch/convert_file.h"
#include "conversion/batch/converter_thread.h"
#include "conversion/batch/study_workbook.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/catalog/format_listing.h"
#include "conversion/sheet/sheet_names.h"
#include "conversion/sheet/xlsx_writer.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/format_entries.h"
#include "support/sas_fixture.h"
#include "support/shared_catalogs.h"
#include "support/workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>
#include <tuple>

Q_DECLARE_METATYPE(HeaderRows)

namespace {

// A table of `rows` records: a running number, a text that repeats in runs, and a date.
DataTable numbered_table(int rows)
{
    DataTable table;
    table.columns.reserve(3);
    Column &id = table.columns.emplace_back("ID", ColumnKind::number, "Record number");
    Column &arm = table.columns.emplace_back("ARM", ColumnKind::text);
    Column &day = table.columns.emplace_back("DAY", ColumnKind::date);
    for (int r = 0; r < rows; ++r) {
        id.append_number(r + 1);
        arm.append_text(r % 4 < 2 ? "Placebo" : "Active " + std::to_string(r));
        day.append_number(r);
    }
    return table;
}

QString date_of(int days_since_1960)
{
    return QDate(1960, 1, 1).addDays(days_since_1960).startOfDay().toString(Qt::ISODate).left(19);
}

// A catalog made by hand of the numeric formats F1 to F<count>, each of three ranges, 0-5,
// 10-15 and 20-25, labelled "<tag> <format>.<entry>".
FormatLibrary numbered_formats(int count, const std::string &tag)
{
    FormatLibrary library;
    for (int f = 1; f <= count; ++f) {
        FormatDefinition format;
        format.name = "F" + std::to_string(f);
        for (int e = 0; e < 3; ++e) {
            FormatLabel label;
            label.text = tag + " " + std::to_string(f) + "." + std::to_string(e);
            format.labels.push_back(label);
            format.entries.push_back(format_entries::range(e * 10, e * 10 + 5, std::uint32_t(e)));
        }
        library.formats.emplace(format.name, std::move(format));
    }
    return library;
}

} // namespace

class TestWorkbookSheets : public QObject
{
    Q_OBJECT

private slots:
    // Records past what a sheet holds continue on the next sheet, each sheet with the header
    // frozen, and read back in order they are exactly the table's: none lost, none twice. No
    // option asks for it. The split is tried on small tables by lowering the rows a sheet holds.
    void split_rows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<HeaderRows>("header");
        QTest::addColumn<QStringList>("sheets");
        const QStringList one{"Sheet1"};
        const QStringList two{"Sheet1", "Sheet2"};
        const QStringList three{"Sheet1", "Sheet2", "Sheet3"};
        // A sheet of 5 rows holds 4 records below one header row, 3 below two.
        QTest::newRow("fits one sheet") << 4 << HeaderRows::names << one;
        QTest::newRow("no records") << 0 << HeaderRows::names << one;
        QTest::newRow("one record over") << 5 << HeaderRows::names << two;
        QTest::newRow("two full sheets") << 8 << HeaderRows::names << two;
        QTest::newRow("two full and one record") << 9 << HeaderRows::names << three;
        QTest::newRow("two header rows, one over") << 4 << HeaderRows::both << two;
        QTest::newRow("two header rows, three sheets") << 7 << HeaderRows::both << three;
    }

    void split_rows()
    {
        QFETCH(int, rows);
        QFETCH(HeaderRows, header);
        QFETCH(QStringList, sheets);
        const DataTable table = numbered_table(rows);
        WorkbookOptions options;
        options.header = header;
        options.sheet_rows = 5;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("split.xlsx"));
        write_workbook(table, path, options);
        const int header_rows = header == HeaderRows::both ? 2 : 1;
        int next = 0; // the record the next data row must hold
        for (const QString &name : sheets) {
            const workbook::Contents sheet = workbook::read(path, name);
            QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
            QCOMPARE(sheet.sheets, sheets);
            QCOMPARE(sheet.string_table_problem, QString());
            QCOMPARE(sheet.selected, name == sheets.front());
            QCOMPARE(sheet.frozen, QStringLiteral("A%1").arg(header_rows + 1));
            QCOMPARE(sheet.at(QStringLiteral("A1")).value, QStringLiteral("ID"));
            QVERIFY(sheet.at(QStringLiteral("C1")).bold);
            if (header == HeaderRows::both)
                QCOMPARE(sheet.at(QStringLiteral("A2")).value, QStringLiteral("Record number"));
            const int data_rows = sheet.last_row() - header_rows;
            QCOMPARE(sheet.dimension, QStringLiteral("A1:C%1").arg(std::max(data_rows + header_rows, header_rows)));
            for (int r = 0; r < data_rows; ++r, ++next) {
                const int row = header_rows + 1 + r;
                QCOMPARE(sheet.at(workbook::ref(row, 1)).value, QString::number(double(next + 1), 'f', 1));
                QCOMPARE(sheet.at(workbook::ref(row, 2)).value,
                         QString::fromStdString(next % 4 < 2 ? "Placebo" : "Active " + std::to_string(next)));
                QCOMPARE(sheet.at(workbook::ref(row, 3)).value, date_of(next));
            }
            // The same widths on every sheet, taken from the whole table.
            QCOMPARE(sheet.widths, workbook::read(path, sheets.front()).widths);
        }
        QCOMPARE(next, rows);
    }

    // The listing of the formats applied (--contents --formats) follows Contents on a sheet of
    // its own, "Formats": under one header row of its column names, whatever header the data
    // have, each column wide enough for its bold header; longer than a sheet, it continues on
    // "Formats part 2", ... as Contents does, rather than run
    // past a sheet's last row or fail the data set. Of two catalogs that hold a format of one
    // name, the first's is listed, as it is the one applied. In one workbook the names of its
    // sheets are the listing's even where a data set's file has one of them. The rows a sheet
    // holds are lowered to 10: 24 rows of the listing take three sheets.
    void formats_sheet_data()
    {
        QTest::addColumn<bool>("one_workbook");
        QTest::addColumn<HeaderRows>("header");
        QTest::newRow("a workbook of one data set") << false << HeaderRows::names;
        QTest::newRow("--header both") << false << HeaderRows::both;
        QTest::newRow("one workbook (--workbook)") << true << HeaderRows::names;
        QTest::newRow("one workbook, --header both") << true << HeaderRows::both;
    }

    void formats_sheet()
    {
        QFETCH(bool, one_workbook);
        QFETCH(HeaderRows, header);
        QTemporaryDir dir;
        const QString dm = dir.filePath(QStringLiteral("dm.sas7bdat"));
        QVERIFY(fixture::write(dm, fixture::Format::sas7bdat, {fixture::labelled(fixture::numbers("X", {1.0}), "Dose")}));
        // Data sets whose files are named as the listing's sheets.
        const QStringList taken{dir.filePath(QStringLiteral("Formats.sas7bdat")), dir.filePath(QStringLiteral("formats part 2.xpt"))};
        QVERIFY(fixture::write(taken[0], fixture::Format::sas7bdat, {fixture::numbers("Y", {2.0})}));
        QVERIFY(fixture::write(taken[1], fixture::Format::xport, {fixture::numbers("Z", {3.0})}));
        ConvertOptions options;
        options.contents = true;
        options.workbook.header = header;
        options.workbook.sheet_rows = 10;
        options.read.formats.add(numbered_formats(5, "first"));
        options.read.formats.add(numbered_formats(8, "second"));
        QString path;
        try {
            if (one_workbook) {
                path = dir.filePath(QStringLiteral("study.xlsx"));
                StudyWorkbook study(path, options);
                for (const QString &input : QStringList{dm} + taken)
                    study.add(input);
                study.commit();
            } else {
                convert_file(dm, dir.path(), options);
                path = dir.filePath(QStringLiteral("dm.xlsx"));
            }
        } catch (const ConversionError &error) {
            QFAIL(error.what());
        }
        const QStringList formats{"Formats", "Formats part 2", "Formats part 3"};
        const QStringList sheets = workbook::read(path).sheets;
        QCOMPARE(sheets.mid(sheets.size() - 3), formats);
        if (one_workbook)
            QCOMPARE(sheets.mid(0, 4), (QStringList{"Datasets", "dm", "Formats (2)", "formats part 2 (2)"}));

        // F1 to F5 from the first catalog, F6 to F8 from the second, in the order of names.
        QList<QStringList> expected;
        for (int f = 1; f <= 8; ++f) {
            for (int e = 0; e < 3; ++e)
                expected << QStringList{QStringLiteral("F%1").arg(f), "N", QString::number(e * 10),
                                        QString::number(e * 10 + 5),
                                        QStringLiteral("%1 %2.%3").arg(f <= 5 ? "first" : "second").arg(f).arg(e),
                                        "N", "N", ""};
        }
        const QStringList headings{"FMTNAME", "TYPE", "START", "END", "LABEL", "SEXCL", "EEXCL", "HLO"};
        QList<QStringList> listed;
        for (const QString &name : formats) {
            const workbook::Contents sheet = workbook::read(path, name);
            QVERIFY2(sheet.error.isEmpty(), qPrintable(name + u' ' + sheet.error));
            QVERIFY(!sheet.selected);
            QCOMPARE(sheet.frozen, QStringLiteral("A2"));
            QCOMPARE(sheet.print_titles, QStringLiteral("$1:$1"));
            QVERIFY2(sheet.last_row() <= 10, qPrintable(sheet.dimension));
            for (int column = 1; column <= 8; ++column) {
                const workbook::Cell heading = sheet.at(workbook::ref(1, column));
                QCOMPARE(heading.value, headings[column - 1]);
                QVERIFY(heading.bold);
                // Bold capitals take about a third more room than the digits a width counts.
                const double width = sheet.widths.value(workbook::ref(1, column).chopped(1));
                QVERIFY2(width >= headings[column - 1].size() * 4.0 / 3, qPrintable(headings[column - 1]));
            }
            for (int row = 2; row <= sheet.last_row(); ++row) {
                QStringList cells;
                for (int column = 1; column <= 8; ++column)
                    cells << sheet.at(workbook::ref(row, column)).value;
                listed << cells;
            }
        }
        QCOMPARE(listed, expected);
    }

    // The numbers of the listing as CNTLOUT writes START and END, under BEST16.: an integer
    // that fits in plain digits, never in E notation; a fraction rounded to the digits that
    // fit, at most 15; E notation where 16 characters hold no significant digit otherwise.
    void listing_numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("500000") << 500000.0 << "500000";
        QTest::newRow("15000000") << 15000000.0 << "15000000";
        QTest::newRow("10^12") << 1e12 << "1000000000000";
        QTest::newRow("16 digits") << 1234567890123456.0 << "1234567890123456";
        QTest::newRow("15 digits and a sign") << -999999999999999.0 << "-999999999999999";
        QTest::newRow("17 digits") << 12345678901234567.0 << "1.23456789012E16";
        QTest::newRow("10^16") << 1e16 << "1E16";
        QTest::newRow("-10^15, 17 characters") << -1e15 << "-1E15";
        QTest::newRow("1e300") << 1e300 << "1E300";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("minus seven") << -7.0 << "-7";
        QTest::newRow("2.5") << 2.5 << "2.5";
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
        QTest::newRow("1 and the least step") << 1.0000000000000002 << "1";
        QTest::newRow("1/3") << 1.0 / 3 << "0.33333333333333";
        QTest::newRow("-2/3") << -2.0 / 3 << "-0.6666666666667";
        QTest::newRow("decimals") << 123456789.123 << "123456789.123";
        QTest::newRow("fifteen digits") << 1.2345678901234567 << "1.23456789012346";
        QTest::newRow("10^-14") << 1e-14 << "0.00000000000001";
        QTest::newRow("10^-15") << 1e-15 << "1E-15";
        QTest::newRow("-1.5e-20") << -1.5e-20 << "-1.5E-20";
    }

    void listing_numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(best_text(value, 16)), text);
        // As the listing writes an entry's ends.
        FormatLibrary library;
        FormatDefinition format;
        format.name = "N";
        format.labels.push_back({});
        format.entries.push_back(format_entries::range(value, value, 0));
        library.formats.emplace(format.name, format);
        const DataTable listing = format_listing(library);
        QCOMPARE(QString::fromStdString(std::string(listing.columns.at(2).text(0))), text);
        QCOMPARE(QString::fromStdString(std::string(listing.columns.at(3).text(0))), text);
    }

    // Every number of every real catalog's listing in at most 16 characters, none in E
    // notation, each the value stored to the digits shown; mariosegal's IXIFMT ranges end at
    // 500000 and 15000000, as SAS's CNTLOUT lists them.
    void listing_numbers_of_real_catalogs()
    {
        REQUIRE_CATALOGS();
        QDirIterator it(catalogs_dir, {QStringLiteral("*.sas7bcat")}, QDir::Files, QDirIterator::Subdirectories);
        int numbers = 0;
        QStringList problems;
        QStringList ixifmt;
        while (it.hasNext()) {
            const QString path = it.next();
            FormatLibrary library;
            try {
                library = read_format_library(path);
            } catch (const ConversionError &) {
                continue; // a catalog the reader refuses has no listing
            }
            const DataTable listing = format_listing(library);
            const auto cell = [&](int column, std::size_t row) {
                return QString::fromStdString(std::string(listing.columns.at(std::size_t(column)).text(row)));
            };
            // Each numeric format's rows, found by its name, hold its entries in turn.
            std::map<QString, std::size_t> first_rows;
            for (std::size_t row = listing.row_count(); row-- > 0;) {
                if (cell(1, row) == u"N")
                    first_rows[cell(0, row)] = row;
            }
            for (const auto &[name, format] : library.formats) {
                if (format.type != FormatType::numeric)
                    continue;
                std::size_t row = first_rows.at(QString::fromStdString(name));
                for (const FormatEntry &entry : format.entries) {
                    for (const auto &[column, value, special] :
                         {std::tuple{2, entry.start, entry.low}, std::tuple{3, entry.end, entry.high}}) {
                        const QString text = cell(column, row);
                        if (name == "IXIFMT")
                            ixifmt << text;
                        if (special || entry.missing)
                            continue;
                        ++numbers;
                        bool ok = false;
                        const double read = text.toDouble(&ok);
                        const double step = value == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::abs(value))) - 14);
                        if (text.size() > 16 || text.contains(u'e') || !ok || std::abs(read - value) > step)
                            problems << path + QStringLiteral(": ") + QString::fromStdString(name) + u' ' + text;
                    }
                    ++row;
                }
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(numbers > 1000);
        QVERIFY2(ixifmt.contains(QStringLiteral("500000")) && ixifmt.contains(QStringLiteral("15000000")),
                 qPrintable(ixifmt.join(u' ')));
    }

    // Sheet names as spreadsheets require them.
    void sheet_names_data()
    {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("plain") << QStringList{"dm", "ae"} << QStringList{"dm", "ae"};
        QTest::newRow("clash without regard to case") << QStringList{"dm", "DM", "Dm"}
                                                      << QStringList{"dm", "DM (2)", "Dm (3)"};
        QTest::newRow("forbidden characters") << QStringList{"a[b]c:d*e?f/g\\h"} << QStringList{"a_b_c_d_e_f_g_h"};
        QTest::newRow("apostrophes at the ends") << QStringList{"'quoted'", "it's"} << QStringList{"_quoted_", "it's"};
        QTest::newRow("History is taken") << QStringList{"history", "History"}
                                          << QStringList{"history (2)", "History (3)"};
        QTest::newRow("apostrophe at the cut") << QStringList{QString(30, u'z') + QStringLiteral("'s")}
                                               << QStringList{QString(30, u'z') + QStringLiteral("_")};
        QTest::newRow("empty") << QStringList{"", ""} << QStringList{"Sheet", "Sheet (2)"};
        QTest::newRow("control characters and noncharacters")
            << QStringList{QStringLiteral("a\tb\nc\x01" "d\x1F") + QChar(0xFFFE) + QChar(0xFFFF)} << QStringList{"a_b_c_d___"};
        const QString long_name(40, u'x');
        QTest::newRow("cut to 31, suffix within") << QStringList{long_name, long_name}
                                                  << QStringList{QString(31, u'x'), QString(27, u'x') + " (2)"};
        QTest::newRow("case folded beyond ASCII") << QStringList{"Données", "DONNÉES"}
                                                  << QStringList{"Données", "DONNÉES (2)"};
        // 30 units and a character outside the BMP: cut before it, not through it.
        QTest::newRow("surrogate pair at the cut") << QStringList{QString(30, u'y') + QStringLiteral("😀")}
                                                   << QStringList{QString(30, u'y')};
    }

    void sheet_names()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, given);
        SheetNames names;
        QStringList got;
        for (const QString &name : wanted)
            got << QString::fromStdString(names.claim(name.toStdString()));
        QCOMPARE(got, given);
    }

    // Several SAS files in one workbook: the Datasets sheet first, listing each input with a
    // link to its sheet, the failure of one, and names changed to avoid a clash; every data
    // sheet's values exact, though each table was released before the next was read.
    void one_workbook_for_several_files()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a")) && QDir(dir.path()).mkpath(QStringLiteral("b")));
        const QString dm = dir.filePath(QStringLiteral("a/dm.sas7bdat"));
        const QString dm2 = dir.filePath(QStringLiteral("b/DM.xpt"));
        const QString broken = dir.filePath(QStringLiteral("broken.xpt"));
        QVERIFY(fixture::write(dm, fixture::Format::sas7bdat,
                               {fixture::texts("USUBJID", {"S-001", "S-002", "S-001"}),
                                fixture::numbers("AGE", {34.5, fixture::Missing{}, 0.1})}));
        QVERIFY(fixture::write(dm2, fixture::Format::xport, {fixture::texts("ARM", {"Placebo", "S-001 twin"})}));
        QFile bad(broken);
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("HEADER RECORD*******LIBRARY") > 0);
        bad.close();

        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        const cli::Run run = cli::run({QStringLiteral("--workbook"), path, dm, broken, dm2});
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.out.last(), QStringLiteral("Converted 2 of 3 files; 1 failed."));
        QVERIFY2(run.err.contains(QStringLiteral("broken.xpt")), qPrintable(run.err));

        const workbook::Contents list = workbook::read(path);
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.sheets, (QStringList{"Datasets", "dm", "DM (2)"}));
        QVERIFY(list.selected);
        QCOMPARE(list.string_table_problem, QString());
        QCOMPARE(list.at(QStringLiteral("A1")).value, QStringLiteral("Sheet"));
        QCOMPARE(list.at(QStringLiteral("A2")).value, QStringLiteral("dm"));
        QCOMPARE(list.links.value(QStringLiteral("A2")), QStringLiteral("'dm'!A1"));
        QCOMPARE(list.at(QStringLiteral("D2")).value, QStringLiteral("3.0"));
        QCOMPARE(list.at(QStringLiteral("E2")).value, QStringLiteral("2.0"));
        QCOMPARE(list.at(QStringLiteral("F2")).value, dm);
        QCOMPARE(list.at(QStringLiteral("G2")).value, QStringLiteral("converted"));
        // A failed input shows its failure, and no counts of records or variables it never gave.
        QCOMPARE(list.at(QStringLiteral("A3")).kind, QString());
        QCOMPARE(list.at(QStringLiteral("D3")).kind, QString());
        QCOMPARE(list.at(QStringLiteral("E3")).kind, QString());
        QCOMPARE(list.at(QStringLiteral("F3")).value, broken);
        QVERIFY2(list.at(QStringLiteral("G3")).value.startsWith(QStringLiteral("failed: ")),
                 qPrintable(list.at(QStringLiteral("G3")).value));
        QCOMPARE(list.at(QStringLiteral("A4")).value, QStringLiteral("DM (2)"));
        QCOMPARE(list.links.value(QStringLiteral("A4")), QStringLiteral("'DM (2)'!A1"));
        QCOMPARE(list.at(QStringLiteral("H4")).value, QStringLiteral("sheet named \"DM (2)\" in place of \"DM\""));

        const workbook::Contents first = workbook::read(path, QStringLiteral("dm"));
        QVERIFY(!first.selected);
        QCOMPARE(first.at(QStringLiteral("A2")).value, QStringLiteral("S-001"));
        QCOMPARE(first.at(QStringLiteral("A4")).value, QStringLiteral("S-001"));
        QCOMPARE(first.at(QStringLiteral("B2")).value, QStringLiteral("34.5"));
        QCOMPARE(first.at(QStringLiteral("B3")).kind, QString());
        QCOMPARE(first.at(QStringLiteral("B4")).value, QStringLiteral("0.1"));
        const workbook::Contents second = workbook::read(path, QStringLiteral("DM (2)"));
        QCOMPARE(second.at(QStringLiteral("A2")).value, QStringLiteral("Placebo"));
        QCOMPARE(second.at(QStringLiteral("A3")).value, QStringLiteral("S-001 twin"));
        QCOMPARE(second.frozen, QStringLiteral("A2"));
        QCOMPARE(files::entries(dir.path()), (QStringList{"a", "b", "broken.xpt", "study.xlsx"}));
    }

    // Input names carry markup, quotes and control characters into sheet names, links and
    // cells: the workbook stays well formed, each sheet is named validly and reached by its
    // link, and each path reads back exactly on Datasets and Contents.
    void names_from_outside()
    {
        QTemporaryDir dir;
        const QStringList stems{QStringLiteral("visit \"A\""), QStringLiteral("it's <&> [x]"),
                                QStringLiteral("tab\there\x01 line\nfeed")};
        const QStringList sheets{QStringLiteral("visit \"A\""), QStringLiteral("it's <&> _x_"),
                                 QStringLiteral("tab_here_ line_feed")};
        QStringList inputs;
        for (const QString &stem : stems) {
            inputs << dir.filePath(stem + QStringLiteral(".xpt"));
            QVERIFY(fixture::write(inputs.back(), fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        }
        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        const cli::Run run = cli::run(QStringList{QStringLiteral("--contents"), QStringLiteral("--workbook"), path} + inputs);
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));

        const workbook::Contents list = workbook::read(path);
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.sheets, QStringList{"Datasets"} + sheets + QStringList{"Contents"});
        const workbook::Contents contents = workbook::read(path, QStringLiteral("Contents"));
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QCOMPARE(contents.facts(QStringLiteral("Sheet")), sheets);
        QCOMPARE(contents.facts(QStringLiteral("File")), inputs);
        for (int i = 0; i < sheets.size(); ++i) {
            const QString row = QString::number(i + 2);
            QCOMPARE(list.at(QStringLiteral("A") + row).value, sheets[i]);
            QCOMPARE(list.links.value(QStringLiteral("A") + row),
                     QStringLiteral("'%1'!A1").arg(QString(sheets[i]).replace(u'\'', QStringLiteral("''"))));
            QCOMPARE(list.at(QStringLiteral("F") + row).value, inputs[i]);
            const workbook::Contents sheet = workbook::read(path, sheets[i]);
            QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
            QCOMPARE(sheet.at(QStringLiteral("A2")).value, QStringLiteral("1.0"));
        }
    }

    // The sheets of one workbook share its styles: a number format two data sets use is
    // declared once and shows on both, and a row of labels wraps beside the SAS look.
    void styles_shared_by_sheets()
    {
        QTemporaryDir dir;
        const QString vs = dir.filePath(QStringLiteral("vs.xpt"));
        const QString lb = dir.filePath(QStringLiteral("lb.xpt"));
        QVERIFY(fixture::write(vs, fixture::Format::xport,
                               {fixture::labelled(fixture::numbers("PCT", {0.1234}, "PERCENT8.1"), "Share of dose"),
                                fixture::numbers("SITE", {42.0}, "Z5.")}));
        QVERIFY(fixture::write(lb, fixture::Format::xport,
                               {fixture::labelled(fixture::numbers("AMT", {1234567.891}, "COMMA12.2"), "Amount"),
                                fixture::numbers("SHARE", {0.5}, "PERCENT8.1")}));
        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        const cli::Run run = cli::run({QStringLiteral("--workbook"), path, QStringLiteral("--header"),
                                       QStringLiteral("both"), QStringLiteral("--display"), QStringLiteral("sas"), vs, lb});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));

        const workbook::Contents first = workbook::read(path, QStringLiteral("vs"));
        QVERIFY(first.at(QStringLiteral("A1")).bold && !first.at(QStringLiteral("A1")).wrapped);
        QVERIFY(first.at(QStringLiteral("A2")).bold && first.at(QStringLiteral("A2")).wrapped);
        QCOMPARE(first.at(QStringLiteral("A2")).value, QStringLiteral("Share of dose"));
        QCOMPARE(first.at(QStringLiteral("A3")).value, QStringLiteral("0.1234"));
        QCOMPARE(first.at(QStringLiteral("A3")).format, QStringLiteral("0.0%;(0.0%)"));
        QCOMPARE(first.at(QStringLiteral("B3")).format, QStringLiteral("00000"));
        const workbook::Contents second = workbook::read(path, QStringLiteral("lb"));
        QVERIFY(second.at(QStringLiteral("A2")).wrapped);
        QCOMPARE(second.at(QStringLiteral("A3")).value, QStringLiteral("1234567.891"));
        QCOMPARE(second.at(QStringLiteral("A3")).format, QStringLiteral("#,##0.00"));
        QCOMPARE(second.at(QStringLiteral("B3")).format, QStringLiteral("0.0%;(0.0%)"));
        const QByteArray styles = workbook::part(path, QStringLiteral("xl/styles.xml"));
        QCOMPARE(styles.count("formatCode=\"0.0%;(0.0%)\""), 1);
        QCOMPARE(styles.count("wrapText=\"1\""), 1);
    }

    // A row of labels is as tall as its longest label's lines wrapped in its column, so that
    // no line shows over the row above; a row whose labels fit keeps the default height, and
    // so does a row of names.
    void label_rows_as_tall_as_their_labels_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("label_row");
        QTest::newRow("both") << "both" << 2;
        QTest::newRow("labels") << "labels" << 1;
        QTest::newRow("names") << "names" << 0;
    }

    void label_rows_as_tall_as_their_labels()
    {
        QFETCH(QString, header);
        QFETCH(int, label_row);
        QTemporaryDir dir;
        const QString long_label = dir.filePath(QStringLiteral("ae.xpt"));
        const QString short_label = dir.filePath(QStringLiteral("dm.xpt"));
        // AE's column is 10 wide (its longest word, "reported", and the margins): its label
        // takes six lines of at most nine characters.
        QVERIFY(fixture::write(long_label, fixture::Format::xport,
                               {fixture::labelled(fixture::numbers("X", {1.0}), "Dose"),
                                fixture::labelled(fixture::numbers("AE", {0.0, 1.0}),
                                                  "Number of adverse events reported during the study")}));
        QVERIFY(fixture::write(short_label, fixture::Format::xport,
                               {fixture::labelled(fixture::numbers("DOSE", {1.0}), "Dose")}));
        QTemporaryDir out;
        const cli::Run run = cli::run({"--header", header, "-o", out.path(), long_label, short_label});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const workbook::Contents tall = workbook::read(out.filePath(QStringLiteral("ae.xlsx")));
        if (label_row)
            QCOMPARE(tall.widths.value(QStringLiteral("B")), 10.0);
        const QMap<int, double> expected = label_row ? QMap<int, double>{{label_row, 90.0}} : QMap<int, double>{};
        QCOMPARE(tall.heights, expected);
        QCOMPARE(workbook::read(out.filePath(QStringLiteral("dm.xlsx"))).heights, (QMap<int, double>{}));
    }

    // Printed, every sheet repeats its header row(s) atop each page (the print titles, named
    // for the sheet however its name must be quoted), numbers its pages in the footer, and
    // turns to landscape when its columns are wider than a portrait page. Contents and
    // Datasets, listings, are scaled to hold their columns across a page; the data keep their size.
    void printing()
    {
        QTemporaryDir dir;
        const QString narrow = dir.filePath(QStringLiteral("it's.xpt"));
        const QString wide = dir.filePath(QStringLiteral("wide.xpt"));
        QVERIFY(fixture::write(narrow, fixture::Format::xport, {fixture::labelled(fixture::numbers("X", {1.0}), "Dose")}));
        std::vector<fixture::Variable> columns;
        for (int i = 1; i <= 20; ++i)
            columns.push_back(fixture::numbers("VALUE" + std::to_string(i), {1234567.125}));
        QVERIFY(fixture::write(wide, fixture::Format::xport, columns));
        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        const cli::Run run = cli::run({"--workbook", path, "--header", "both", "--contents", narrow, wide});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const QStringList sheets{"Datasets", "it's", "wide", "Contents"};
        const QStringList titles{"$1:$1", "$1:$2", "$1:$2", "$1:$1"};
        // Datasets's paths make it wide or not by the folder's name: its page is not checked.
        const QStringList orientations{"", "portrait", "landscape", "portrait"};
        for (int i = 0; i < sheets.size(); ++i) {
            const workbook::Contents sheet = workbook::read(path, sheets[i]);
            QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
            QCOMPARE(sheet.sheets, sheets);
            QCOMPARE(sheet.print_titles, titles[i]);
            if (!orientations[i].isEmpty())
                QCOMPARE(sheet.orientation, orientations[i]);
            QCOMPARE(sheet.footer, QStringLiteral("Page &P of &N"));
            QCOMPARE(sheet.fit_to_width, sheets[i] == u"Contents" || sheets[i] == u"Datasets");
        }
        // The name as a formula quotes it, its apostrophe doubled, and escaped in the XML.
        const QByteArray names = workbook::part(path, QStringLiteral("xl/workbook.xml"));
        QVERIFY2(names.contains("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">&apos;it&apos;&apos;s&apos;!$1:$2<")
                     || names.contains("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">'it''s'!$1:$2<"),
                 names.constData());
    }

    // A data set split over sheets inside one workbook: its sheets follow one another, and
    // the Datasets sheet says so.
    void split_inside_one_workbook()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("lb.sas7bdat"));
        std::vector<fixture::Value> values;
        for (int i = 0; i < 7; ++i)
            values.emplace_back(double(i));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat, {fixture::numbers("X", values)}));
        ConvertOptions options;
        options.workbook.sheet_rows = 4;
        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        StudyWorkbook study(path, options);
        study.add(input);
        study.commit();
        const workbook::Contents list = workbook::read(path);
        QCOMPARE(list.sheets, (QStringList{"Datasets", "lb", "lb part 2", "lb part 3"}));
        QCOMPARE(list.at(QStringLiteral("H2")).value, QStringLiteral("records continue on 2 more sheets"));
        QStringList seen;
        for (const QString &name : list.sheets.mid(1)) {
            const workbook::Contents sheet = workbook::read(path, name);
            for (int row = 2; row <= sheet.last_row(); ++row)
                seen << sheet.at(workbook::ref(row, 1)).value;
        }
        QCOMPARE(seen, (QStringList{"0.0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0"}));
    }

    // A batch stopped before its files still writes its one workbook, listing each file as
    // not converted rather than leaving them out.
    void stopped_batch_lists_the_rest()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("dm.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        ConvertOptions options;
        options.single_workbook = dir.filePath(QStringLiteral("study.xlsx"));
        ConverterThread batch({input}, QString(), options);
        batch.request_stop();
        batch.start();
        QVERIFY(batch.wait(60000));
        const workbook::Contents list = workbook::read(options.single_workbook);
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.sheets, QStringList{"Datasets"});
        QCOMPARE(list.at(QStringLiteral("F2")).value, input);
        QCOMPARE(list.at(QStringLiteral("G2")).value, QStringLiteral("not converted: the batch was stopped first"));
    }

    // A workbook that cannot be put in place at the end fails as a whole, and leaves nothing.
    void workbook_not_written()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("dm.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        StudyWorkbook study(folder + QStringLiteral("/study.xlsx"), {});
        study.add(input);
        QVERIFY(QDir(folder).removeRecursively()); // the folder goes while the workbook is written
        try {
            study.commit();
            QFAIL("a workbook whose folder is gone was committed");
        } catch (const ConversionError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("The workbook could not be written: ")),
                     error.what());
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    // --workbook stands in for -o: both at once, or none, is a usage error.
    void workbook_usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("with -o") << QStringList{"--workbook", "@/s.xlsx", "-o", "@", "@/x.xpt"}
                                 << "quillmont-convert: --workbook names the one workbook to write; give it or -o DIR, "
                                    "not both (see --help)";
        QTest::newRow("a folder") << QStringList{"--workbook", "@", "@/x.xpt"}
                                  << "quillmont-convert: @ is a folder; --workbook names a file";
        QTest::newRow("folder missing") << QStringList{"--workbook", "@/none/s.xlsx", "@/x.xpt"}
                                        << "quillmont-convert: the output folder does not exist: @/none";
    }

    void workbook_usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString &argument : arguments)
            argument.replace(u'@', dir.path());
        const cli::Run run = cli::run(arguments);
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.errors, QStringList{message.replace(u'@', dir.path())});
        QCOMPARE(files::entries(dir.path()), QStringList{});
    }

    // The workbook is never an input: `--workbook *.xpt`, a slip of the shell, names the
    // first input as the workbook, which would replace it. Its name must end in .xlsx, in any
    // case, and lead to none of the inputs, by any spelling or link; either is a usage error
    // found before anything is read, and every file is left as it was. In @: the transport
    // files ae.xpt and dm.xpt, old.xlsx (a workbook listed as an input by mistake), link.xlsx
    // linking to it and alias.xpt linking to ae.xpt.
    void workbook_is_no_input_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message"); // empty: converts
        const QString not_xlsx = "quillmont-convert: --workbook takes the name of an .xlsx workbook, not \"%1\" (see --help)";
        const QString replaces = "quillmont-convert: the workbook %1 would replace the input %2; give --workbook a name of its own";
        QTest::newRow("the shell's first input") << QStringList{"--workbook", "@/ae.xpt", "@/dm.xpt"} << not_xlsx.arg("@/ae.xpt");
        QTest::newRow("no extension") << QStringList{"--workbook", "@/study", "@/dm.xpt"} << not_xlsx.arg("@/study");
        QTest::newRow("a hidden .xlsx") << QStringList{"--workbook", "@/.xlsx", "@/dm.xpt"} << not_xlsx.arg("@/.xlsx");
        QTest::newRow("an input") << QStringList{"--workbook", "@/old.xlsx", "@/dm.xpt", "@/old.xlsx"}
                                  << replaces.arg("@/old.xlsx", "@/old.xlsx");
        QTest::newRow("an input, spelt another way") << QStringList{"--workbook", "@/./old.xlsx", "@/ae.xpt", "@/old.xlsx"}
                                                     << replaces.arg("@/./old.xlsx", "@/old.xlsx");
        QTest::newRow("a link to an input") << QStringList{"--workbook", "@/link.xlsx", "@/old.xlsx"}
                                            << replaces.arg("@/link.xlsx", "@/old.xlsx");
        QTest::newRow("an input linking to it") << QStringList{"--workbook", "@/old.xlsx", "@/dm.xpt", "@/link.xlsx"}
                                                << replaces.arg("@/old.xlsx", "@/link.xlsx");
        QTest::newRow("an input not there") << QStringList{"--workbook", "@/new.xlsx", "@/dm.xpt", "@/new.xlsx"}
                                            << replaces.arg("@/new.xlsx", "@/new.xlsx");
        QTest::newRow("upper case, beside its inputs")
            << QStringList{"--workbook", "@/Study.XLSX", "@/ae.xpt", "@/alias.xpt", "@/dm.xpt"} << "";
    }

    void workbook_is_no_input()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(fixture::write(dir.filePath("ae.xpt"), fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(dir.filePath("dm.xpt"), fixture::Format::xport, {fixture::numbers("Y", {2.0})}));
        QVERIFY(files::write_all(dir.filePath("old.xlsx"), "an earlier workbook"));
        QVERIFY(QFile::link(dir.filePath("old.xlsx"), dir.filePath("link.xlsx")));
        QVERIFY(QFile::link(dir.filePath("ae.xpt"), dir.filePath("alias.xpt")));
        const QStringList names = files::entries(dir.path());
        QList<QByteArray> before;
        for (const QString &name : names)
            before << files::read_all(dir.filePath(name));
        for (QString &argument : arguments)
            argument.replace(u'@', dir.path());

        const cli::Run run = cli::run(arguments);
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY2(files::read_all(dir.filePath(names[i])) == before[i], qPrintable(names[i]));
        if (message.isEmpty()) {
            QVERIFY2(run.exit_code == 0, qPrintable(run.err));
            QStringList now = files::entries(dir.path());
            QStringList expected = names + QStringList{"Study.XLSX"};
            now.sort();
            expected.sort();
            QCOMPARE(now, expected);
            QCOMPARE(workbook::read(dir.filePath("Study.XLSX")).sheets, (QStringList{"Datasets", "ae", "alias", "dm"}));
            return;
        }
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.errors, QStringList{message.replace(u'@', dir.path())});
        QCOMPARE(files::entries(dir.path()), names);
    }
};

QTEST_GUILESS_MAIN(TestWorkbookSheets)
#include "test_workbook_sheets.moc"
