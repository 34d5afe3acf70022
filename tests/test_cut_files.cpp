// Files cut short, or that do not match what their headers state, fail with a message that
// says what is wrong, whether read whole or in parts, and leave an existing workbook as it
// was; whole files convert, those whose padding looks like a record or whose last record ends
// in blanks included.

#include "conversion/batch/convert_file.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using files::entries;
using files::read_all;
using files::write_all;

namespace {

QString failure_of(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// What a transport file of version 8 keeps after its variables' descriptions.
enum class Extra { none, long_label, long_format };

// A transport file of `records` records: a number and a text `width` bytes wide, the last
// text short so that the file's last record ends in blanks.
QByteArray transport(fixture::Format format, int records, std::size_t width = 29, Extra extra = Extra::none)
{
    std::vector<fixture::Value> ids;
    std::vector<std::string> names;
    for (int r = 0; r < records; ++r) {
        ids.emplace_back(double(r + 1));
        names.push_back(r + 1 == records ? "z" : ("name " + std::to_string(r)).substr(0, width));
    }
    names.front().resize(width, 'x'); // declares the width
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xpt"));
    fixture::Variable name = fixture::texts("NAME", names);
    if (extra == Extra::long_label) // in a LABELV8 record's texts
        name.label = std::string(50, 'L');
    if (extra == Extra::long_format) // in a LABELV9 record's texts
        name.format = "$LONGFORMAT29.";
    if (!fixture::write(path, format, {fixture::numbers("ID", ids), name}))
        return {};
    return read_all(path);
}

// A transport file of one text variable `width` bytes wide, holding `values`.
QByteArray texts(fixture::Format format, const std::vector<std::string> &values, std::size_t width)
{
    fixture::Variable name = fixture::texts("NAME", values);
    name.text_width = width;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xpt"));
    return fixture::write(path, format, {name}) ? read_all(path) : QByteArray();
}

// Where the observations header record is; its records follow it.
qsizetype observations_header(const QByteArray &bytes)
{
    return bytes.lastIndexOf("HEADER RECORD*******OBS");
}

// `bytes` with its OBSV8 record stating `count` observations, as SAS writes it (ReadStat's
// writer states none).
QByteArray stating(QByteArray bytes, int count)
{
    const qsizetype at = observations_header(bytes) + 48;
    bytes.replace(at, 32, QByteArray::number(count).rightJustified(15, ' ') + QByteArray(17, ' '));
    return bytes;
}

// A transport file followed by a second data set: the first file's member, from its member
// header record on, once more.
QByteArray two_data_sets(const QByteArray &bytes)
{
    return bytes + bytes.mid(3 * 80);
}

QString not_whole_records(qsizetype size)
{
    return QStringLiteral("The transport file is cut short or damaged: its length, %1 bytes, is not a whole number "
                          "of 80-byte records (the last lacks %2 bytes)")
        .arg(size)
        .arg(80 - size % 80);
}

} // namespace

class TestCutFiles : public QObject
{
    Q_OBJECT

private slots:
    void cut_and_inconsistent_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty when the file converts
        QTest::addColumn<int>("rows");        // when it converts

        const QByteArray v5 = transport(fixture::Format::xport5, 100);
        const QByteArray v8 = transport(fixture::Format::xport, 100);
        const QByteArray v8_stated = stating(v8, 100);
        QVERIFY(!v5.isEmpty() && !v8.isEmpty());
        const qsizetype start5 = observations_header(v5) + 80;
        const qsizetype start8 = observations_header(v8) + 80;
        QVERIFY(start5 % 80 == 0 && start8 % 80 == 0);
        // Records of 37 bytes: 1,600 bytes of them are 43 records and 9 bytes of the 44th.
        const QString last_lacks = "The transport file is cut short: its last observation lacks 28 of its 37 bytes";
        const QString more_than_one = "This transport file holds more than one data set; only a transport file of one "
                                      "data set can be converted";

        QTest::newRow("whole, version 5") << "dm.xpt" << v5 << "" << 100;
        QTest::newRow("whole, version 8") << "dm.xpt" << v8 << "" << 100;
        QTest::newRow("whole, version 8 stating its observations") << "dm.xpt" << v8_stated << "" << 100;
        // 3 records of 9 bytes, then 53 blanks: 5 more "records", all padding.
        QTest::newRow("padding longer than a record") << "dm.xpt" << transport(fixture::Format::xport5, 3, 1) << "" << 3;
        // Observations all blanks at the end: records where the header counts them (ReadStat
        // would drop them), padding where nothing tells them apart from it.
        std::vector<std::string> last_two_blank;
        for (int r = 1; r <= 8; ++r)
            last_two_blank.push_back("record " + std::to_string(r));
        last_two_blank.resize(10);
        const QByteArray ten_of_eight_bytes = texts(fixture::Format::xport, last_two_blank, 8);
        QCOMPARE(ten_of_eight_bytes.size(), 960); // the last record ends with the last observation
        QTest::newRow("stating its observations, the last two blank")
            << "dm.xpt" << stating(ten_of_eight_bytes, 10) << "" << 10;
        QTest::newRow("version 8, the last two blank") << "dm.xpt" << ten_of_eight_bytes << "" << 8;
        QTest::newRow("stating its observations, all blank, then padding")
            << "dm.xpt" << stating(texts(fixture::Format::xport, {"", "", ""}, 9), 3) << "" << 3;

        const QByteArray mid_record = v5.left(start5 + 50 * 37 + 10);
        QTest::newRow("cut mid-record") << "dm.xpt" << mid_record << not_whole_records(mid_record.size()) << 0;
        QTest::newRow("one byte short, stating its observations")
            << "dm.xpt" << v8_stated.left(v8_stated.size() - 1) << not_whole_records(v8_stated.size() - 1) << 0;
        QTest::newRow("cut at a record's end, version 5") << "dm.xpt" << v5.left(start5 + 1600) << last_lacks << 0;
        QTest::newRow("cut at a record's end, version 8") << "dm.xpt" << v8.left(start8 + 1600) << last_lacks << 0;
        QTest::newRow("cut at a record's end, stating its observations")
            << "dm.xpt" << v8_stated.left(start8 + 1600)
            << "The transport file is cut short: its header states 100 observations, but the file holds only 43" << 0;
        for (const auto &[extra, record] : {std::pair(Extra::long_label, "LABELV8"), std::pair(Extra::long_format, "LABELV9")}) {
            const QByteArray long_texts = stating(transport(fixture::Format::xport, 100, 29, extra), 100);
            QVERIFY(long_texts.contains(QByteArray("HEADER RECORD*******") + record));
            QTest::addRow("cut at a record's end, stating its observations, after a %s record", record)
                << "dm.xpt" << long_texts.left(observations_header(long_texts) + 80 + 1600)
                << "The transport file is cut short: its header states 100 observations, but the file holds only 43" << 0;
        }
        QTest::newRow("stating more observations than it holds")
            << "dm.xpt" << stating(v8, 102)
            << "The transport file is cut short: its header states 102 observations, but the file holds only 100" << 0;
        // The last record's 60 blanks of padding hold a 101st observation of 37 blanks: a file
        // of 101 observations, the last blank, has these very bytes.
        QTest::newRow("stating one more observation, which the padding holds") << "dm.xpt" << stating(v8, 101) << "" << 101;
        QTest::newRow("stating fewer observations than it holds")
            << "dm.xpt" << stating(v8, 99)
            << "The transport file does not match its header: the header states 99 observations, but the file holds more"
            << 0;
        QTest::newRow("two data sets, version 5") << "dm.xpt" << two_data_sets(v5) << more_than_one << 0;
        QTest::newRow("two data sets, stating their observations")
            << "dm.xpt" << two_data_sets(v8_stated) << more_than_one << 0;

        // A data set whose header states one record more, or one fewer, than its pages hold:
        // ReadStat would read one record too few, silently, from the second.
        QTemporaryDir dir;
        std::vector<fixture::Value> ids;
        for (int i = 0; i < 100; ++i)
            ids.emplace_back(double(i));
        QVERIFY(fixture::write(dir.filePath("d.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("ID", ids)}));
        const QByteArray data_set = read_all(dir.filePath("d.sas7bdat"));
        const qsizetype row_size = data_set.indexOf(QByteArray("\xF7\xF7\xF7\xF7\0\0\0\0", 8)); // its subheader
        QVERIFY(row_size > 0 && files::get_le(data_set, row_size + 48, 8) == 100);
        for (const quint64 stated : {101, 99}) {
            QByteArray misstated = data_set;
            files::put_le(misstated, row_size + 48, stated, 8);
            QTest::addRow("data set stating %llu observations of 100", stated)
                << "dm.sas7bdat" << misstated
                << QStringLiteral("The data set does not match its header: its header states %1 observations, but its "
                                  "pages hold 100").arg(stated)
                << 0;
        }
    }

    void cut_and_inconsistent_files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, rows);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        QVERIFY(write_all(input, bytes));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(write_all(out + "/dm.xlsx", "the previous workbook"));

        QCOMPARE(failure_of([&] { convert_file(input, out); }), message);
        QCOMPARE(entries(out), QStringList{QStringLiteral("dm.xlsx")});
        QCOMPARE(read_all(out + "/dm.xlsx") == "the previous workbook", !message.isEmpty());

        // The same in both readings of a transport file: whole, and in three parts.
        const SasFormat format = name.endsWith(".xpt") ? SasFormat::xport : SasFormat::sas7bdat;
        ReadOptions whole, parts;
        whole.parts_threshold = std::numeric_limits<std::uint64_t>::max();
        parts.parts_threshold = 1;
        parts.parts = 3;
        for (const ReadOptions &options : {whole, parts}) {
            DataTable table;
            QCOMPARE(failure_of([&] { table = read_sas_file(input, format, options); }), message);
            if (message.isEmpty())
                QCOMPARE(table.row_count(), std::size_t(rows));
        }
    }

    // The command line reports a cut file as any file that fails: its own error line, exit
    // status 1, the other files converted.
    void command_line()
    {
        QTemporaryDir dir;
        const QByteArray v5 = transport(fixture::Format::xport5, 100);
        QVERIFY(write_all(dir.filePath("cut.xpt"), v5.left(observations_header(v5) + 80 + 1600)));
        QVERIFY(write_all(dir.filePath("whole.xpt"), v5));
        QVERIFY(write_all(dir.filePath("cut.xlsx"), "the previous workbook"));
        const cli::Run run = cli::run({"-o", dir.path(), dir.filePath("cut.xpt"), dir.filePath("whole.xpt")});
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.errors, QStringList{"Error: cut.xpt - The transport file is cut short: its last observation lacks 28 "
                                         "of its 37 bytes"});
        QCOMPARE(read_all(dir.filePath("cut.xlsx")), QByteArray("the previous workbook"));
        QVERIFY(QFile::exists(dir.filePath("whole.xlsx")));
    }
};

QTEST_GUILESS_MAIN(TestCutFiles)
#include "test_cut_files.moc"
