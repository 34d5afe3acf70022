// The batch worker's notifications: their exact order, the progress arithmetic, failures of
// every sort, and a stop request between files.

#include "conversion/conversion_error.h"
#include "conversion/converter_thread.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <new>

namespace {

// Every notification of one batch, in the order the worker emits them (and so the order in
// which queued connections deliver them to the window). The functors have no context object,
// so they run on the worker's thread as each signal is emitted.
QStringList run_batch(ConverterThread &batch)
{
    QStringList log;
    QObject::connect(&batch, &ConverterThread::progress, [&](int p) { log << QStringLiteral("progress %1").arg(p); });
    QObject::connect(&batch, &ConverterThread::status, [&](const QString &s) { log << s; });
    QObject::connect(&batch, &ConverterThread::finished, [&] { log << QStringLiteral("finished"); });
    batch.start();
    if (!batch.wait(60000))
        log << QStringLiteral("(the thread did not end)");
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
            << QStringList{"Processing: NOTES.CSV", "Error: NOTES.CSV - Unsupported file type: .csv", "progress 100",
                           "Conversion complete!", "finished"};
        QTest::newRow("three files, the second failing")
            << QStringList{sas, "/data/notes.csv", xpt}
            << QStringList{"Processing: good.sas7bdat", "progress 33", "Processing: notes.csv",
                           "Error: notes.csv - Unsupported file type: .csv", "progress 66", "Processing: other.xpt",
                           "progress 100", "Conversion complete!", "finished"};
        QTest::newRow("same path twice")
            << QStringList{sas, sas}
            << QStringList{"Processing: good.sas7bdat", "progress 50", "Processing: good.sas7bdat", "progress 100",
                           "Conversion complete!", "finished"};
        QTest::newRow("every file failing")
            << QStringList{"a.csv", "b"}
            << QStringList{"Processing: a.csv", "Error: a.csv - Unsupported file type: .csv", "progress 50",
                           "Processing: b", "Error: b - Unsupported file type: ", "progress 100",
                           "Conversion complete!", "finished"};
        QTest::newRow("missing file")
            << QStringList{dir.filePath(QStringLiteral("gone.xpt"))}
            << QStringList{"Processing: gone.xpt", "Error: gone.xpt - Unable to open file: No such file or directory",
                           "progress 100", "Conversion complete!", "finished"};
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
                              reinterpret_cast<ConverterThread::ConvertFunction>(convert));
        QCOMPARE(run_batch(batch), (QStringList{"Processing: x.xpt", error, "progress 50", "Processing: y.xpt",
                                                error.replace("x.xpt", "y.xpt"), "progress 100",
                                                "Conversion complete!", "finished"}));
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
