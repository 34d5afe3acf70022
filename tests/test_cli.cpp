// quillmont-convert run for real: its output lines, exit codes, and the workbooks it leaves.

#include "support/files.h"
#include "support/sas_fixture.h"
#include "support/workbook.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct Run
{
    int exit_code = -1;
    QStringList out; // stdout lines
    QString err;
};

const QString program = QStringLiteral(QUILLMONT_BIN_DIR "/quillmont-convert");

Run run(const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000))
        return result;
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

using files::entries;
using files::write_all;

class TestCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString in(const QString &name) const { return dir.filePath(QStringLiteral("in/") + name); }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(fixture::write(in("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(in("ae.xpt"), fixture::Format::xport, {fixture::texts("T", {"x"})}));
        QVERIFY(write_all(in("lb.sas7bdat"), "not a SAS file"));
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QStringList{} << "no output folder given";
        QTest::newRow("no folder") << QStringList{"a.xpt"} << "no output folder given";
        QTest::newRow("empty folder") << QStringList{"-o", "", "a.xpt"} << "no output folder given";
        QTest::newRow("no file") << QStringList{"-o", "/tmp"} << "no input files given";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "-o", "/tmp", "a.xpt"} << "Unknown option";
        QTest::newRow("unknown character set")
            << QStringList{"--encoding", "klingon", "-o", "/tmp", "a.xpt"} << "unknown character set: klingon";
        QTest::newRow("empty character set") << QStringList{"--encoding=", "-o", "/tmp", "a.xpt"}
                                             << "unknown character set: ";
    }

    void usage_errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const Run r = run(arguments);
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    }

    void help_and_version()
    {
        const Run help = run({"--help"});
        QCOMPARE(help.exit_code, 0);
        QVERIFY(help.out.join(u'\n').contains("--output-dir"));
        const Run version = run({"--version"});
        QCOMPARE(version.exit_code, 0);
        QVERIFY(version.out.value(0).startsWith("quillmont-convert "));
    }

    // Status lines in order on stdout; nothing on stderr when it is not a terminal; exit 1
    // when a file failed. The long option works as the short one.
    void batch_lines_and_exit_codes_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("workbooks");
        QTest::newRow("all converted")
            << QStringList{"dm.sas7bdat", "ae.xpt"}
            << QStringList{"Processing: dm.sas7bdat", "Processing: ae.xpt", "Conversion complete!"} << 0
            << QStringList{"ae.xlsx", "dm.xlsx"};
        QTest::newRow("one refused")
            << QStringList{"notes.csv", "dm.sas7bdat"}
            << QStringList{"Processing: notes.csv", "Error: notes.csv - Unsupported file type: .csv",
                           "Processing: dm.sas7bdat", "Conversion complete!"}
            << 1 << QStringList{"dm.xlsx"};
        QTest::newRow("same file twice")
            << QStringList{"dm.sas7bdat", "dm.sas7bdat"}
            << QStringList{"Processing: dm.sas7bdat", "Processing: dm.sas7bdat", "Conversion complete!"} << 0
            << QStringList{"dm.xlsx"};
    }

    void batch_lines_and_exit_codes()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, lines);
        QFETCH(int, exit_code);
        QFETCH(QStringList, workbooks);
        QTemporaryDir out;
        QStringList arguments{"--output-dir", out.path()};
        for (const QString &f : files)
            arguments << in(f);
        const Run r = run(arguments);
        QCOMPARE(r.out, lines);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, exit_code);
        QCOMPARE(entries(out.path()), workbooks);
    }

    // A damaged file leaves the workbook of the same name untouched; the next file converts.
    void damaged_file_keeps_workbook()
    {
        QTemporaryDir out;
        QVERIFY(write_all(out.filePath("lb.xlsx"), "previous"));
        const Run r = run({"-o", out.path(), in("lb.sas7bdat"), in("dm.sas7bdat")});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out.size(), 4);
        QVERIFY2(r.out[1].startsWith("Error: lb.sas7bdat - "), qPrintable(r.out[1]));
        QFile kept(out.filePath("lb.xlsx"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("previous"));
        QCOMPARE(entries(out.path()), (QStringList{"dm.xlsx", "lb.xlsx"}));
    }

    // The folder is never created: every file fails and says why.
    void missing_output_folder()
    {
        const QString missing = dir.filePath(QStringLiteral("no such folder"));
        const Run r = run({"-o", missing, in("dm.sas7bdat"), in("ae.xpt")});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out, (QStringList{"Processing: dm.sas7bdat",
                                     "Error: dm.sas7bdat - The output folder does not exist: " + missing,
                                     "Processing: ae.xpt", "Error: ae.xpt - The output folder does not exist: " + missing,
                                     "Conversion complete!"}));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Ctrl-C: the file in hand finishes, no other starts, exit 130; no partial workbook.
    void interrupt_stops_after_file_in_hand()
    {
        QTemporaryDir big;
        std::vector<fixture::Value> values;
        for (int i = 0; i < 300000; ++i)
            values.emplace_back(i * 0.5);
        QStringList arguments{"-o", big.filePath("out")};
        QVERIFY(QDir().mkpath(big.filePath("out")));
        for (int i = 1; i <= 4; ++i) {
            const QString path = big.filePath(QStringLiteral("part%1.sas7bdat").arg(i));
            QVERIFY(fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("X", values)}));
            arguments << path;
        }
        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForReadyRead(30000));
        QVERIFY(process.readLine().startsWith("Processing: part1"));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        const QStringList rest = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rest.value(rest.size() - 1), QStringLiteral("Conversion stopped."));
        QVERIFY(rest.filter("Processing: ").size() < 3);
        // Whatever was written is whole, and nothing temporary remains.
        const QStringList written = entries(big.filePath("out"));
        QVERIFY(!written.isEmpty());
        for (const QString &name : written) {
            QVERIFY2(name.endsWith(".xlsx"), qPrintable(name));
            const QString problem = workbook::zip_problem(big.filePath("out/") + name);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
