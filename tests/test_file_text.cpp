// The text of real files, decoded as the file declares it or as the caller names it: each
// value from a fresh state, an invalid byte as U+FFFD alone, undeclared text as UTF-8 where
// it is valid UTF-8 and Windows-1252 otherwise. ReadStat's writer declares UTF-8 and writes
// text as it is given, so each data set here has its character set code changed afterwards.
// The table of every code against independent decoders is test_text_decoding.py.

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "support/files.h"
#include "support/sas_fixture.h"
#include "support/workbook.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace {

// Where a SAS7BDAT header keeps its character set code.
constexpr qsizetype encoding_at = 70;

using Texts = std::vector<std::string>;

// Writes `values` as the one variable "name" of a file of `format`, declaring the character
// set `code` (a data set; -1 keeps what ReadStat's writer declares), and returns its path.
QString write_texts(const QTemporaryDir &dir, fixture::Format format, int code, const Texts &values)
{
    const QString path = dir.filePath(format == fixture::Format::xport ? QStringLiteral("transport.xpt")
                                                                       : QStringLiteral("data_set.sas7bdat"));
    if (!fixture::write(path, format, {fixture::texts("name", values)}))
        return {};
    if (code >= 0) {
        QByteArray file = files::read_all(path);
        file[encoding_at] = char(code);
        files::write_all(path, file);
    }
    return path;
}

QStringList column(const DataTable &table)
{
    QStringList texts;
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        const std::string_view text = table.columns[0].text(row);
        texts << QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(Texts)

class TestFileText : public QObject
{
    Q_OBJECT

private slots:
    void declared_and_named_character_sets_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<Texts>("values");
        QTest::addColumn<QStringList>("expected");
        const int sas7bdat = int(fixture::Format::sas7bdat);
        const int xport = int(fixture::Format::xport);
        // ReadStat 1.1.8 fails the whole file on 0x81 ("invalid byte sequence").
        QTest::newRow("Windows-1252 with a byte it does not define")
            << sas7bdat << 62 << QString() << Texts{"caf\xe9", "A\x81" "B", "plain"}
            << QStringList{"café", "A\uFFFDB", "plain"};
        // glibc's Windows-1258 converter holds a letter back for a tone mark that may follow;
        // ReadStat let it run on into the next value.
        QTest::newRow("Windows-1258, no letter held into the next value")
            << sas7bdat << 68 << QString() << Texts{"\xe0", "b\xe9", "c\xd2"}
            << QStringList{"à", "bé", "c\u0309"};
        // ReadStat 1.1.8 refuses these character sets.
        QTest::newRow("Mac Hebrew") << sas7bdat << 71 << QString() << Texts{"\xf9\xec\xe5\xed"}
                                    << QStringList{"שלום"};
        QTest::newRow("IBM 1381") << sas7bdat << 128 << QString() << Texts{"\xd6\xd0\xce\xc4"}
                                  << QStringList{"中文"};
        QTest::newRow("Japanese Windows (136, not Korean)") << sas7bdat << 136 << QString()
                                                            << Texts{"\x93\xfa\x96\x7b"} << QStringList{"日本"};
        // Transport files declare nothing, nor do data sets with code 0.
        QTest::newRow("transport file, Latin-1 and UTF-8")
            << xport << -1 << QString() << Texts{"caf\xe9", "caf\xc3\xa9", "\xe6\x97\xa5"}
            << QStringList{"café", "café", "日"};
        QTest::newRow("data set declaring no character set")
            << sas7bdat << 0 << QString() << Texts{"na\xefve", "na\xc3\xafve"} << QStringList{"naïve", "naïve"};
        QTest::newRow("a code not known, ASCII") << sas7bdat << 93 << QString() << Texts{"plain"}
                                                 << QStringList{"plain"};
        // The caller's character set wins, for any file.
        QTest::newRow("named: data set") << sas7bdat << 62 << QStringLiteral("wcyrillic")
                                         << Texts{"\xcf\xf0\xe8"} << QStringList{"При"};
        QTest::newRow("named: transport file, iconv's name")
            << xport << -1 << QStringLiteral("SHIFT_JIS") << Texts{"\x93\xfa"} << QStringList{"日"};
    }

    void declared_and_named_character_sets()
    {
        QFETCH(int, format);
        QFETCH(int, code);
        QFETCH(QString, encoding);
        QFETCH(Texts, values);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString path = write_texts(dir, fixture::Format(format), code, values);
        QVERIFY(!path.isEmpty());
        ReadOptions options;
        options.encoding = encoding.toStdString();
        const DataTable table = read_sas_file(
            path, format == int(fixture::Format::xport) ? SasFormat::xport : SasFormat::sas7bdat, options);
        QCOMPARE(column(table), expected);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("error");
        QTest::newRow("a code not known, other text")
            << 93 << QString()
            << QStringLiteral("The file's text is in a character set this reader does not know (code 93 in its "
                              "header); quillmont-convert --encoding NAME reads it as NAME");
        QTest::newRow("a name not known") << 62 << QStringLiteral("klingon")
                                          << QStringLiteral("Unknown character set: klingon");
    }

    void refusals()
    {
        QFETCH(int, code);
        QFETCH(QString, encoding);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = write_texts(dir, fixture::Format::sas7bdat, code, {"caf\xe9"});
        ReadOptions options;
        options.encoding = encoding.toStdString();
        try {
            read_sas_file(path, SasFormat::sas7bdat, options);
            QFAIL("read");
        } catch (const ConversionError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // The command line's --encoding reaches the reader, for every file of the batch.
    void command_line_encoding()
    {
        QTemporaryDir dir;
        const QString data_set = write_texts(dir, fixture::Format::sas7bdat, 62, {"\xcf\xf0\xe8"});
        const QString transport = write_texts(dir, fixture::Format::xport, -1, {"\xcf\xf0\xe8"});
        QProcess process;
        process.start(QStringLiteral(QUILLMONT_BIN_DIR "/quillmont-convert"),
                      {"--encoding", "wcyrillic", "-o", dir.path(), data_set, transport});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        for (const QString &name : {QStringLiteral("data_set.xlsx"), QStringLiteral("transport.xlsx")}) {
            const workbook::Contents contents = workbook::read(dir.filePath(name));
            QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
            QCOMPARE(contents.at(QStringLiteral("A2")).value, QStringLiteral("При"));
        }
    }
};

QTEST_GUILESS_MAIN(TestFileText)
#include "test_file_text.moc"
