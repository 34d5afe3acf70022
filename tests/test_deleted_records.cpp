// Records that SAS marked as deleted are not read. ReadStat's writer cannot write deleted
// records, so each fixture is a file it wrote with a few bytes changed as SAS changes them
// when it deletes: the data page's deletion bitmap for uncompressed records, the pointer's
// compression code for compressed ones, and the deleted count of the row size subheader.
// The real files that SAS wrote are in the corpus test.

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace {

// What ReadStat's writer lays out: the 64-bit little-endian layout, a header of 8192 bytes,
// pages of 4096 bytes; the first page holds the subheaders, the row size subheader first,
// and, in a compressed file, the records; uncompressed records are on the second page.
constexpr qsizetype first_page = 8192;
constexpr qsizetype page_size = 4096;
constexpr qsizetype page_header = 40;
constexpr qsizetype pointer_size = 24;

quint64 get(const QByteArray &bytes, qsizetype at, int width = 8)
{
    return files::get_le(bytes, at, width);
}

void put(QByteArray &bytes, qsizetype at, quint64 value, int width = 8)
{
    files::put_le(bytes, at, value, width);
}

qsizetype page_at(int page)
{
    return first_page + page * page_size;
}

qsizetype pointer_at(int i)
{
    return page_at(0) + page_header + i * pointer_size;
}

// Marks `records` as deleted the way SAS does and declares `declared` deleted records.
// `unused`, when not negative, replaces the data page's count of unused bytes, which
// places the bitmap.
void mark_deleted(QByteArray &file, fixture::Format format, const QList<int> &records, int declared, qint64 unused)
{
    const qsizetype row_size = page_at(0) + qsizetype(get(file, pointer_at(0)));
    QCOMPARE(get(file, row_size, 4), quint64(0xF7F7F7F7));
    put(file, row_size + 56, quint64(declared));
    if (format == fixture::Format::sas7bdat_compressed) {
        // The records' pointers follow the subheaders', in record order, compression code 4.
        const int subheaders = int(get(file, page_at(0) + 36, 2));
        int first_record = 0;
        while (first_record < subheaders && file.at(pointer_at(first_record) + 16) != 4)
            ++first_record;
        for (int r : records) {
            QCOMPARE(int(file.at(pointer_at(first_record + r) + 16)), 4);
            file[pointer_at(first_record + r) + 16] = 5;
        }
        return;
    }
    const qsizetype data = page_at(1);
    QCOMPARE(get(file, data + 32, 2), quint64(0x100)); // a data page
    put(file, data + 32, 0x180, 2);
    if (unused >= 0)
        put(file, data + 24, quint64(unused));
    const qsizetype bitmap = data + page_header + qsizetype(get(file, data + 34, 2) * get(file, row_size + 40))
                             + qsizetype(get(file, data + 24));
    for (int r : records)
        file[bitmap + r / 8] = char(file.at(bitmap + r / 8) | 0x80 >> r % 8);
}

} // namespace

Q_DECLARE_METATYPE(fixture::Format)

class TestDeletedRecords : public QObject
{
    Q_OBJECT

private slots:
    // Five records, ID 0 to 4, and a text beside each; `deleted` are marked as deleted.
    // A damaged mark, one that does not account for exactly the declared deleted records,
    // leaves the file as ReadStat reads it on its own.
    void deleted_records_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<int>("declared"); // -1: as many as marked
        QTest::addColumn<qint64>("unused"); // -1: as written
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("error");
        const auto plain = fixture::Format::sas7bdat;
        const auto compressed = fixture::Format::sas7bdat_compressed;
        const QList<int> all = {0, 1, 2, 3, 4};
        QTest::newRow("none") << plain << QList<int>{} << -1 << -1LL << all << "";
        QTest::newRow("two") << plain << QList<int>{1, 3} << -1 << -1LL << QList<int>{0, 2, 4} << "";
        QTest::newRow("first and last") << plain << QList<int>{0, 4} << -1 << -1LL << QList<int>{1, 2, 3} << "";
        QTest::newRow("every one") << plain << all << -1 << -1LL << QList<int>{} << "";
        QTest::newRow("after unused space") << plain << QList<int>{2} << -1 << 64LL << QList<int>{0, 1, 3, 4} << "";
        QTest::newRow("compressed, two") << compressed << QList<int>{1, 3} << -1 << -1LL << QList<int>{0, 2, 4} << "";
        QTest::newRow("compressed, last") << compressed << QList<int>{4} << -1 << -1LL << QList<int>{0, 1, 2, 3} << "";
        QTest::newRow("compressed, every one") << compressed << all << -1 << -1LL << QList<int>{} << "";
        QTest::newRow("damaged: fewer marked than declared") << plain << QList<int>{1, 3} << 3 << -1LL << all << "";
        QTest::newRow("damaged: more marked than declared") << plain << QList<int>{1, 3} << 1 << -1LL << all << "";
        QTest::newRow("damaged: bitmap beyond the page") << plain << QList<int>{1} << -1 << 4096LL << all << "";
        QTest::newRow("damaged: none declared") << plain << QList<int>{1} << 0 << -1LL << all << "";
        QTest::newRow("damaged: compressed, fewer declared") << compressed << QList<int>{1, 3} << 1 << -1LL
                                                             << QList<int>{} << "File has unsupported compression scheme";
    }

    void deleted_records()
    {
        QFETCH(fixture::Format, format);
        QFETCH(QList<int>, deleted);
        QFETCH(int, declared);
        QFETCH(qint64, unused);
        QFETCH(QList<int>, ids);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dm.sas7bdat"));
        QVERIFY(fixture::write(path, format,
                               {fixture::numbers("ID", {0.0, 1.0, 2.0, 3.0, 4.0}),
                                fixture::texts("NAME", {"r0", "r1", "r2", "r3", "r4"})}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        mark_deleted(bytes, format, deleted, declared < 0 ? int(deleted.size()) : declared, unused);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();

        try {
            const DataTable table = read_sas_file(path, SasFormat::sas7bdat);
            QVERIFY2(error.isEmpty(), "the file was read");
            QCOMPARE(table.row_count(), std::size_t(ids.size()));
            for (qsizetype row = 0; row < ids.size(); ++row) {
                QCOMPARE(table.columns.at(0).number(std::size_t(row)), double(ids[row]));
                QCOMPARE(std::string(table.columns.at(1).text(std::size_t(row))), "r" + std::to_string(ids[row]));
            }
        } catch (const ConversionError &e) {
            QVERIFY2(!error.isEmpty() && QString::fromUtf8(e.what()).startsWith(error), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestDeletedRecords)
#include "test_deleted_records.moc"
