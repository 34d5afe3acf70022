// The Contents sheet: what it shows of a data set or a format catalog, read back with openpyxl
// from fixtures, and its facts on every real SAS file and catalog at hand checked against
// ReadStat's own reading of the file (its metadata, unpatched), the header's bytes and sha256sum.
//
// The checks on real files skip when the shared test data (../shared) is absent, and fail
// then where every suite must run (QUILLMONT_REQUIRE_ALL=1, as in CI).

#include "conversion/batch/convert_file.h"
#include "conversion/batch/study_workbook.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/text/sas_encodings.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/sas_fixture.h"
#include "support/shared_catalogs.h"
#include "support/workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <readstat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

const QString shared_dir = QStringLiteral(QUILLMONT_SHARED_DIR);

// sha256sum's digest of the file at `path`.
QString sha256sum(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("sha256sum failed");
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

// What ReadStat reports of a file's metadata, read as it is (its own I/O, nothing patched).
struct Metadata
{
    long rows = -1;
    int variables = 0;
    std::string name, label;
    std::int64_t created = 0, modified = 0;
    int version = 0;
    bool is_64bit = false, big_endian = false;
    readstat_compress_t compression = READSTAT_COMPRESS_NONE;
};

int on_metadata(readstat_metadata_t *metadata, void *ctx)
{
    auto *m = static_cast<Metadata *>(ctx);
    m->rows = readstat_get_row_count(metadata);
    m->variables = readstat_get_var_count(metadata);
    const char *name = readstat_get_table_name(metadata);
    const char *label = readstat_get_file_label(metadata);
    m->name = name ? name : "";
    m->label = label ? label : "";
    m->created = readstat_get_creation_time(metadata);
    m->modified = readstat_get_modified_time(metadata);
    m->version = readstat_get_file_format_version(metadata);
    m->is_64bit = readstat_get_file_format_is_64bit(metadata) != 0;
    m->big_endian = readstat_get_endianness(metadata) == READSTAT_ENDIAN_BIG;
    m->compression = readstat_get_compression(metadata);
    return READSTAT_HANDLER_ABORT; // nothing more is needed
}

enum class Reader { sas7bdat, xport, catalog };

std::optional<Metadata> readstat_metadata(const QString &path, Reader reader)
{
    Metadata metadata;
    readstat_parser_t *parser = readstat_parser_init();
    readstat_set_metadata_handler(parser, on_metadata);
    const QByteArray native = QFile::encodeName(path);
    const readstat_error_t result = reader == Reader::xport     ? readstat_parse_xport(parser, native.constData(), &metadata)
                                    : reader == Reader::catalog ? readstat_parse_sas7bcat(parser, native.constData(), &metadata)
                                                                : readstat_parse_sas7bdat(parser, native.constData(), &metadata);
    readstat_parser_free(parser);
    if (result != READSTAT_OK && result != READSTAT_ERROR_USER_ABORT)
        return std::nullopt;
    return metadata;
}

bool ascii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header field as SAS writes it: printable ASCII, up to a NUL, padded with blanks.
std::string field(const QByteArray &bytes, qsizetype at, qsizetype size)
{
    QByteArray text = bytes.mid(at, size);
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    text.replace(QByteArray(1, '\x7F'), QByteArray());
    std::string printable;
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7F)
            printable += c;
    }
    printable.erase(printable.find_last_not_of(' ') + 1);
    return printable;
}

// The rows of the Contents sheets `sheets` of the workbook at `path`, below the header row
// of each, in order: the text of columns A to H; "Run at" without its time. Checks, as it
// reads, that each sheet starts with the header row, frozen, and holds at most `rows` rows.
QList<QStringList> contents_rows(const QString &path, const QStringList &sheets, int rows)
{
    QList<QStringList> read;
    for (const QString &name : sheets) {
        const workbook::Contents sheet = workbook::read(path, name);
        if (!sheet.error.isEmpty() || sheet.at(QStringLiteral("A1")).value != u"#" || sheet.frozen != u"A2"
            || sheet.selected || sheet.last_row() > rows)
            return {{name + QStringLiteral(": ") + sheet.error}};
        for (int row = 2; row <= sheet.last_row(); ++row) {
            QStringList cells;
            for (int column = 1; column <= 8; ++column)
                cells << sheet.at(workbook::ref(row, column)).value;
            if (cells[1] == u"Run at")
                cells[2].clear();
            if (cells[1] == u"Sheet" && !sheet.at(workbook::ref(row, 2)).bold)
                cells << QStringLiteral("(not bold)");
            read << cells;
        }
    }
    return read;
}

} // namespace

Q_DECLARE_METATYPE(fixture::Format)

class TestContents : public QObject
{
    Q_OBJECT

private slots:
    // The Contents sheet as a user reads it, as PROC CONTENTS lays it out: after the data, its
    // headings bold and frozen; the data set's facts as attribute (column B) and value (C),
    // nothing to their right, so that a long value runs on and sizes no column; then the
    // variables' table under its own header row, with a filter, each variable's look in words
    // and its number format last; the conversion at the end.
    void contents_sheet_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("date");   // VSDT's "Shown as" and number format
        QTest::addColumn<QStringList>("number"); // VSSTRESN's
        QTest::newRow("plain look") << QStringList{} << QStringList{"date, as 2019-01-01", "yyyy-mm-dd"}
                                    << QStringList{"number", "General"};
        QTest::newRow("--display sas") << QStringList{"--display", "sas"}
                                       << QStringList{"date, as 01Jan2019", "ddmmmyyyy"}
                                       << QStringList{"number", "#,##0.0"};
    }

    void contents_sheet()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, date);
        QFETCH(QStringList, number);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("vs.sas7bdat"));
        QVERIFY(fixture::write(input, fixture::Format::sas7bdat,
                               {fixture::labelled(fixture::texts("USUBJID", {"S-1", "S-2"}), "Subject"),
                                fixture::numbers("VSDT", {0.0, 1.0}, "DATE9"),
                                fixture::numbers("VSSTRESN", {120.5, fixture::Missing{}}, "COMMA8.1")}));
        const QStringList given = QStringList{"--contents", "--header", "both"} + options + QStringList{"-o", dir.path()};
        const cli::Run run = cli::run(given + QStringList{input});
        QCOMPARE(run.exit_code, 0);
        const QString path = dir.filePath(QStringLiteral("vs.xlsx"));
        const workbook::Contents sheet = workbook::read(path, QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.sheets, (QStringList{"Sheet1", "Contents"}));
        QVERIFY(!sheet.selected);
        QCOMPARE(sheet.frozen, QStringLiteral("A2"));
        QCOMPARE(sheet.string_table_problem, QString());
        QVERIFY(sheet.at(QStringLiteral("A1")).bold);
        const auto fact = [&](const QString &name) { return sheet.facts(name).value(0); };
        QCOMPARE(fact(QStringLiteral("Sheet")), QStringLiteral("Sheet1"));
        QCOMPARE(fact(QStringLiteral("File")), input);
        QCOMPARE(fact(QStringLiteral("Size (bytes)")), QString::number(double(QFileInfo(input).size()), 'f', 1));
        QCOMPARE(fact(QStringLiteral("SHA-256")), sha256sum(input));
        QCOMPARE(fact(QStringLiteral("Records")), QStringLiteral("2.0"));
        QCOMPARE(fact(QStringLiteral("Variables")), QStringLiteral("3.0"));
        QCOMPARE(fact(QStringLiteral("Layout")), QStringLiteral("SAS7BDAT, 64-bit"));
        QCOMPARE(fact(QStringLiteral("Options")), given.join(u' '));
        QVERIFY(fact(QStringLiteral("Converter")).startsWith(QStringLiteral("Quillmont ")));
        // Each fact's row holds nothing right of its value, which runs on over those cells.
        int headings = 0;
        for (int row = 2; row <= sheet.last_row(); ++row) {
            if (sheet.at(workbook::ref(row, 1)).value == u"#")
                headings = row;
            else if (sheet.at(workbook::ref(row, 1)).kind.isEmpty())
                for (int column = 4; column <= 8; ++column)
                    QCOMPARE(sheet.at(workbook::ref(row, column)).value, QString());
        }
        // The columns are sized to the variables: the digest widens none.
        for (auto it = sheet.widths.begin(); it != sheet.widths.end(); ++it)
            QVERIFY2(it.value() < 30, qPrintable(it.key()));
        // The variables' rows follow their own header row, a bold repeat of row 1, filtered.
        QVERIFY(headings > 2 && sheet.at(QStringLiteral("B%1").arg(headings)).bold);
        QCOMPARE(sheet.at(QStringLiteral("C%1").arg(headings)).value, QStringLiteral("Type"));
        QCOMPARE(sheet.auto_filter, QStringLiteral("A%1:H%2").arg(headings).arg(headings + 3));
        const QList<QStringList> variables{
            {"1.0", "USUBJID", "Character", "3.0", "", "Subject", "text", ""},
            QStringList{"2.0", "VSDT", "Numeric", "8.0", "DATE9.", ""} + date,
            QStringList{"3.0", "VSSTRESN", "Numeric", "8.0", "COMMA8.1", ""} + number};
        for (int v = 0; v < variables.size(); ++v) {
            for (int c = 0; c < variables[v].size(); ++c)
                QCOMPARE(sheet.at(workbook::ref(headings + 1 + v, c + 1)).value, variables[v][c]);
        }
    }

    // A variable whose values a catalog's format labels says so, in the format's name (a real
    // catalog's DRINKSTATUS: 0 no, 1 yes).
    void shown_as_labels_from_a_catalog()
    {
        REQUIRE_CATALOGS();
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("dm.xpt"));
        const QString catalog = catalogs_dir + QStringLiteral("/melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat");
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::numbers("SEX", {1.0, 3.0}, "DRINKSTATUS.")}));
        const cli::Run run = cli::run({"--contents", "--formats", catalog, "-o", dir.path(), input});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const workbook::Contents sheet = workbook::read(dir.filePath("dm.xlsx"), QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        int row = 1;
        while (row <= sheet.last_row() && sheet.at(workbook::ref(row, 2)).value != u"SEX")
            ++row;
        QCOMPARE(sheet.at(workbook::ref(row, 7)).value, QStringLiteral("label from DRINKSTATUS., else number"));
    }

    // A data set of 48 variables with long labels, as an ADaM data set has: every variable's
    // number, name, type, length, format and label fit a window 1280 pixels wide (a column
    // of width w takes 7w + 5 pixels in the default font, the row numbers about 40).
    void contents_fits_a_screen()
    {
        QTemporaryDir dir;
        std::vector<fixture::Variable> variables;
        for (int i = 1; i <= 48; ++i)
            variables.push_back(fixture::labelled(fixture::numbers("VARIABLE" + std::to_string(i), {1.0}, "DATETIME20."),
                                                  "Analysis value of the parameter, standardised " + std::to_string(i)));
        const QString input = dir.filePath(QStringLiteral("adsl.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, variables));
        QCOMPARE(cli::run({"--contents", "--display", "sas", "-o", dir.path(), input}).exit_code, 0);
        const workbook::Contents sheet = workbook::read(dir.filePath("adsl.xlsx"), QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        double pixels = 40;
        for (const QString column : {"A", "B", "C", "D", "E", "F"})
            pixels += 7 * sheet.widths.value(column) + 5;
        QVERIFY2(pixels <= 1280, qPrintable(QString::number(pixels)));
    }

    // What Contents says of a file is the file's own: a transport file is big-endian by its
    // format and has no deleted records; a data set's byte order is its header's. A format
    // shows its width and decimals as SAS writes it.
    void facts_of_each_kind_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::addColumn<QString>("layout");
        QTest::newRow("transport file") << fixture::Format::xport << "transport file, version 8";
        QTest::newRow("transport file, version 5") << fixture::Format::xport5 << "transport file, version 5";
        QTest::newRow("data set") << fixture::Format::sas7bdat << "SAS7BDAT, 64-bit";
        QTest::newRow("data set, 32-bit") << fixture::Format::sas7bdat_32bit << "SAS7BDAT, 32-bit";
    }
    void facts_of_each_kind()
    {
        QFETCH(fixture::Format, format);
        QFETCH(QString, layout);
        const bool transport = format == fixture::Format::xport || format == fixture::Format::xport5;
        QTemporaryDir dir;
        const QString input = dir.filePath(transport ? QStringLiteral("lb.xpt") : QStringLiteral("lb.sas7bdat"));
        QVERIFY(fixture::write(input, format,
                               {fixture::numbers("AMT", {1234.5}, "COMMA12.2"), fixture::numbers("PCT", {0.5}, "PERCENT8.1")}));
        const cli::Run run = cli::run({QStringLiteral("--contents"), QStringLiteral("-o"), dir.path(), input});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const workbook::Contents sheet = workbook::read(dir.filePath(QStringLiteral("lb.xlsx")), QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.facts(QStringLiteral("Layout")), QStringList{layout});
        // A data set's header says its byte order at byte 37: 1 for little-endian.
        const bool little = !transport && files::read_all(input).at(37) == 1;
        QCOMPARE(sheet.facts(QStringLiteral("Byte order")),
                 QStringList{little ? QStringLiteral("little-endian") : QStringLiteral("big-endian")});
        QCOMPARE(sheet.facts(QStringLiteral("Deleted records (skipped)")).size(), transport ? 0 : 1);
        QCOMPARE(sheet.facts(QStringLiteral("Character set")).value(0) == u"not declared (transport file)", transport);
        // The variables' rows, numbered in column A: each format in column E.
        QStringList formats;
        for (int row = 2; row <= sheet.last_row(); ++row) {
            if (sheet.at(workbook::ref(row, 1)).value == u"1.0" || sheet.at(workbook::ref(row, 1)).value == u"2.0")
                formats << sheet.at(workbook::ref(row, 5)).value;
        }
        QCOMPARE(formats, (QStringList{"COMMA12.2", "PERCENT8.1"}));
    }

    // Contents longer than a sheet continues on further sheets, each with its header row, as
    // a long data set does; read in order they hold every row that one sheet would, none
    // lost. The rows a sheet holds are lowered so that a few data sets fill several.
    void contents_continues_data()
    {
        QTest::addColumn<bool>("one_workbook");
        QTest::newRow("a workbook of one data set") << false;
        QTest::newRow("one workbook of two (--workbook)") << true;
    }
    void contents_continues()
    {
        QFETCH(bool, one_workbook);
        QTemporaryDir dir;
        std::vector<fixture::Variable> variables;
        for (int i = 1; i <= 12; ++i)
            variables.push_back(fixture::numbers("V" + std::to_string(i), {double(i), 0.5}));
        const QStringList inputs{dir.filePath(QStringLiteral("ae.xpt")), dir.filePath(QStringLiteral("dm.sas7bdat"))};
        QVERIFY(fixture::write(inputs[0], fixture::Format::xport, variables));
        QVERIFY(fixture::write(inputs[1], fixture::Format::sas7bdat, variables));
        // The same workbook with the rows of a sheet as they are, and as few as 10.
        const auto write = [&](const QString &folder, std::size_t sheet_rows) {
            QDir(dir.path()).mkpath(folder);
            ConvertOptions options;
            options.contents = true;
            options.workbook.sheet_rows = sheet_rows;
            if (!one_workbook) {
                convert_file(inputs[0], dir.filePath(folder), options);
                return dir.filePath(folder + QStringLiteral("/ae.xlsx"));
            }
            StudyWorkbook study(dir.filePath(folder + QStringLiteral("/study.xlsx")), options);
            for (const QString &input : inputs)
                study.add(input);
            study.commit();
            return dir.filePath(folder + QStringLiteral("/study.xlsx"));
        };
        const QString whole = write(QStringLiteral("whole"), WorkbookOptions().sheet_rows);
        const QString split = write(QStringLiteral("split"), 10);

        const QList<QStringList> expected = contents_rows(whole, {QStringLiteral("Contents")}, 1048576);
        QVERIFY(expected.size() > 30);
        QStringList continued{QStringLiteral("Contents")};
        for (int sheet = 2; sheet <= (int(expected.size()) + 8) / 9; ++sheet)
            continued << QStringLiteral("Contents part %1").arg(sheet);
        const QStringList data = one_workbook ? QStringList{"Datasets", "ae", "dm"} : QStringList{"Sheet1"};
        QCOMPARE(workbook::read(split).sheets, data + continued);
        QCOMPARE(contents_rows(split, continued, 10), expected);
    }

    // In one workbook, one Contents sheet documents each converted data set in turn.
    void contents_of_one_workbook()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.xpt"));
        const QString b = dir.filePath(QStringLiteral("b.sas7bdat"));
        QVERIFY(fixture::write(a, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(b, fixture::Format::sas7bdat, {fixture::numbers("Y", {2.0, 3.0})}));
        const QString path = dir.filePath(QStringLiteral("study.xlsx"));
        const cli::Run run = cli::run({QStringLiteral("--contents"), QStringLiteral("--workbook"), path, a, b});
        QCOMPARE(run.exit_code, 0);
        const workbook::Contents sheet = workbook::read(path, QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.sheets, (QStringList{"Datasets", "a", "b", "Contents"}));
        QCOMPARE(sheet.facts(QStringLiteral("Sheet")), (QStringList{"a", "b"}));
        QCOMPARE(sheet.facts(QStringLiteral("SHA-256")), (QStringList{sha256sum(a), sha256sum(b)}));
    }

    // A catalog given as an input: Contents says what the catalog is, as its header states
    // it (laid out as a SAS7BDAT header), for each of the three layouts of the real catalogs;
    // it has no label, deleted records or compression to show.
    void contents_of_a_catalog_data()
    {
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QStringList>("facts"); // name, formats, records, layout, release, host, modified
        QTest::newRow("64-bit, Linux") << "owenjchen+sas_code/formats.sas7bcat"
                                       << QStringList{"FORMATS", "2.0", "9.0", "SAS7BCAT, 64-bit", "9.0401M6", "Linux",
                                                      "2019-02-03 21:06:31 UTC"};
        QTest::newRow("32-bit, aligned, 64-bit Windows")
            << "melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat"
            << QStringList{"FORMATS", "28.0", "96.0", "SAS7BCAT, 32-bit", "9.0401M1", "X64_8PRO", "2019-09-18 10:38:00 UTC"};
        QTest::newRow("32-bit, older") << "kSushi+Base-SAS/formats.sas7bcat"
                                       << QStringList{"FORMATS", "3.0", "64.0", "SAS7BCAT, 32-bit", "9.0101M3", "XP_PRO",
                                                      "2005-08-13 16:44:39 UTC"};
    }

    void contents_of_a_catalog()
    {
        REQUIRE_CATALOGS();
        QFETCH(QString, catalog);
        QFETCH(QStringList, facts);
        QTemporaryDir dir;
        const QString path = catalogs_dir + u'/' + catalog;
        const cli::Run run = cli::run({"--contents", "-o", dir.path(), path});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const workbook::Contents sheet = workbook::read(dir.filePath(QStringLiteral("formats.xlsx")), QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        const QStringList names{"Catalog name", "Formats", "Records", "Layout", "SAS release", "Host", "Modified"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(sheet.facts(names[i]), QStringList{facts[i]});
        QCOMPARE(sheet.facts(QStringLiteral("Byte order")), QStringList{"little-endian"});
        QCOMPARE(sheet.facts(QStringLiteral("Character set")), QStringList{"default"}); // code 0, as each declares
        QCOMPARE(sheet.facts(QStringLiteral("Variables")), QStringList{"8.0"});
        for (const char *absent : {"Data set name", "Data set label", "Deleted records (skipped)", "Compression"})
            QCOMPARE(sheet.facts(absent), QStringList{});
    }

    // Every real catalog: what Contents takes from its header against ReadStat's own reading
    // of it (its catalog metadata) and the header's bytes, and the formats counted against
    // the reader's.
    void facts_of_real_catalogs()
    {
        REQUIRE_CATALOGS();
        ConvertOptions options;
        options.contents = true;
        int checked = 0;
        QStringList problems;
        QDirIterator it(catalogs_dir, {QStringLiteral("*.sas7bcat")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            DataSetContents facts;
            DataTable listing;
            try {
                listing = read_input(path, options, &facts);
            } catch (const ConversionError &) {
                continue; // a catalog the reader refuses has no Contents
            }
            const QByteArray head = files::read_all(path).left(512);
            const auto problem = [&](const QString &what) { problems << path + QStringLiteral(": ") + what; };
            const DataSetHeader &h = facts.header;
            const int a1 = head[35] == '3' ? 4 : 0;
            const int a2 = head[32] == '3' ? 4 : 0;
            const bool little = head[37] == 1;
            if (!h.catalog || h.transport || h.is_64bit != (a2 == 4)
                || h.byte_order != (little ? ByteOrder::little_endian : ByteOrder::big_endian))
                problem(QStringLiteral("layout or byte order not the header's"));
            if (h.release != field(head, 216 + a1 + a2, 8) || h.host != field(head, 224 + a1 + a2, 16))
                problem(QStringLiteral("release %1 or host %2 not the header's").arg(h.release.c_str(), h.host.c_str()));
            if (h.name != field(head, 92, 64))
                problem(QStringLiteral("name %1 not the header's").arg(h.name.c_str()));
            const SasEncoding *declared = sas_encoding_for_code(static_cast<unsigned char>(head[70]));
            if (!declared || h.encoding != declared->name)
                problem(QStringLiteral("character set %1").arg(h.encoding.c_str()));
            if (facts.formats != read_format_library(path).formats.size() || facts.records != listing.row_count())
                problem(QStringLiteral("formats %1, records %2").arg(facts.formats).arg(facts.records));
            if (h.deleted_records != 0 || !h.compression.empty())
                problem(QStringLiteral("deleted records or compression"));
            if (const std::optional<Metadata> readstat = readstat_metadata(path, Reader::catalog)) {
                if (readstat->name != h.name)
                    problem(QStringLiteral("name %1, ReadStat %2").arg(h.name.c_str(), readstat->name.c_str()));
                if (readstat->created != h.created || readstat->modified != h.modified)
                    problem(QStringLiteral("times %1 %2, ReadStat %3 %4")
                                .arg(h.created).arg(h.modified).arg(readstat->created).arg(readstat->modified));
                if (readstat->is_64bit != h.is_64bit || readstat->big_endian != (h.byte_order == ByteOrder::big_endian))
                    problem(QStringLiteral("layout or byte order not ReadStat's"));
            } else {
                problem(QStringLiteral("ReadStat gives no metadata"));
            }
            ++checked;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(checked >= 10);
    }

    // Records SAS marked deleted are left out of the data and so of Contents' count, which
    // says how many there were beside it (real data sets that SAS wrote with deleted records).
    void records_leave_out_deleted_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("deleted");
        QTest::newRow("uncompressed") << "all_rand_normal_with_deleted.sas7bdat" << 1;
        QTest::newRow("compressed") << "comp_deleted.sas7bdat" << 1;
        QTest::newRow("a data page with deleted records") << "data_page_with_deleted.sas7bdat" << 1;
    }

    void records_leave_out_deleted()
    {
        QFETCH(QString, file);
        QFETCH(int, deleted);
        const QString path = shared_dir + QStringLiteral("/corpus/parso/sas7bdat/") + file;
        if (!QFileInfo::exists(path)) {
            if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == u"1")
                QFAIL("no SAS corpus at ../shared");
            QSKIP("no SAS corpus at ../shared (the shared test data)");
        }
        QTemporaryDir dir;
        const cli::Run run = cli::run({"--contents", "-o", dir.path(), path});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const QString book = dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".xlsx"));
        const workbook::Contents data = workbook::read(book);
        const workbook::Contents sheet = workbook::read(book, QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty() && data.error.isEmpty(), qPrintable(sheet.error + data.error));
        const int records = data.last_row() - 1;
        QCOMPARE(sheet.facts(QStringLiteral("Records")), QStringList{QString::number(double(records), 'f', 1)});
        QCOMPARE(sheet.facts(QStringLiteral("Deleted records (skipped)")), QStringList{QString::number(double(deleted), 'f', 1)});
        // ReadStat counts the deleted records among the records, where it reads the file.
        if (const std::optional<Metadata> readstat = readstat_metadata(path, Reader::sas7bdat))
            QCOMPARE(readstat->rows, long(records + deleted));
    }

    // Contents' Options are the command's as given: each catalog of two --formats by its own
    // path, in turn.
    void options_name_each_catalog()
    {
        REQUIRE_CATALOGS();
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("dm.xpt"));
        QVERIFY(fixture::write(input, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        const QStringList given{"--contents", "--formats", catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat",
                                "--formats", catalogs_dir + "/kSushi+Base-SAS/formats.sas7bcat", "-o", dir.path()};
        const cli::Run run = cli::run(given + QStringList{input});
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const workbook::Contents sheet = workbook::read(dir.filePath(QStringLiteral("dm.xlsx")), QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.facts(QStringLiteral("Options")), QStringList{given.join(u' ')});
    }

    // Every real file: the facts Contents shows, as the reader gathers them, against ReadStat's
    // own report, the header's bytes and sha256sum.
    void facts_of_real_files()
    {
        if (!QDir(shared_dir).exists(QStringLiteral("corpus"))) {
            if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == u"1")
                QFAIL("no SAS corpus at ../shared");
            QSKIP("no SAS corpus at ../shared (the shared test data)");
        }
        ConvertOptions options;
        options.contents = true;
        int checked = 0;
        QStringList problems;
        for (const QString &folder : {QStringLiteral("corpus"), QStringLiteral("corpus-extra"), QStringLiteral("regression")}) {
            QDirIterator it(shared_dir + u'/' + folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString lower = path.toLower();
                const bool xport = lower.endsWith(QLatin1String(".xpt"));
                if (!xport && !lower.endsWith(QLatin1String(".sas7bdat")))
                    continue;
                DataSetContents facts;
                try {
                    read_input(path, options, &facts);
                } catch (const ConversionError &) {
                    continue; // a file the reader refuses has no Contents
                }
                const std::optional<Metadata> readstat = readstat_metadata(path, xport ? Reader::xport : Reader::sas7bdat);
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray head = file.read(512);
                const auto problem = [&](const QString &what) { problems << path + QStringLiteral(": ") + what; };
                if (facts.digest.sha256 != sha256sum(path).toStdString())
                    problem(QStringLiteral("SHA-256 is not sha256sum's"));
                if (facts.digest.size != quint64(QFileInfo(path).size()))
                    problem(QStringLiteral("size"));
                const DataSetHeader &h = facts.header;
                // ReadStat cannot read some files' metadata at all (a character set its iconv
                // lacks): those are checked against their header's bytes alone.
                if (readstat) {
                if (!xport && ascii(readstat->name) && field(head, 92, 64) != h.name)
                    problem(QStringLiteral("name %1, header %2").arg(h.name.c_str(), field(head, 92, 64).c_str()));
                if (xport && ascii(readstat->name) && readstat->name != h.name)
                    problem(QStringLiteral("name %1, ReadStat %2").arg(h.name.c_str(), readstat->name.c_str()));
                if (ascii(readstat->label) && readstat->label != h.label)
                    problem(QStringLiteral("label %1, ReadStat %2").arg(h.label.c_str(), readstat->label.c_str()));
                if (readstat->variables != int(facts.variables.size()))
                    problem(QStringLiteral("variables %1, ReadStat %2").arg(facts.variables.size()).arg(readstat->variables));
                if (readstat->rows >= 0 && std::size_t(readstat->rows) != facts.records + h.deleted_records)
                    problem(QStringLiteral("records %1 + deleted %2, ReadStat %3")
                                .arg(facts.records).arg(h.deleted_records).arg(readstat->rows));
                if (readstat->created != h.created || readstat->modified != h.modified)
                    problem(QStringLiteral("times"));
                if (readstat->version != h.format_version || readstat->is_64bit != h.is_64bit
                    || (!xport && readstat->big_endian != (h.byte_order == ByteOrder::big_endian)))
                    problem(QStringLiteral("version, layout or byte order"));
                const char *compression = readstat->compression == READSTAT_COMPRESS_ROWS     ? "RLE"
                                          : readstat->compression == READSTAT_COMPRESS_BINARY ? "RDC"
                                                                                              : "none";
                if (h.compression != compression)
                    problem(QStringLiteral("compression"));
                }
                if (xport) {
                    // The library's second header record: release and host, 8 bytes each.
                    if (h.release != field(head, 80 + 24, 8) || h.host != field(head, 80 + 32, 8))
                        problem(QStringLiteral("release or host not the header's"));
                    if (!h.encoding.empty())
                        problem(QStringLiteral("a transport file declares no character set"));
                    if (!h.transport || h.byte_order != ByteOrder::big_endian)
                        problem(QStringLiteral("a transport file is big-endian"));
                } else {
                    const int a1 = head[35] == '3' ? 4 : 0;
                    const int a2 = head[32] == '3' ? 4 : 0;
                    const bool little = head[37] == 1;
                    if (h.transport || h.is_64bit != (a2 == 4)
                        || h.byte_order != (little ? ByteOrder::little_endian : ByteOrder::big_endian))
                        problem(QStringLiteral("layout or byte order not the header's"));
                    if (h.release != field(head, 216 + a1 + a2, 8) || h.host != field(head, 224 + a1 + a2, 16))
                        problem(QStringLiteral("release %1 or host %2 not the header's")
                                    .arg(h.release.c_str(), h.host.c_str()));
                    std::uint64_t bits = 0;
                    for (int i = 0; i < 8; ++i)
                        bits |= std::uint64_t(static_cast<unsigned char>(head[164 + a1 + (little ? i : 7 - i)])) << (8 * i);
                    const double created = std::bit_cast<double>(bits) - 315619200.0; // 1960 to 1970
                    // A data set without variables is not given to ReadStat, whose times these are.
                    if (!facts.variables.empty() && std::isfinite(created) && std::abs(created - double(h.created)) > 1)
                        problem(QStringLiteral("created %1, header %2").arg(h.created).arg(created, 0, 'f', 0));
                    const SasEncoding *declared = sas_encoding_for_code(static_cast<unsigned char>(head[70]));
                    if (declared && h.encoding != declared->name)
                        problem(QStringLiteral("character set %1").arg(h.encoding.c_str()));
                }
                ++checked;
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(checked > 100);
    }
};

QTEST_GUILESS_MAIN(TestContents)
#include "test_contents.moc"
