// The batch worker's notifications: their exact order, the progress arithmetic, failures of
// every sort, and a stop request between files.

#include "conversion/batch/batch_workbooks.h"
#include "conversion/batch/converter_thread.h"
#include "conversion/core/conversion_error.h"
#include "conversion/core/unique_fd.h"
#include "support/sas_fixture.h"
#include "support/workbook.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Every notification of one batch, in the order the worker emits them (and so the order in
// which queued connections deliver them to the window). The functors have no context object,
// so they run on the worker's thread as each signal is emitted. A batch still running after a
// minute is let go by `unblock`, when given, and waited for.
QStringList run_batch(ConverterThread &batch, const std::function<void()> &unblock = {})
{
    QStringList log;
    QObject::connect(&batch, &ConverterThread::progress, [&](int p) { log << QStringLiteral("progress %1").arg(p); });
    QObject::connect(&batch, &ConverterThread::status, [&](const QString &s) { log << s; });
    QObject::connect(&batch, &ConverterThread::finished, [&] { log << QStringLiteral("finished"); });
    QObject::connect(&batch, &ConverterThread::file_failed,
                     [&](const QString &path, const QString &message) { log << "failed " + path + ": " + message; });
    batch.start();
    if (!batch.wait(60000)) {
        if (unblock) {
            unblock();
            batch.wait();
        }
        log << QStringLiteral("(the thread did not end)");
    }
    return log;
}

QList<int> progress_of(const QStringList &log)
{
    QList<int> values;
    for (const QString &line : log)
        if (line.startsWith(QLatin1String("progress ")))
            values << line.mid(9).toInt();
    return values;
}

// Refused by name, so long lists fail fast without touching the disk.
QStringList refused(int count)
{
    QStringList files;
    for (int i = 1; i <= count; ++i)
        files << QStringLiteral("/nowhere/file%1.csv").arg(i);
    return files;
}

void fails_without_message(const QString &, const QString &) { throw ConversionError(""); }
void fails_out_of_memory(const QString &, const QString &) { throw std::bad_alloc(); }
void fails_with_anything(const QString &, const QString &) { throw 42; }
void fails_with_lines(const QString &, const QString &) { throw ConversionError("first line\nsecond line"); }

// The stop signals blocked, as a thread's mask says: on the worker's thread, and on a thread
// that a conversion starts (as the deflate workers are).
std::atomic<bool> blocked_on_worker{false};
std::atomic<bool> blocked_on_helper{false};

bool stop_signals_blocked()
{
    sigset_t mask;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0)
        return false;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&mask, signal_number) != 1)
            return false;
    return true;
}

void records_signal_masks(const QString &, const QString &)
{
    blocked_on_worker = stop_signals_blocked();
    std::thread helper([] { blocked_on_helper = stop_signals_blocked(); });
    helper.join();
}

} // namespace

class TestConverterThread : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString good_sas;
    QString good_xpt;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        good_sas = dir.filePath(QStringLiteral("good.sas7bdat"));
        good_xpt = dir.filePath(QStringLiteral("other.xpt"));
        QVERIFY(fixture::write(good_sas, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(good_xpt, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.xpt")));
    }

    // The complete sequence of notifications for small batches.
    void notification_order_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        const QString sas = dir.filePath(QStringLiteral("good.sas7bdat"));
        const QString xpt = dir.filePath(QStringLiteral("other.xpt"));
        QTest::newRow("empty list") << QStringList{} << QStringList{"Conversion complete!", "finished"};
        QTest::newRow("one file") << QStringList{sas}
                                  << QStringList{"Processing: good.sas7bdat", "progress 100", "Conversion complete!",
                                                 "finished"};
        QTest::newRow("one failing file")
            << QStringList{"/data/NOTES.CSV"}
            << QStringList{"Processing: NOTES.CSV", "failed /data/NOTES.CSV: Unsupported file type: .csv",
                           "Error: NOTES.CSV - Unsupported file type: .csv", "progress 100", "Conversion complete!",
                           "finished"};
        QTest::newRow("three files, the second failing")
            << QStringList{sas, "/data/notes.csv", xpt}
            << QStringList{"Processing: good.sas7bdat", "progress 33", "Processing: notes.csv",
                           "failed /data/notes.csv: Unsupported file type: .csv",
                           "Error: notes.csv - Unsupported file type: .csv", "progress 66", "Processing: other.xpt",
                           "progress 100", "Conversion complete!", "finished"};
        QTest::newRow("same path twice")
            << QStringList{sas, sas}
            << QStringList{"Processing: good.sas7bdat", "progress 50", "Processing: good.sas7bdat", "progress 100",
                           "Conversion complete!", "finished"};
        QTest::newRow("every file failing")
            << QStringList{"a.csv", "b"}
            << QStringList{"Processing: a.csv", "failed a.csv: Unsupported file type: .csv",
                           "Error: a.csv - Unsupported file type: .csv", "progress 50", "Processing: b",
                           "failed b: Unsupported file type: ", "Error: b - Unsupported file type: ", "progress 100",
                           "Conversion complete!", "finished"};
        // The command line refuses a folder before the batch starts; the window's list can
        // still come to hold one, made after the file was chosen.
        QTest::newRow("a folder named like a SAS file")
            << QStringList{dir.filePath(QStringLiteral("folder.xpt"))}
            << QStringList{"Processing: folder.xpt",
                           "failed " + dir.filePath(QStringLiteral("folder.xpt")) + ": This is a folder, not a SAS file",
                           "Error: folder.xpt - This is a folder, not a SAS file", "progress 100",
                           "Conversion complete!", "finished"};
        QTest::newRow("missing file")
            << QStringList{dir.filePath(QStringLiteral("gone.xpt"))}
            << QStringList{"Processing: gone.xpt",
                           "failed " + dir.filePath(QStringLiteral("gone.xpt")) + ": Unable to open file: No such file or directory",
                           "Error: gone.xpt - Unable to open file: No such file or directory", "progress 100",
                           "Conversion complete!", "finished"};
    }

    void notification_order()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir out;
        ConverterThread batch(files, out.path());
        QSignalSpy progress(&batch, &ConverterThread::progress);
        QSignalSpy finished(&batch, &ConverterThread::finished);
        QCOMPARE(run_batch(batch), expected);
        QCOMPARE(progress.count(), files.size()); // one per file, none for an empty list
        QCOMPARE(finished.count(), 1);
    }

    // Progress is (idx + 1) / total * 100 in doubles, truncated: it differs from integer
    // arithmetic in a few places, and the last file always reports 100.
    void progress_values_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("positions"); // 1-based files to look at
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("3") << 3 << QList<int>{1, 2, 3} << QList<int>{33, 66, 100};
        QTest::newRow("7") << 7 << QList<int>{1, 2, 3, 4, 5, 6, 7} << QList<int>{14, 28, 42, 57, 71, 85, 100};
        QTest::newRow("50") << 50 << QList<int>{28, 29, 30, 50} << QList<int>{56, 57, 60, 100};
        QTest::newRow("100") << 100 << QList<int>{28, 29, 56, 57, 58, 100} << QList<int>{28, 28, 56, 56, 57, 100};
        QTest::newRow("200") << 200 << QList<int>{1, 2, 3, 200} << QList<int>{0, 1, 1, 100};
    }

    void progress_values()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, values);
        ConverterThread batch(refused(total), dir.path());
        const QList<int> progress = progress_of(run_batch(batch));
        QCOMPARE(progress.size(), total);
        for (qsizetype i = 0; i < positions.size(); ++i)
            QCOMPARE(progress[positions[i] - 1], values[i]);
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i] >= progress[i - 1]);
        if (total == 100) {
            QVERIFY(!progress.contains(29) && !progress.contains(58));
            QCOMPARE(progress.count(28), 2);
            QCOMPARE(progress.count(56), 2);
        }
    }

    // Whatever a conversion throws becomes one error line, and the batch goes on.
    void failure_messages_data()
    {
        QTest::addColumn<void *>("convert");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty message") << reinterpret_cast<void *>(&fails_without_message) << "Error: x.xpt - ";
        QTest::newRow("line breaks kept")
            << reinterpret_cast<void *>(&fails_with_lines) << "Error: x.xpt - first line\nsecond line";
        QTest::newRow("out of memory") << reinterpret_cast<void *>(&fails_out_of_memory)
                                       << "Error: x.xpt - Not enough memory to convert this file";
        QTest::newRow("not an exception class") << reinterpret_cast<void *>(&fails_with_anything)
                                                << "Error: x.xpt - unknown error";
    }

    void failure_messages()
    {
        QFETCH(void *, convert);
        QFETCH(QString, error);
        ConverterThread batch({QStringLiteral("/d/x.xpt"), QStringLiteral("/d/y.xpt")}, dir.path(), {},
                              reinterpret_cast<void (*)(const QString &, const QString &)>(convert));
        const QString message = error.mid(QStringLiteral("Error: x.xpt - ").size());
        QCOMPARE(run_batch(batch),
                 (QStringList{"Processing: x.xpt", "failed /d/x.xpt: " + message, error, "progress 50",
                              "Processing: y.xpt", "failed /d/y.xpt: " + message, QString(error).replace("x.xpt", "y.xpt"),
                              "progress 100", "Conversion complete!", "finished"}));
    }

    // What is no regular file fails as what it is, found before anything opens it: a named
    // pipe would hold the batch until a writer came. The batch goes on, and a symbolic link to
    // a SAS file converts.
    void special_files()
    {
        QTemporaryDir in;
        QTemporaryDir out;
        const QString pipe = in.filePath(QStringLiteral("pipe.xpt"));
        const QString device = in.filePath(QStringLiteral("null.sas7bdat"));
        const QString socket = in.filePath(QStringLiteral("socket.xpt"));
        const QString link = in.filePath(QStringLiteral("link.xpt"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), device));
        QVERIFY(QFile::link(good_xpt, link));
        const UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native_socket = QFile::encodeName(socket);
        QVERIFY(listening && std::size_t(native_socket.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native_socket.constData(), std::size_t(native_socket.size()));
        QVERIFY(::bind(listening.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);

        ConverterThread batch({pipe, device, socket, dir.filePath(QStringLiteral("folder.xpt")), link}, out.path());
        // Should the pipe be opened after all, a writer lets the batch end: the test fails, not hangs.
        const auto writer = [&pipe] {
            const UniqueFd fd(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ::unlink(QFile::encodeName(pipe).constData());
        };
        QStringList expected;
        for (const auto &[path, what] : {std::pair{pipe, "a named pipe"}, std::pair{device, "a character device"},
                                         std::pair{socket, "a socket"},
                                         std::pair{dir.filePath(QStringLiteral("folder.xpt")), "a folder"}}) {
            const QString message = QStringLiteral("This is %1, not a SAS file").arg(QLatin1String(what));
            const QString name = QFileInfo(path).fileName();
            expected << "Processing: " + name << "failed " + path + ": " + message << "Error: " + name + " - " + message
                     << QStringLiteral("progress %1").arg(20 * (expected.size() / 4 + 1));
        }
        expected << "Processing: link.xpt" << "progress 100" << "Conversion complete!" << "finished";
        QCOMPARE(run_batch(batch, writer), expected);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"link.xlsx"});
    }

    // An input whose workbook this batch already wrote from another input fails, naming that
    // input, and the earlier workbook stays; a workbook left by an earlier run (here each
    // row's folder starts with one) is replaced as ever, and so is one of the same input
    // listed again, under any path.
    void same_workbook_twice_data()
    {
        QTest::addColumn<QStringList>("files");   // in the test's folder
        QTest::addColumn<QStringList>("failing"); // "input: earlier input", or "input" failing otherwise
        QTest::addColumn<QString>("value");       // what the workbook holds at the end
        QTest::newRow("same name, two folders")
            << QStringList{"a/dm.sas7bdat", "b/dm.sas7bdat"} << QStringList{"b/dm.sas7bdat: a/dm.sas7bdat"} << "1.0";
        QTest::newRow("two folders, the other way")
            << QStringList{"b/dm.sas7bdat", "a/dm.sas7bdat"} << QStringList{"a/dm.sas7bdat: b/dm.sas7bdat"} << "2.0";
        QTest::newRow("data set, then transport file")
            << QStringList{"a/dm.sas7bdat", "a/dm.xpt"} << QStringList{"a/dm.xpt: a/dm.sas7bdat"} << "1.0";
        QTest::newRow("transport file, then data set")
            << QStringList{"a/dm.xpt", "a/dm.sas7bdat"} << QStringList{"a/dm.sas7bdat: a/dm.xpt"} << "3.0";
        QTest::newRow("three, the first wins")
            << QStringList{"a/dm.sas7bdat", "b/dm.sas7bdat", "a/dm.xpt"}
            << QStringList{"b/dm.sas7bdat: a/dm.sas7bdat", "a/dm.xpt: a/dm.sas7bdat"} << "1.0";
        QTest::newRow("the same input by another path")
            << QStringList{"a/dm.sas7bdat", "b/../a/dm.sas7bdat"} << QStringList{} << "1.0";
        QTest::newRow("the first failed, so the second writes")
            << QStringList{"c/dm.sas7bdat", "b/dm.sas7bdat"} << QStringList{"c/dm.sas7bdat"} << "2.0";
    }

    void same_workbook_twice()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, failing);
        QFETCH(QString, value);
        QTemporaryDir in;
        QVERIFY(QDir(in.path()).mkpath("a") && QDir(in.path()).mkpath("b") && QDir(in.path()).mkpath("c"));
        QVERIFY(fixture::write(in.filePath("a/dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(in.filePath("b/dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {2.0})}));
        QVERIFY(fixture::write(in.filePath("a/dm.xpt"), fixture::Format::xport, {fixture::numbers("X", {3.0})}));
        QFile broken(in.filePath("c/dm.sas7bdat"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a SAS file") > 0);
        broken.close();
        QTemporaryDir out;
        QFile earlier_run(out.filePath("dm.xlsx"));
        QVERIFY(earlier_run.open(QIODevice::WriteOnly) && earlier_run.write("an earlier run's workbook") > 0);
        earlier_run.close();

        QStringList paths;
        for (const QString &file : files)
            paths << in.filePath(file);
        ConverterThread batch(paths, out.path());
        QStringList failures;
        connect(&batch, &ConverterThread::file_failed, [&](const QString &path, const QString &message) {
            failures << path + ": " + message;
        });
        const QStringList log = run_batch(batch);
        QCOMPARE(failures.size(), failing.size());
        for (qsizetype i = 0; i < failing.size(); ++i) {
            const QStringList both = failing[i].split(QStringLiteral(": "));
            const QString replaces = "Its workbook would replace dm.xlsx, written from ";
            // An input whose base name another shares is named in full in its message.
            const QString name = QFileInfo(both[0]).fileName();
            const bool shared = std::count_if(files.begin(), files.end(), [&](const QString &f) {
                                    return QFileInfo(f).fileName() == name;
                                }) > 1;
            const QString named = shared ? in.filePath(both[0]) + ": " : QString();
            if (both.size() == 2)
                QCOMPARE(failures[i],
                         in.filePath(both[0]) + ": " + named + replaces + in.filePath(both[1]) + " earlier in this batch");
            else
                QVERIFY2(failures[i].startsWith(in.filePath(both[0]) + ": ") && !failures[i].contains(replaces),
                         qPrintable(failures[i]));
        }
        QCOMPARE(log.filter("Error: ").size(), failing.size());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"dm.xlsx"});
        QCOMPARE(workbook::read(out.filePath("dm.xlsx")).at("A2").value, value);
    }

    // Ctrl-C, SIGTERM and SIGHUP never interrupt the batch's own calls: its thread, and every
    // thread a conversion starts, keep them blocked, so their handlers run on another thread.
    void stop_signals_kept_off()
    {
        QVERIFY(!stop_signals_blocked()); // the test's own thread takes them
        ConverterThread batch({QStringLiteral("any.sas7bdat")}, dir.path(), {}, &records_signal_masks);
        run_batch(batch);
        QVERIFY(blocked_on_worker);
        QVERIFY(blocked_on_helper);
        QVERIFY(!stop_signals_blocked());
    }

    // The file system may give a replaced workbook's inode to a new file: its newest holder
    // counts, and the input that wrote the earlier file no longer owns it. Here the disk is a
    // table of paths to inodes, changed between steps as renames and removals would.
    void reused_inode()
    {
        QMap<QString, ino_t> disk{{"in/a.sas7bdat", 1}, {"in/b.sas7bdat", 2}, {"in/c.sas7bdat", 3}};
        BatchWorkbooks written([&disk](const QString &path, BatchWorkbooks::FileId &id) {
            if (!disk.contains(path))
                return false;
            id = {1, disk.value(path)};
            return true;
        });
        const auto failure = [&written](const QString &input, const QString &workbook) {
            try {
                written.check(input, workbook);
            } catch (const ConversionError &error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        QCOMPARE(failure("in/a.sas7bdat", "out/a.xlsx"), QString());
        disk["out/a.xlsx"] = 10;
        written.add("in/a.sas7bdat", "out/a.xlsx");
        QCOMPARE(failure("in/b.sas7bdat", "out/a.xlsx"),
                 QStringLiteral("Its workbook would replace a.xlsx, written from in/a.sas7bdat earlier in this batch"));

        // a.xlsx goes, and its inode comes back as b.xlsx.
        disk.remove("out/a.xlsx");
        QCOMPARE(failure("in/b.sas7bdat", "out/b.xlsx"), QString());
        disk["out/b.xlsx"] = 10;
        written.add("in/b.sas7bdat", "out/b.xlsx");
        QCOMPARE(failure("in/b.sas7bdat", "out/b.xlsx"), QString()); // b listed again replaces its own
        QCOMPARE(failure("in/c.sas7bdat", "out/b.xlsx"),
                 QStringLiteral("Its workbook would replace b.xlsx, written from in/b.sas7bdat earlier in this batch"));
    }

    // A stop request lets the file in hand finish and starts no other.
    void stop_between_files()
    {
        QTemporaryDir out;
        ConverterThread batch({good_sas, good_xpt, good_sas}, out.path());
        // Asked from the worker's own thread while the first file is in hand.
        connect(&batch, &ConverterThread::status, &batch, [&batch] { batch.request_stop(); }, Qt::DirectConnection);
        QCOMPARE(run_batch(batch), (QStringList{"Processing: good.sas7bdat", "progress 33", "Conversion stopped.",
                                                "finished"}));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("good.xlsx")});
    }

    // The worker owns copies of its inputs, and may be destroyed while its thread runs.
    void owns_its_inputs()
    {
        QStringList files{good_sas};
        QTemporaryDir out;
        QString folder = out.path();
        ConverterThread batch(files, folder);
        QCOMPARE(batch.parent(), nullptr);
        files.clear();
        folder.clear();
        run_batch(batch);
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("good.xlsx"))));

        auto *running = new ConverterThread(refused(1000), out.path());
        running->start();
        delete running; // asks it to stop and waits: never "Destroyed while thread is still running"
    }
};

QTEST_GUILESS_MAIN(TestConverterThread)
#include "test_converter_thread.moc"
