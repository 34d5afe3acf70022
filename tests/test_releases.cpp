// Data sets of every SAS release, and of many variables: the release text ReadStat is shown for
// the one in the file's header and what Contents shows of it, the files refused and what they
// say, and data sets whose subheaders fill several pages, with records and without. Each
// fixture is a data set written by ReadStat's writer, in the 32-bit layout where its release
// text is replaced; the real files are in the corpus test (../shared/regression/old-releases
// and wide-no-records).

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas_reader.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/sas_fixture.h"
#include "support/workbook.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Where ReadStat's writer puts the release text in the 32-bit layout (no padding before the
// header's dates).
constexpr qsizetype release_at = 216;

// Writes a small 32-bit data set at `path` with `release` as its release text.
bool write_with_release(const QString &path, const QByteArray &release)
{
    if (!fixture::write(path, fixture::Format::sas7bdat_32bit,
                        {fixture::texts("name", {"Alfred", "Alice"}), fixture::numbers("age", {14.0, 13.0})}))
        return false;
    QByteArray file = files::read_all(path);
    file.replace(release_at, 8, release);
    return files::write_all(path, file);
}

std::optional<sas7bdat::Layout> layout_of(const QByteArray &file)
{
    const ReadAt read = [&file](std::uint64_t offset, unsigned char *out, std::size_t size) {
        if (offset + size > std::uint64_t(file.size()))
            return false;
        std::memcpy(out, file.constData() + offset, size);
        return true;
    };
    return sas7bdat::read_layout(read, std::uint64_t(file.size()));
}

// A name for variable `i` of a wide fixture, short enough for ReadStat's writer to hold
// thousands of them in one text subheader.
std::string variable_name(std::size_t i)
{
    return "V" + std::to_string(i + 1);
}

} // namespace

class TestReleases : public QObject
{
    Q_OBJECT

private slots:
    void release_texts_data()
    {
        QTest::addColumn<QByteArray>("release"); // the header's 8 bytes
        QTest::addColumn<QByteArray>("shown");   // to ReadStat; empty when the file is refused
        QTest::addColumn<bool>("third_party");   // ReadStat takes the file for Stat/Transfer's
        QTest::addColumn<QString>("contents");   // Contents' "SAS release"
        // SAS 7 and 8, and the SAS 9.1 pre-releases: SAS's own, of their major version.
        QTest::newRow("SAS 7.00 7.00.00P") << QByteArray("7.00.00P") << QByteArray("7.0000M1") << false << "7.00.00P";
        QTest::newRow("SAS 7.00 7.00.00B") << QByteArray("7.00.00B") << QByteArray("7.0000M1") << false << "7.00.00B";
        QTest::newRow("SAS 7.01, blanks after") << QByteArray("7.01    ") << QByteArray("7.0000M1") << false << "7.01";
        QTest::newRow("SAS 7.01, NULs after") << QByteArray("7.01\0\0\0\0", 8) << QByteArray("7.0000M1") << false
                                              << "7.01";
        QTest::newRow("SAS 8.00 8.00.00B") << QByteArray("8.00.00B") << QByteArray("8.0000M1") << false << "8.00.00B";
        QTest::newRow("SAS 8.00 8.00.00M") << QByteArray("8.00.00M") << QByteArray("8.0000M1") << false << "8.00.00M";
        QTest::newRow("SAS 8.00 8.00.000") << QByteArray("8.00.000") << QByteArray("8.0000M1") << false << "8.00.000";
        QTest::newRow("SAS 9.1 pre-release 9.0101B0") << QByteArray("9.0101B0") << QByteArray("9.0000M1") << false
                                                      << "9.0101B0";
        QTest::newRow("SAS 9.1 pre-release 9.0101B2") << QByteArray("9.0101B2") << QByteArray("9.0000M1") << false
                                                      << "9.0101B2";
        // Texts that ReadStat parses are shown as they are.
        QTest::newRow("SAS 8.2 8.0202M0") << QByteArray("8.0202M0") << QByteArray("8.0202M0") << false << "8.0202M0";
        QTest::newRow("SAS 9.0 or a third party 9.0000M0") << QByteArray("9.0000M0") << QByteArray("9.0000M0") << true
                                                           << "9.0000M0";
        QTest::newRow("SAS 8.0 or a third party 8.0000M0") << QByteArray("8.0000M0") << QByteArray("8.0000M0") << true
                                                           << "8.0000M0";
        QTest::newRow("SAS 9.4 9.0401M6") << QByteArray("9.0401M6") << QByteArray("9.0401M6") << false << "9.0401M6";
        QTest::newRow("SAS Visual Forecaster V.0400M0") << QByteArray("V.0400M0") << QByteArray("V.0400M0") << false
                                                        << "V.0400M0";
        // Texts that say nothing to be trusted of the release: refused.
        QTest::newRow("a letter for the major version") << QByteArray("X.0401M6") << QByteArray() << false << "";
        QTest::newRow("major version 0") << QByteArray("0.0401M6") << QByteArray() << false << "";
        QTest::newRow("no dot after the major version") << QByteArray("9-0401M6") << QByteArray() << false << "";
        QTest::newRow("blanks") << QByteArray("        ") << QByteArray() << false << "";
        QTest::newRow("NULs") << QByteArray(8, '\0') << QByteArray() << false << "";
        QTest::newRow("V, not as ReadStat parses it") << QByteArray("V.04.00 ") << QByteArray() << false << "";
        QTest::newRow("a version, then other bytes") << QByteArray("9.04\xff\xfe\x01\x02") << QByteArray() << false
                                                     << "";
        QTest::newRow("a blank within") << QByteArray("8.00 00B") << QByteArray() << false << "";
        QTest::newRow("small letters") << QByteArray("9.0401m6") << QByteArray() << false << "";
    }

    void release_texts()
    {
        QFETCH(QByteArray, release);
        QFETCH(QByteArray, shown);
        QFETCH(bool, third_party);
        QFETCH(QString, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("release.sas7bdat"));
        QVERIFY(write_with_release(path, release));

        const std::optional<sas7bdat::Layout> layout = layout_of(files::read_all(path));
        QVERIFY(layout);
        QCOMPARE(QByteArray::fromStdString(layout->release), release);
        QCOMPARE(QByteArray::fromStdString(layout->readstat_release.value_or("")), shown);
        QCOMPARE(layout->stat_transfer, third_party);

        const cli::Run run = cli::run({QStringLiteral("--contents"), QStringLiteral("-o"), dir.path(), path});
        if (shown.isEmpty()) {
            QCOMPARE(run.exit_code, 1);
            QCOMPARE(run.errors.size(), 1);
            QVERIFY2(run.errors[0].startsWith(QStringLiteral("Error: release.sas7bdat - This SAS data set was written "
                                                             "by release \"")),
                     qPrintable(run.errors[0]));
            QVERIFY2(run.errors[0].endsWith(QStringLiteral("\", whose text is not a version number as SAS writes one "
                                                           "(\"9.0401M6\", \"8.00.00B\"): not read, rather than guess "
                                                           "how that release laid out the file")),
                     qPrintable(run.errors[0]));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("release.xlsx"))));
            return;
        }
        QCOMPARE(run.exit_code, 0);
        const QString workbook_path = dir.filePath(QStringLiteral("release.xlsx"));
        const workbook::Contents data = workbook::read(workbook_path);
        QVERIFY2(data.error.isEmpty(), qPrintable(data.error));
        QCOMPARE(data.at(QStringLiteral("A2")).value, QStringLiteral("Alfred"));
        QCOMPARE(data.at(QStringLiteral("B3")).value, QStringLiteral("13.0"));
        QCOMPARE(data.last_row(), 3);
        const workbook::Contents sheet = workbook::read(workbook_path, QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.facts(QStringLiteral("SAS release")), QStringList{contents});
    }

    // How a refused release is named: its printable characters as they are, others as \xHH,
    // the padding dropped.
    void refused_release_is_named()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.sas7bdat"));
        QVERIFY(write_with_release(path, QByteArray("X.04\x01" "A\0\0", 8)));
        try {
            read_sas_file(path, SasFormat::sas7bdat);
            QFAIL("read a file whose release text says nothing of its release");
        } catch (const ConversionError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("This SAS data set was written by release \"X.04\\x01A\", whose text is not a "
                                    "version number as SAS writes one (\"9.0401M6\", \"8.00.00B\"): not read, rather "
                                    "than guess how that release laid out the file"));
        }
    }

    // A file of an older release that ReadStat still cannot read says which release wrote it
    // before what failed.
    void older_release_named_where_still_refused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.sas7bdat"));
        QVERIFY(write_with_release(path, QByteArray("8.00.00B")));
        QByteArray file = files::read_all(path);
        files::put_le(file, 204, files::get_le(file, 204, 4) + 1, 4); // a page more than the file holds
        QVERIFY(files::write_all(path, file));
        try {
            read_sas_file(path, SasFormat::sas7bdat);
            QFAIL("read a file that ends before its last page");
        } catch (const ConversionError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("This SAS data set was written by release 8.00.00B, whose files "
                                                       "are read as SAS 9 lays them out, and this one could not be: ")),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("the file ends too early")), qPrintable(message));
        }
    }

    // ReadStat reads the subheaders page by page with the records; a file stating no records
    // it leaves after the first page, and refuses for the variables whose attributes it has
    // not met. ReadStat's writer holds up to 4,095 variables in the 64-bit layout and 5,460 in
    // the 32-bit one (the attributes of all in one subheader, whose length must fit in 16 bits).
    void many_variables_data()
    {
        QTest::addColumn<int>("variables");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("wide");
        QTest::newRow("500 variables, no records") << 500 << 0 << true;
        QTest::newRow("3,500 variables, no records, 32-bit") << 3500 << 0 << false;
        QTest::newRow("4,095 variables, no records") << 4095 << 0 << true;
        QTest::newRow("3,500 variables, 3 records") << 3500 << 3 << true;
        QTest::newRow("4,095 variables, 2 records") << 4095 << 2 << true;
        QTest::newRow("5,460 variables, 2 records, 32-bit") << 5460 << 2 << false;
        QTest::newRow("5,460 variables, no records, 32-bit") << 5460 << 0 << false;
        QTest::newRow("20 variables, no records") << 20 << 0 << true;
    }

    void many_variables()
    {
        QFETCH(int, variables);
        QFETCH(int, records);
        QFETCH(bool, wide);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.sas7bdat"));
        std::vector<fixture::Variable> columns;
        for (int c = 0; c < variables; ++c) {
            std::vector<fixture::Value> values;
            for (int r = 0; r < records; ++r)
                values.emplace_back(double(c * 10 + r));
            columns.push_back(fixture::numbers(variable_name(std::size_t(c)), std::move(values)));
        }
        std::string error;
        QVERIFY2(fixture::write(path, wide ? fixture::Format::sas7bdat : fixture::Format::sas7bdat_32bit, columns, &error),
                 error.c_str());

        DataTable table;
        try {
            table = read_sas_file(path, SasFormat::sas7bdat);
        } catch (const ConversionError &e) {
            QFAIL(e.what());
        }
        QCOMPARE(table.columns.size(), std::size_t(variables));
        QCOMPARE(table.row_count(), std::size_t(records));
        for (int c = 0; c < variables; ++c) {
            const Column &column = table.columns[std::size_t(c)];
            QCOMPARE(column.name(), variable_name(std::size_t(c)));
            QCOMPARE(column.size(), std::size_t(records));
            for (int r = 0; r < records; ++r)
                QCOMPARE(column.number(std::size_t(r)), double(c * 10 + r));
        }
    }

    // The workbook of a wide data set without records: one header row, Contents listing every
    // variable and no record.
    void wide_data_set_without_records_in_the_workbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.sas7bdat"));
        std::vector<fixture::Variable> columns;
        for (std::size_t c = 0; c < 3500; ++c)
            columns.push_back(c % 2 ? fixture::numbers(variable_name(c), {}) : fixture::texts(variable_name(c), {}));
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat_32bit, columns));
        const cli::Run run = cli::run({QStringLiteral("--contents"), QStringLiteral("-o"), dir.path(), path});
        QCOMPARE(run.exit_code, 0);
        const QString workbook_path = dir.filePath(QStringLiteral("wide.xlsx"));
        const workbook::Contents data = workbook::read(workbook_path);
        QVERIFY2(data.error.isEmpty(), qPrintable(data.error));
        QCOMPARE(data.last_row(), 1);
        QCOMPARE(data.cells.size(), 3500);
        QCOMPARE(data.at(QStringLiteral("A1")).value, QStringLiteral("V1"));
        QCOMPARE(data.at(workbook::ref(1, 3500)).value, QStringLiteral("V3500"));
        const workbook::Contents sheet = workbook::read(workbook_path, QStringLiteral("Contents"));
        QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
        QCOMPARE(sheet.facts(QStringLiteral("Records")), QStringList{QStringLiteral("0.0")});
        QCOMPARE(sheet.facts(QStringLiteral("Variables")), QStringList{QStringLiteral("3500.0")});
        QStringList listed;
        for (auto cell = sheet.cells.begin(); cell != sheet.cells.end(); ++cell) {
            if (cell.key().startsWith(u'B') && sheet.cells.contains(u'A' + cell.key().mid(1))
                && sheet.cells[u'A' + cell.key().mid(1)].kind == u"n")
                listed << cell.value().value;
        }
        QCOMPARE(listed.size(), 3500);
        QVERIFY(listed.contains(QStringLiteral("V3500")));
    }
};

QTEST_GUILESS_MAIN(TestReleases)
#include "test_releases.moc"
