// Path operations, and the extension rule that decides which files are converted.

#include "conversion/batch/convert_file.h"
#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void components_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("stem");

        QTest::newRow("plain") << "/data/dm.sas7bdat" << "dm.sas7bdat" << ".sas7bdat" << "dm";
        QTest::newRow("upper case") << "/data/DM.SAS7BDAT" << "DM.SAS7BDAT" << ".SAS7BDAT" << "DM";
        QTest::newRow("no folder") << "visit.xpt" << "visit.xpt" << ".xpt" << "visit";
        QTest::newRow("two dots in name") << "/d/lab.week1.sas7bdat" << "lab.week1.sas7bdat" << ".sas7bdat" << "lab.week1";
        QTest::newRow("no extension") << "/data/README" << "README" << "" << "README";
        QTest::newRow("dot only in folder") << "/data/trial.2/README" << "README" << "" << "README";
        QTest::newRow("ends in dot") << "/data/file." << "file." << "." << "file";
        QTest::newRow("dot then xpt only") << "/data/.xpt" << ".xpt" << "" << ".xpt";
        QTest::newRow("two dots then xpt") << "/data/..xpt" << "..xpt" << "" << "..xpt";
        QTest::newRow("a, two dots, xpt") << "/data/a..xpt" << "a..xpt" << ".xpt" << "a.";
        QTest::newRow("trailing blank kept") << "/d/x.sas7bdat " << "x.sas7bdat " << ".sas7bdat " << "x";
        QTest::newRow("backup suffix") << "/d/x.sas7bdat.bak" << "x.sas7bdat.bak" << ".bak" << "x.sas7bdat";
        QTest::newRow("leading blank") << "/d/ x.xpt" << " x.xpt" << ".xpt" << " x";
        QTest::newRow("unicode") << "/données/数据 ü.Xpt" << "数据 ü.Xpt" << ".Xpt" << "数据 ü";
        QTest::newRow("trailing separator") << "/data/" << "" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
#ifndef Q_OS_WIN
        QTest::newRow("backslash is a character") << "/d/a\\b.xpt" << "a\\b.xpt" << ".xpt" << "a\\b";
#endif
    }

    void components()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, extension);
        QFETCH(QString, stem);
        QCOMPARE(paths::base_name(path), base);
        QCOMPARE(paths::extension(path), extension);
        QCOMPARE(paths::stem(path), stem);
    }

    void join_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        const QString sep = QDir::separator();
        QTest::newRow("plain") << "/out" << "dm.xlsx" << "/out" + sep + "dm.xlsx";
        QTest::newRow("folder ends in separator") << "/out/" << "dm.xlsx" << "/out/dm.xlsx";
        QTest::newRow("root") << "/" << "dm.xlsx" << "/dm.xlsx";
        QTest::newRow("relative") << "out" << "dm.xlsx" << "out" + sep + "dm.xlsx";
        QTest::newRow("blank kept") << "/out " << "dm.xlsx" << "/out " + sep + "dm.xlsx";
    }

    void join()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, joined);
        QCOMPARE(paths::join(folder, name), joined);
    }

    // A refused file is refused by its name alone: it need not exist, and nothing is written.
    void refused_extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("csv") << "notes.csv" << "Unsupported file type: .csv";
        QTest::newRow("CSV upper case") << "NOTES.CSV" << "Unsupported file type: .csv";
        QTest::newRow("no extension") << "README" << "Unsupported file type: ";
        QTest::newRow("dot in folder only") << "trial.2/README" << "Unsupported file type: ";
        QTest::newRow("ends in dot") << "file." << "Unsupported file type: .";
        QTest::newRow("trailing blank") << "dm.sas7bdat " << "Unsupported file type: .sas7bdat ";
        QTest::newRow("xport") << "dm.xport" << "Unsupported file type: .xport";
        QTest::newRow("backup") << "dm.sas7bdat.bak" << "Unsupported file type: .bak";
        QTest::newRow("hidden xpt") << ".xpt" << "Unsupported file type: ";
        QTest::newRow("non-ASCII capitals lower-cased") << "DATA.ÄÖ" << "Unsupported file type: .äö";
    }

    void refused_extensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        try {
            convert_file(out.filePath(QStringLiteral("missing/") + name), out.path());
            QFAIL("the file was not refused");
        } catch (const ConversionError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QVERIFY(QDir(out.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Extensions in any case are accepted: a missing file then fails in the reader, not as a
    // refused type.
    void accepted_extensions_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"a.sas7bdat", "a.SAS7BDAT", "a.Sas7Bdat", "a.xpt", "a.XPT", "a..xpt"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    void accepted_extensions()
    {
        QFETCH(QString, name);
        QTemporaryDir out;
        try {
            convert_file(out.filePath(name), out.path());
            QFAIL("a missing file converted");
        } catch (const ConversionError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to open file: No such file or directory"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
