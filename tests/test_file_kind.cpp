// A file that its reader cannot read is named for what it really is, when its first bytes say
// so: through convert_file (the reader chosen by the extension) and through --formats.

#include "conversion/batch/convert_file.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/file_kind.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The message convert_file() fails with, or "" when it converts.
QString failure_of(const QString &path, const QString &output_dir)
{
    try {
        convert_file(path, output_dir);
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString lower_first(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

class TestFileKind : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QByteArray data_set;
    QByteArray transport;
    QByteArray transport5;
    QByteArray catalog;

    QByteArray written(const std::function<bool(const QString &)> &write)
    {
        const QString path = dir.filePath(QStringLiteral("fixture"));
        if (!write(path))
            return {};
        QByteArray bytes = files::read_all(path);
        QFile::remove(path);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const std::vector<fixture::Variable> variables{fixture::numbers("X", {1.0, 2.0}), fixture::texts("T", {"a", "b"})};
        data_set = written([&](const QString &p) { return fixture::write(p, fixture::Format::sas7bdat, variables); });
        transport = written([&](const QString &p) { return fixture::write(p, fixture::Format::xport, variables); });
        transport5 = written([&](const QString &p) { return fixture::write(p, fixture::Format::xport5, variables); });
        // A catalog as SAS writes it where the shared test data has one; ReadStat's writer leaves
        // out the index header, which tells the kind as well but does not read.
        const QString real = QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs/owenjchen+sas_code/formats.sas7bcat");
        catalog = QFileInfo::exists(real) ? files::read_all(real)
                                          : written([](const QString &p) { return fixture::write_catalog(p, {{"SEXF", {{1.0, "Male"}}}}); });
        QVERIFY(!data_set.isEmpty() && !transport.isEmpty() && !transport5.isEmpty() && !catalog.isEmpty());
    }

    // What each kind of file gives, read as a data set, as a transport file and as a format
    // catalog: "" where it reads, else the message. Where a file is of the kind its reader
    // expects, the reader's own message stands.
    void messages_by_kind_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("as_data_set");
        QTest::addColumn<QString>("as_transport");
        QTest::addColumn<QString>("as_catalog");
        const QString data_set_is = "This is a SAS data set (.sas7bdat), not a ";
        const QString transport_is = "This is a SAS transport file (.xpt), not a ";
        const QString catalog_is = "This is a SAS format catalog (.sas7bcat), not a ";
        const QString cport = "This is a SAS transport file in CPORT format, which is not supported";
        const QString empty = "The file is empty";
        const QString foreign = "This is not a SAS file: it starts like ";
        const QString cut = "Unable to read from file: the file ends too early; it is truncated or not a SAS file";

        QTest::newRow("data set") << data_set << "" << data_set_is + "transport file" << data_set_is + "format catalog";
        QTest::newRow("transport file") << transport << transport_is + "data set" << "" << transport_is + "format catalog";
        QTest::newRow("transport file, version 5")
            << transport5 << transport_is + "data set" << "" << transport_is + "format catalog";
        QTest::newRow("format catalog") << catalog << catalog_is + "data set" << catalog_is + "transport file" << "";
        QTest::newRow("data set cut short") << data_set.left(2000) << cut << data_set_is + "transport file"
                                            << data_set_is + "format catalog";
        QTest::newRow("CPORT") << QByteArray("**COMPRESSED** **COMPRESSED** **COMPRESSED** **COMPRESSED** **COMPRESSED********")
                                      .append(400, '\0')
                               << cport << cport << cport;
        QTest::newRow("empty") << QByteArray() << empty << empty << empty;
        QTest::newRow("workbook") << QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10).append("[Content_Types].xml")
                                  << foreign + "a zip file, as an Excel workbook (.xlsx) does"
                                  << foreign + "a zip file, as an Excel workbook (.xlsx) does"
                                  << foreign + "a zip file, as an Excel workbook (.xlsx) does";
        QTest::newRow("Excel 97-2003") << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1").append(600, '\0')
                                       << foreign + "an Office 97-2003 document (.xls, .doc)"
                                       << foreign + "an Office 97-2003 document (.xls, .doc)"
                                       << foreign + "an Office 97-2003 document (.xls, .doc)";
        QTest::newRow("CSV") << QByteArray("USUBJID,AGE\nS-001,34\n") << foreign + "a CSV or other delimited text file"
                             << foreign + "a CSV or other delimited text file"
                             << foreign + "a CSV or other delimited text file";
        QTest::newRow("SAS program") << QByteArray("proc format;\n  value sexf 1='Male';\nrun;\n")
                                     << foreign + "a text file" << foreign + "a text file" << foreign + "a text file";
        QTest::newRow("PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n") << foreign + "a PDF document"
                             << foreign + "a PDF document" << foreign + "a PDF document";
    }

    void messages_by_kind()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, as_data_set);
        QFETCH(QString, as_transport);
        QFETCH(QString, as_catalog);
        QTemporaryDir out;
        for (const auto &[name, expected] : {std::pair{QStringLiteral("dm.sas7bdat"), as_data_set},
                                             std::pair{QStringLiteral("dm.xpt"), as_transport}}) {
            const QString input = dir.filePath(name);
            QVERIFY(files::write_all(input, bytes));
            QCOMPARE(failure_of(input, out.path()), expected);
        }

        const QString formats = dir.filePath(QStringLiteral("formats.sas7bcat"));
        QVERIFY(files::write_all(formats, bytes));
        QVERIFY(files::write_all(dir.filePath("good.sas7bdat"), data_set));
        const cli::Run r = cli::run({"--formats", formats, "-o", out.path(), dir.filePath("good.sas7bdat")});
        if (as_catalog.isEmpty()) {
            if (r.exit_code != 0 && !QFileInfo::exists(QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs"))) {
                if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == QStringLiteral("1"))
                    QFAIL("no format catalogs at ../shared/catalogs");
                QSKIP("no real format catalog at ../shared/catalogs (the shared test data)");
            }
            QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        } else {
            QCOMPARE(r.exit_code, 2);
            QCOMPARE(r.err, "quillmont-convert: the format catalog " + formats + " could not be read: "
                                + lower_first(as_catalog) + "\n");
        }
    }

    // Text is what has no control characters but tab, line breaks and form feed: DEL (0x7F)
    // is one, and a file with it is of no kind known, whose reader's own message stands.
    // Bytes from 0x80 on are text in some character set.
    void text_or_not_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << QByteArray("Notes on the data sets\f\r\nPage two\n") << int(FileKind::text);
        QTest::newRow("delimited") << QByteArray("USUBJID\tAGE\nS-001\t34\n") << int(FileKind::delimited);
        QTest::newRow("Latin-1 and UTF-8") << QByteArray("H\xf6he, H\xc3\xb6he\n") << int(FileKind::delimited);
        QTest::newRow("a DEL") << QByteArray("USUBJID,AGE\x7f\nS-001,34\n") << int(FileKind::unknown);
        QTest::newRow("a NUL") << QByteArray("USUBJID,AGE\0\n", 13) << int(FileKind::unknown);
        QTest::newRow("an escape") << QByteArray("\x1b[1mUSUBJID\n") << int(FileKind::unknown);
    }

    void text_or_not()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const QString path = dir.filePath(QStringLiteral("sample"));
        QVERIFY(files::write_all(path, bytes));
        const std::optional<FileKind> found = file_kind(QFile::encodeName(path).constData());
        QVERIFY(found);
        QCOMPARE(int(*found), kind);
    }
};

QTEST_GUILESS_MAIN(TestFileKind)
#include "test_file_kind.moc"
