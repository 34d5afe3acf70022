// Where the records of a mixed page start, and the data sets ReadStat 1.1.8 cannot read as
// they are: no variables, pages too large. ReadStat's writer writes no mixed pages, so each
// fixture is a file it wrote in the 32-bit layout, its records moved onto the first page as
// SAS or a third-party writer places them, its release text and the padding bytes set. The
// real files are in the corpus test (../shared/corpus-extra/stat-alignment).

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace {

// ReadStat's writer in the 32-bit layout: a header of 1024 bytes, pages of 4096 bytes with a
// 24-byte header and 12-byte pointers; the first page holds the subheaders, the row size
// subheader first, and the records are on the second.
constexpr qsizetype first_page = 1024;
constexpr qsizetype page_size = 4096;
constexpr qsizetype page_header = 24;
constexpr qsizetype pointer_size = 12;
constexpr qsizetype release_at = 216;
constexpr quint64 mixed_page_capacity = 200; // records a mixed page can hold, as the row size subheader says

quint64 get(const QByteArray &bytes, qsizetype at, int width = 4)
{
    return files::get_le(bytes, at, width);
}

void put(QByteArray &bytes, qsizetype at, quint64 value, int width = 4)
{
    files::put_le(bytes, at, value, width);
}

enum class Placement {
    sas,           // on the 8-byte boundary, a deletion bit per record the page can hold after them
    third_party,   // right after the pointers
    aligned_counted_unaligned, // on the boundary, the free space counted as for the third party's
    inconsistent,  // the page's free space fits neither
};

// Moves the records of the file's second page onto its first, placed as `placement` says,
// with `padding` in the 4 bytes between the pointers and the boundary (or, for the third
// party's placement, left as the first record's own bytes), and `release` as the release text.
void make_mixed_page(QByteArray &file, Placement placement, const QByteArray &padding, const QByteArray &release)
{
    const qsizetype page = first_page;
    qsizetype pointers = qsizetype(get(file, page + page_header - 4, 2));
    if (pointers % 2 == 0) { // the pointers must end 4 bytes short of a boundary: add a truncated one, as SAS does
        const qsizetype at = page + page_header + pointers * pointer_size;
        put(file, at, get(file, at - pointer_size)); // offset of the last subheader, length 0
        put(file, at + 4, 0);
        file[at + 8] = 1;
        ++pointers;
        put(file, page + page_header - 4, quint64(pointers), 2);
    }
    const qsizetype row_size = page + qsizetype(get(file, page + page_header));
    QCOMPARE(get(file, row_size), quint64(0xF7F7F7F7));
    const quint64 length = get(file, row_size + 20);
    const quint64 records = get(file, row_size + 24);
    put(file, row_size + 60, mixed_page_capacity);
    quint64 lowest = page_size;
    for (qsizetype i = 0; i < pointers; ++i) {
        if (get(file, page + page_header + i * pointer_size + 4) > 0)
            lowest = std::min(lowest, get(file, page + page_header + i * pointer_size));
    }

    const qsizetype pointers_end = page_header + pointers * pointer_size;
    const qsizetype start = placement == Placement::third_party ? pointers_end : pointers_end + 4;
    const QByteArray rows = file.mid(page + page_size + page_header, qsizetype(records * length));
    file.replace(page + start, rows.size(), rows);
    if (placement != Placement::third_party)
        file.replace(page + pointers_end, 4, padding);
    const quint64 end = quint64(start) + records * length;
    const quint64 used = placement == Placement::sas ? end + (mixed_page_capacity + 7) / 8
                         : placement == Placement::third_party ? end
                         : placement == Placement::aligned_counted_unaligned ? end - 4
                                                                              : end + 2;
    QVERIFY(used < lowest);
    put(file, page + 12, lowest - used);                        // the page's free space
    put(file, page + page_header - 8, 0x200, 2);                // a mixed page
    put(file, page + page_header - 6, pointers + records, 2);   // its blocks: subheaders and records
    file.replace(release_at, 8, release);
    put(file, 204, 1);                                          // one page
    file.truncate(first_page + page_size);
}

} // namespace

class TestMixedPages : public QObject
{
    Q_OBJECT

private slots:
    void record_placement_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<QByteArray>("padding");
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<QString>("error");
        // ReadStat alone reads the first row's records 4 bytes early: it takes "8.0000M0" for
        // Stat/Transfer's release text. The others it reads right, and so must we.
        QTest::newRow("SAS 8.0, padding of other bytes") << int(Placement::sas) << QByteArray("\xb0\x0a\x00\x00", 4)
                                                         << QByteArray("8.0000M0") << QString();
        QTest::newRow("SAS 9.0, padding of blanks") << int(Placement::sas) << QByteArray("    ")
                                                    << QByteArray("9.0000M0") << QString();
        // Blanks, as zeros, make ReadStat take the boundary whatever the release and the free
        // space say: the records are read there, as they stand.
        QTest::newRow("SAS 8.0, padding of blanks, free space that fits neither")
            << int(Placement::inconsistent) << QByteArray("    ") << QByteArray("8.0000M0") << QString();
        QTest::newRow("9.0000M0 writer, zeros, free space counted from the pointers")
            << int(Placement::aligned_counted_unaligned) << QByteArray(4, '\0') << QByteArray("9.0000M0") << QString();
        QTest::newRow("third party, records right after the pointers")
            << int(Placement::third_party) << QByteArray() << QByteArray("9.0000M0") << QString();
        QTest::newRow("SAS 9.4") << int(Placement::sas) << QByteArray(4, '\0') << QByteArray("9.0401M3") << QString();
        // SAS 7 and 8 wrote release texts that ReadStat cannot parse; theirs are SAS's own
        // files, whose records are on the boundary whatever the padding and the free space.
        QTest::newRow("SAS 7.00, padding of other text") << int(Placement::sas) << QByteArray("nt1 ")
                                                         << QByteArray("7.00.00P") << QString();
        QTest::newRow("SAS 8.00, padding of other bytes, free space counted from the pointers")
            << int(Placement::aligned_counted_unaligned) << QByteArray("\xb0\x0a\x00\x00", 4) << QByteArray("8.00.00B")
            << QString();
        QTest::newRow("free space that fits neither")
            << int(Placement::inconsistent) << QByteArray(4, 'x') << QByteArray("8.0000M0")
            << QStringLiteral("Cannot tell where the records start on page 1 of this data set: on the 8-byte "
                              "boundary, as SAS writes them, or 4 bytes before it, as some other programs do. "
                              "Not converted, rather than risk reading every value of those records from the "
                              "wrong place");
    }

    void record_placement()
    {
        QFETCH(int, placement);
        QFETCH(QByteArray, padding);
        QFETCH(QByteArray, release);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mixed.sas7bdat"));
        // The first record begins with "1677", which no reading takes for padding.
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat_32bit,
                               {fixture::texts("id", {"1677", "1834", "1431"}),
                                fixture::numbers("x", {2.0, -1.5, 1e10})}));
        QByteArray file = files::read_all(path);
        make_mixed_page(file, Placement(placement), padding, release);
        QVERIFY(files::write_all(path, file));
        try {
            const DataTable table = read_sas_file(path, SasFormat::sas7bdat);
            QVERIFY2(error.isEmpty(), "read although it should not be");
            QCOMPARE(table.row_count(), std::size_t(3));
            QCOMPARE(table.columns[1].number(0), 2.0);
            QCOMPARE(table.columns[1].number(2), 1e10);
            QCOMPARE(table.columns[0].text(0), "1677");
            QCOMPARE(table.columns[0].text(2), "1431");
        } catch (const ConversionError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // ReadStat fails these with "Unable to allocate memory".
    void no_variables_is_an_empty_table()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.sas7bdat"));
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("x", {1.0})}));
        QByteArray file = files::read_all(path);
        // The column size subheader (the pointer after the row size subheader's, 64-bit
        // layout) counts the variables, the row size subheader their length.
        const qsizetype page = 8192;
        const qsizetype column_size = page + qsizetype(get(file, page + 40 + 24, 8));
        QCOMPARE(get(file, column_size), quint64(0xF6F6F6F6));
        put(file, column_size + 8, 0, 8);
        put(file, page + qsizetype(get(file, page + 40, 8)) + 40, 0, 8);
        QVERIFY(files::write_all(path, file));
        const DataTable table = read_sas_file(path, SasFormat::sas7bdat);
        QCOMPARE(table.columns.size(), std::size_t(0));
    }

    void transport_file_without_variables_is_an_empty_table()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.xpt"));
        std::string error;
        QVERIFY2(fixture::write(path, fixture::Format::xport, {}, &error), error.c_str());
        const DataTable table = read_sas_file(path, SasFormat::xport);
        QCOMPARE(table.columns.size(), std::size_t(0));
    }

    void records_too_long_are_named()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.sas7bdat"));
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("x", {1.0})}));
        QByteArray file = files::read_all(path);
        const qsizetype page = 8192;
        put(file, page + qsizetype(get(file, page + 40, 8)) + 40, 1 << 24, 8); // the row size subheader's length
        QVERIFY(files::write_all(path, file));
        try {
            read_sas_file(path, SasFormat::sas7bdat);
            QFAIL("read a file whose records ReadStat cannot hold");
        } catch (const ConversionError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("This file's records are 16777216 bytes long; this reader cannot read records "
                                    "longer than 16773120 bytes"));
        }
    }

    void pages_too_large_are_named()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.sas7bdat"));
        QVERIFY(fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("x", {1.0})}));
        QByteArray file = files::read_all(path);
        put(file, 200, 1 << 24); // the page size
        QVERIFY(files::write_all(path, file));
        try {
            read_sas_file(path, SasFormat::sas7bdat);
            QFAIL("read a file whose pages ReadStat cannot hold");
        } catch (const ConversionError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("This data set's pages are 16777216 bytes long; this reader cannot read pages "
                                    "longer than 16773120 bytes"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMixedPages)
#include "test_mixed_pages.moc"
