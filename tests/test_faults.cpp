// Whatever files users pick and whatever happens to the disk: each failed file gives one
// error line naming it, the batch goes on, existing workbooks stay whole, and no temporary
// file is left behind. Runs the real quillmont-convert, as the system's users would.

#include "conversion/batch/converter_thread.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/process_signals.h"
#include "support/sas_fixture.h"
#include "support/scoped_mount.h"
#include "support/workbook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray previous = "the previous workbook";

enum class Fault {
    empty_file,
    transport_named_sas7bdat,
    sas7bdat_named_xpt,
    unreadable_input,
    vanished_input,
    folder_in_the_way,
    workbook_not_replaceable,
    read_only_workbook,
    disk_full,
};

// quillmont-convert converting a large data set into `out`, where an earlier workbook of the
// same name holds `previous`, caught while it writes the new one.
struct WritingWorkbook
{
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("out"));
    QProcess process;

    /// Starts the run and waits until the workbook is being written: its temporary file has
    /// appeared. False if it never does.
    bool start()
    {
        const QString input = dir.filePath(QStringLiteral("big.sas7bdat"));
        if (!fixture::write_big(input) || !QDir().mkpath(out) || !files::write_all(out + "/big.xlsx", previous))
            return false;
        process.start(cli::program(), {QStringLiteral("-o"), out, input});
        if (!process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (files::temporary_files(out).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::usleep(200);
        return !files::temporary_files(out).isEmpty();
    }

    pid_t pid() const { return static_cast<pid_t>(process.processId()); }
};

// A data set large enough to fill a small disk: its workbook takes a few hundred kilobytes.
std::vector<fixture::Variable> sizeable_table()
{
    std::vector<fixture::Value> values;
    for (int i = 0; i < 60000; ++i)
        values.emplace_back(i * 1.0000001);
    return {fixture::numbers("X", values)};
}

} // namespace

using cli::Run;
using cli::run;
using files::read_all;
using files::write_all;

Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    // One faulty file before a good one: one error line for the faulty file, the good one
    // converts, the workbook of the faulty file's name is left as it was.
    void fault_table_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("input");   // the faulty file's name
        QTest::addColumn<QString>("message"); // %1: the output folder
        QTest::newRow("zero-byte file") << Fault::empty_file << "victim.sas7bdat"
                                        << "The file is empty";
        QTest::newRow("transport content named .sas7bdat") << Fault::transport_named_sas7bdat << "victim.sas7bdat"
                                                           << "This is a SAS transport file (.xpt), not a data set";
        QTest::newRow("sas7bdat content named .xpt") << Fault::sas7bdat_named_xpt << "victim.xpt"
                                                     << "This is a SAS data set (.sas7bdat), not a transport file";
        QTest::newRow("no read permission") << Fault::unreadable_input << "victim.sas7bdat"
                                            << "Unable to open file: Permission denied";
        QTest::newRow("vanished after listing") << Fault::vanished_input << "victim.sas7bdat"
                                                << "Unable to open file: No such file or directory";
        QTest::newRow("a folder where the workbook goes")
            << Fault::folder_in_the_way << "victim.sas7bdat"
            << "Cannot replace %1/victim.xlsx: a folder of that name is in the way";
        QTest::newRow("workbook that cannot be replaced")
            << Fault::workbook_not_replaceable << "victim.sas7bdat"
            << "Cannot replace %1/victim.xlsx: Operation not permitted";
        QTest::newRow("read-only workbook") << Fault::read_only_workbook << "victim.sas7bdat"
                                            << "Cannot replace %1/victim.xlsx: the workbook is read-only";
        QTest::newRow("disk full") << Fault::disk_full << "victim.sas7bdat"
                                   << "Cannot write victim.xlsx: the disk is full (%1)";
    }

    void fault_table()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, input);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString in = dir.filePath(QStringLiteral("in"));
        QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
        QVERIFY(fixture::write(in + "/good.sas7bdat", fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        const QString victim = in + u'/' + input;
        std::unique_ptr<ScopedMount> disk;
        bool unprivileged = false;

        switch (fault) {
        case Fault::empty_file:
            QVERIFY(write_all(victim, {}));
            break;
        case Fault::transport_named_sas7bdat:
            QVERIFY(fixture::write(victim, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
            break;
        case Fault::sas7bdat_named_xpt:
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
            break;
        case Fault::unreadable_input:
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
            QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0) == 0);
            unprivileged = true;
            break;
        case Fault::vanished_input:
            break; // listed, never there
        case Fault::folder_in_the_way:
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
            QVERIFY(QDir().mkpath(out + "/victim.xlsx"));
            break;
        case Fault::workbook_not_replaceable:
            // A sticky folder (as /tmp is) lets anyone write in it, but only a file's owner
            // (or the folder's) may replace it: here both belong to other users, although
            // the workbook itself may be written by anyone.
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder and the workbook to other users");
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
            unprivileged = true;
            break;
        case Fault::read_only_workbook:
            // Renaming over it needs only the folder's permission, but the user may not write it.
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
            unprivileged = true;
            break;
        case Fault::disk_full:
            QVERIFY(fixture::write(victim, fixture::Format::sas7bdat, sizeable_table()));
            disk = std::make_unique<ScopedMount>(QStringLiteral("size=160k,mode=1777"));
            if (!disk->ok())
                QSKIP(qPrintable(disk->error()));
            out = disk->path();
            break;
        }
        if (unprivileged && !cli::unprivileged_unavailable().isEmpty())
            QSKIP(qPrintable(cli::unprivileged_unavailable()));
        const bool workbook_expected_untouched = fault != Fault::folder_in_the_way;
        if (workbook_expected_untouched)
            QVERIFY(write_all(out + "/victim.xlsx", previous));
        QVERIFY(::chmod(QFile::encodeName(out).constData(), fault == Fault::workbook_not_replaceable ? 01777 : 0777) == 0);
        if (fault == Fault::workbook_not_replaceable)
            QVERIFY(::chown(QFile::encodeName(out).constData(), 4242, 4242) == 0
                    && ::chown(QFile::encodeName(out + "/victim.xlsx").constData(), 4243, 4243) == 0
                    && ::chmod(QFile::encodeName(out + "/victim.xlsx").constData(), 0666) == 0);
        if (fault == Fault::read_only_workbook)
            QVERIFY(::chmod(QFile::encodeName(out + "/victim.xlsx").constData(), 0444) == 0);

        const Run r = run({QStringLiteral("-o"), out, victim, in + "/good.sas7bdat"}, unprivileged);
        QCOMPARE(r.out, (QStringList{"Processing: " + input, "Processing: good.sas7bdat", "Conversion complete!",
                                       "Converted 1 of 2 files; 1 failed."}));
        QCOMPARE(r.errors, QStringList{"Error: " + input + " - " + (message.contains(u'%') ? message.arg(out) : message)});
        QCOMPARE(r.exit_code, 1);
        if (workbook_expected_untouched)
            QCOMPARE(read_all(out + "/victim.xlsx"), previous);
        QVERIFY2(workbook::zip_problem(out + "/good.xlsx").isEmpty(), "the next file did not convert");
        QCOMPARE(files::temporary_files(out), QStringList());
    }

    // The output folder goes away in the middle of a batch: the files after it fail, each
    // saying why; the ones before keep their workbooks.
    void output_folder_removed_during_batch()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QStringList files;
        for (const char *name : {"a.sas7bdat", "b.sas7bdat", "c.sas7bdat"}) {
            files << dir.filePath(QString::fromLatin1(name));
            QVERIFY(fixture::write(files.back(), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        }
        ConverterThread batch(files, out);
        QStringList log;
        // Runs on the worker's thread, between the first file and the second.
        connect(&batch, &ConverterThread::status, [&](const QString &line) {
            log << line;
            if (line == QLatin1String("Processing: b.sas7bdat"))
                QDir(out).removeRecursively();
        });
        batch.start();
        QVERIFY(batch.wait(60000));
        const QString gone = "The output folder does not exist: " + out;
        QCOMPARE(log, (QStringList{"Processing: a.sas7bdat", "Processing: b.sas7bdat", "Error: b.sas7bdat - " + gone,
                                   "Processing: c.sas7bdat", "Error: c.sas7bdat - " + gone, "Conversion complete!"}));
    }

    // Killed outright while writing: the previous workbook is intact, and at most a file
    // whose name says it is temporary remains beside it.
    void killed_while_writing()
    {
        WritingWorkbook run;
        QVERIFY2(run.start(), "the workbook was never being written");
        const QString &out = run.out;
        ::kill(run.pid(), SIGKILL);
        QVERIFY(run.process.waitForFinished(10000));

        QCOMPARE(read_all(out + "/big.xlsx"), previous);
        const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^big\\.xlsx\\.\\w{6}\\.tmp$")).match(left.last()).hasMatch(),
                 qPrintable(left.last()));
    }

    // Any other stop while writing, one that a handler can see, ends the process at once
    // with 128 + the signal's number and removes the workbook in hand: the previous workbook
    // is intact and nothing else is left. A first Ctrl-C only asks to stop after the file.
    void stopped_while_writing_data()
    {
        QTest::addColumn<QList<int>>("signal_numbers"); // sent once the workbook is being written
        QTest::addColumn<int>("exit_code");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 128 + SIGTERM;
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 128 + SIGHUP;
        QTest::newRow("SIGPIPE") << QList<int>{SIGPIPE} << 128 + SIGPIPE;
        QTest::newRow("second Ctrl-C") << QList<int>{SIGINT, SIGINT} << 130;
    }

    void stopped_while_writing()
    {
        QFETCH(QList<int>, signal_numbers);
        QFETCH(int, exit_code);
        WritingWorkbook run;
        QVERIFY2(run.start(), "the workbook was never being written");
        for (const int signal_number : signal_numbers) {
            ::kill(run.pid(), signal_number);
            // A signal sent while the same one is still pending would be lost.
            while (run.process.state() == QProcess::Running && process_signals::pending(run.pid(), signal_number))
                QThread::usleep(100);
        }
        QVERIFY(run.process.waitForFinished(60000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), exit_code);
        QCOMPARE(read_all(run.out + "/big.xlsx"), previous);
        QCOMPARE(QDir(run.out).entryList(QDir::Files | QDir::Hidden), QStringList{"big.xlsx"});
    }

    // A first Ctrl-C while the program waits to write a status line into a full pipe (a
    // reader that is slow to read): the write goes on where it stopped, and every line
    // arrives whole, as many "Processing" lines as the summary counts files.
    void ctrl_c_while_output_waits()
    {
        QStringList arguments{QStringLiteral("-o"), QDir::tempPath()};
        for (int i = 1; i <= 4000; ++i) // more lines than a pipe holds
            arguments << QStringLiteral("/nowhere/file%1.sas7bdat").arg(i);
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(cli::program(), arguments);
        QVERIFY(process.waitForStarted());
        const auto pid = static_cast<pid_t>(process.processId());
        // Nothing reads the pipe until the main thread is seen waiting in it.
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(pid);
        QElapsedTimer waited;
        waited.start();
        while (!files::read_all(wchan).contains("pipe_write") && waited.elapsed() < 60000)
            QThread::usleep(1000);
        QVERIFY2(files::read_all(wchan).contains("pipe_write"), "the program never waited to write");
        QVERIFY(::kill(pid, SIGINT) == 0);
        while (process_signals::pending(pid, SIGINT))
            QThread::usleep(100);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);

        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.takeLast(), QString());
        const QRegularExpressionMatch summary = QRegularExpression(
            QStringLiteral("^Converted 0 of 4000 files; (\\d+) failed(, (\\d+) not started)?\\.$")).match(lines.takeLast());
        QVERIFY2(summary.hasMatch(), qPrintable(summary.captured(0)));
        const QString closing = lines.takeLast();
        QVERIFY2(closing == QLatin1String("Conversion complete!") || closing == QLatin1String("Conversion stopped."),
                 qPrintable(closing));
        QCOMPARE(lines.size(), summary.captured(1).toInt());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], QStringLiteral("Processing: file%1.sas7bdat").arg(i + 1));
    }

    // Standard output piped into a reader that goes away (`| head -n 1`): the next line
    // printed ends the process with SIGPIPE's 141, leaving no temporary file and every
    // workbook as it was or whole.
    void output_pipe_closed()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.sas7bdat"));
        const QString second = dir.filePath(QStringLiteral("second.sas7bdat"));
        QVERIFY(fixture::write_big(first) && QFile::copy(first, second));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        QProcess head;
        QProcess process;
        process.setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
        process.start(cli::program(), {QStringLiteral("-o"), out, first, second});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY(head.waitForFinished(10000));
        QCOMPARE(head.readAllStandardOutput(), QByteArray("Processing: first.sas7bdat\n"));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGPIPE);
        const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(files::temporary_files(out).isEmpty(), qPrintable(left.join(u' ')));
        for (const QString &name : left)
            QVERIFY2(workbook::zip_problem(out + u'/' + name).isEmpty(), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
