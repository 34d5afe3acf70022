// The width and decimals of each variable's display format: ReadStat's text of the format
// completed from the data set's column format subheader, and proven on every real file at
// hand (../shared): where ReadStat's text carries a width, the subheader's is the same, and
// where parso's metadata states a format, the reading is that format. The real files are
// skipped without ../shared, and fail then where QUILLMONT_REQUIRE_ALL=1.

#include "conversion/core/conversion_error.h"
#include "conversion/read/formats/format_names.h"
#include "conversion/read/formats/format_widths.h"
#include "conversion/read/sas_reader.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(DisplayFormat)
Q_DECLARE_METATYPE(std::optional<StoredFormatWidth>)
Q_DECLARE_METATYPE(fixture::Format)

// How QCOMPARE prints a format: "COMMA 12.2".
char *toString(const DisplayFormat &f)
{
    return QTest::toString(QStringLiteral("%1 %2.%3").arg(QString::fromStdString(f.name)).arg(f.width).arg(f.decimals));
}

namespace {

const QString shared_dir = QStringLiteral(QUILLMONT_SHARED_DIR);

bool has_shared() { return QDir(shared_dir).exists(QStringLiteral("corpus")); }

// The formats parso's metadata gives for the variables of `data_set`, in order; empty when
// it has none. Its lines are "Number,Name,Type,Data length,Format,Label".
QStringList parso_formats(const QString &data_set)
{
    const QFileInfo info(data_set);
    QFile meta(info.dir().filePath(QStringLiteral("../csv/") + info.completeBaseName() + QStringLiteral("_meta.csv")));
    QStringList formats;
    if (!meta.open(QIODevice::ReadOnly))
        return formats;
    for (const QByteArray &line : meta.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        bool number = false;
        fields.front().toInt(&number);
        if (number && fields.size() >= 5)
            formats << QString::fromUtf8(fields[4]);
    }
    return formats;
}

} // namespace

class TestFormatWidths : public QObject
{
    Q_OBJECT

private slots:
    void completed_from_the_subheader_data()
    {
        QTest::addColumn<QByteArray>("reported");
        QTest::addColumn<std::optional<StoredFormatWidth>>("stored");
        QTest::addColumn<DisplayFormat>("expected");
        using Stored = std::optional<StoredFormatWidth>;
        QTest::newRow("64-bit: name and width") << QByteArray("COMMA12") << Stored({12, 2}) << DisplayFormat{"COMMA", 12, 2};
        QTest::newRow("32-bit: the name alone") << QByteArray("COMMA") << Stored({12, 2}) << DisplayFormat{"COMMA", 12, 2};
        QTest::newRow("ReadStat's writer: the whole text") << QByteArray("COMMA12.2") << Stored({0, 0}) << DisplayFormat{"COMMA", 12, 2};
        QTest::newRow("transport file") << QByteArray("PERCENT8.1") << Stored() << DisplayFormat{"PERCENT", 8, 1};
        QTest::newRow("disagreeing width: the name only") << QByteArray("COMMA10") << Stored({12, 2}) << DisplayFormat{"COMMA", 0, 0};
        QTest::newRow("disagreeing decimals: the name only") << QByteArray("COMMA12.1") << Stored({12, 2}) << DisplayFormat{"COMMA", 0, 0};
        QTest::newRow("agreeing whole text") << QByteArray("COMMA12.2") << Stored({12, 2}) << DisplayFormat{"COMMA", 12, 2};
        QTest::newRow("w.d") << QByteArray("8.3") << Stored() << DisplayFormat{"", 8, 3};
        QTest::newRow("w.d, 32-bit") << QByteArray("") << Stored({8, 3}) << DisplayFormat{"", 8, 3};
        QTest::newRow("digits within the name") << QByteArray("E8601DT26.6") << Stored() << DisplayFormat{"E8601DT", 26, 6};
        QTest::newRow("lower case, padding") << QByteArray("yymmdd10. \0", 11) << Stored() << DisplayFormat{"YYMMDD", 10, 0};
        QTest::newRow("text format") << QByteArray("$CHAR10.") << Stored() << DisplayFormat{"$CHAR", 10, 0};
        QTest::newRow("no format") << QByteArray("") << Stored({0, 0}) << DisplayFormat{};
    }

    void completed_from_the_subheader()
    {
        QFETCH(QByteArray, reported);
        QFETCH(std::optional<StoredFormatWidth>, stored);
        QFETCH(DisplayFormat, expected);
        QCOMPARE(display_format(std::string(reported.constData(), static_cast<std::size_t>(reported.size())), stored), expected);
    }

    // ReadStat's writer stores a data set's format as one text; a transport file keeps name,
    // width and decimals apart. Both read back whole, in either layout.
    void fixtures_keep_width_and_decimals_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::newRow("sas7bdat") << fixture::Format::sas7bdat;
        QTest::newRow("sas7bdat 32-bit") << fixture::Format::sas7bdat_32bit;
        QTest::newRow("xport") << fixture::Format::xport;
        QTest::newRow("xport 5") << fixture::Format::xport5;
    }

    void fixtures_keep_width_and_decimals()
    {
        QFETCH(fixture::Format, format);
        QTemporaryDir dir;
        const bool xport = format == fixture::Format::xport || format == fixture::Format::xport5;
        const QString path = dir.filePath(xport ? QStringLiteral("f.xpt") : QStringLiteral("f.sas7bdat"));
        std::string error;
        QVERIFY2(fixture::write(path, format,
                                {fixture::numbers("money", {1234.5}, "COMMA12.2"), fixture::numbers("share", {0.5}, "PERCENT8.1"),
                                 fixture::numbers("plain", {1.0})},
                                &error),
                 error.c_str());
        const DataTable table = read_sas_file(path, xport ? SasFormat::xport : SasFormat::sas7bdat);
        QCOMPARE(table.columns.at(0).display_format(), (DisplayFormat{"COMMA", 12, 2}));
        QCOMPARE(table.columns.at(1).display_format(), (DisplayFormat{"PERCENT", 8, 1}));
        QCOMPARE(table.columns.at(2).display_format(), DisplayFormat{});
    }

    void real_files_agree_data()
    {
        if (!has_shared())
            QSKIP("no SAS corpus at ../shared (the shared test data)");
        QTest::addColumn<QString>("path");
        for (const char *folder : {"corpus", "corpus-extra", "regression"}) {
            QDirIterator it(QDir(shared_dir).filePath(QString::fromLatin1(folder)), {QStringLiteral("*.sas7bdat")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(QDir(shared_dir).relativeFilePath(path))) << path;
            }
        }
    }

    void real_files_agree()
    {
        QFETCH(QString, path);
        DataTable table;
        try {
            table = read_sas_file(path, SasFormat::sas7bdat);
        } catch (const ConversionError &) {
            QSKIP("not readable, as test_corpus expects");
        }
        const QStringList parso = parso_formats(path);
        if (!parso.isEmpty())
            QCOMPARE(parso.size(), qsizetype(table.columns.size()));
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const Column &column = table.columns[i];
            const DisplayFormat reported = parse_display_format(column.format());
            const DisplayFormat &read = column.display_format();
            QCOMPARE(read.name, reported.name);
            // ReadStat's width, where it gives one (64-bit files), is the subheader's.
            if (reported.width != 0) {
                QCOMPARE(read.width, reported.width);
                ++agreed_;
            }
            completed_ += read != reported;
            if (!parso.isEmpty()) {
                QCOMPARE(read, parse_display_format(parso[static_cast<qsizetype>(i)].toStdString()));
                ++stated_;
            }
        }
    }

    void cleanupTestCase()
    {
        if (agreed_ + completed_ + stated_ > 0)
            qInfo("%d widths as ReadStat gives them, %d formats completed from the subheaders, %d as parso states them",
                  agreed_, completed_, stated_);
    }

private:
    int agreed_ = 0;
    int completed_ = 0;
    int stated_ = 0;
};

int main(int argc, char **argv)
{
    if (!has_shared() && qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == u"1") {
        std::printf("no SAS corpus at %s (the shared test data, ../shared)\n", qPrintable(shared_dir));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestFormatWidths test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_format_widths.moc"
