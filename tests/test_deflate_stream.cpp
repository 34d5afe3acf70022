// The deflate stream: pieces compressed apart must join into one stream that any inflater
// reads back whole, whatever the pieces hold and however their compressed data ends.

#include "conversion/package/deflate_blocks.h"
#include "conversion/package/deflate_stream.h"

#include <QTest>

#include <zlib.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Inflates a raw deflate stream with zlib, which must find exactly one stream, ending at
// the last byte.
std::string inflate_all(const std::string &compressed)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return "inflateInit2 failed";
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[1 << 16];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : "not one whole stream: " + std::to_string(result);
}

std::string sheet_like(std::mt19937 &random, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "<c r=\"B" + std::to_string(random() % 100000) + "\"><v>" + std::to_string(random()) + "</v></c>";
    text.resize(size);
    return text;
}

std::string noise(std::mt19937 &random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace

class TestDeflateStream : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data()
    {
        QTest::addColumn<std::vector<std::string>>("pieces");
        std::mt19937 random(7);
        QTest::newRow("nothing") << std::vector<std::string>{};
        QTest::newRow("one small piece") << std::vector<std::string>{"<sheetData/>"};
        QTest::newRow("large sheet-like pieces")
            << std::vector<std::string>{sheet_like(random, 1 << 20), sheet_like(random, 1 << 20),
                                        sheet_like(random, 300000)};
        QTest::newRow("incompressible pieces") // stored blocks, which end on a byte boundary
            << std::vector<std::string>{noise(random, 100000), noise(random, 70000), noise(random, 3)};
        QTest::newRow("one byte each") << std::vector<std::string>(40, "x");
        // Many sizes and kinds, so that a compressed piece's data ends at every bit of its
        // last byte somewhere among them.
        std::vector<std::string> mixed;
        for (int i = 0; i < 300; ++i) {
            const std::size_t size = 1 + random() % 5000;
            mixed.push_back(i % 5 == 0 ? noise(random, size) : i % 7 == 0 ? std::string(size, 'a') : sheet_like(random, size));
        }
        QTest::newRow("mixed sizes and kinds") << mixed;
    }

    // Each member comes out as its own stream, between its start and its end, and twice:
    // a member after another starts from nothing.
    void round_trip()
    {
        QFETCH(std::vector<std::string>, pieces);
        std::string whole;
        for (const std::string &piece : pieces)
            whole += piece;
        const auto whole_crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(whole.data()), static_cast<uInt>(whole.size())));

        std::vector<std::string> members;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> ends;
        DeflateStream stream(4, [&](std::string_view part) { members.back() += part; });
        for (int member = 0; member < 2; ++member) {
            stream.begin_member([&] { members.emplace_back(); });
            for (std::string piece : pieces) {
                stream.write(piece);
                QVERIFY(piece.empty());
            }
            stream.end_member([&](std::uint32_t crc, std::uint64_t size) { ends.emplace_back(crc, size); });
        }
        stream.finish();
        QCOMPARE(members.size(), std::size_t(2));
        QCOMPARE(ends.size(), std::size_t(2));
        for (int member = 0; member < 2; ++member) {
            QVERIFY(inflate_all(members[member]) == whole);
            QCOMPARE(ends[member].first, whole_crc);
            QCOMPARE(ends[member].second, whole.size());
        }
    }

    // Bytes that are not one whole stream are refused, never walked past their end.
    void malformed_streams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        std::mt19937 random(11);
        std::string whole;
        DeflateStream stream(4, [&](std::string_view part) { whole += part; });
        std::string piece = sheet_like(random, 50000);
        stream.begin_member([] {});
        stream.write(piece);
        stream.end_member([](std::uint32_t, std::uint64_t) {});
        stream.finish();
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("reserved block type") << QByteArray("\x07", 1);
        QTest::newRow("stored length against its complement") << QByteArray("\x01\x05\x00\x00\x00", 5);
        QTest::newRow("stored bytes missing") << QByteArray("\x01\x05\x00\xfa\xff" "ab", 7);
        QTest::newRow("no last block") << QByteArray("\x00\x00\x00\xff\xff", 5);
        QTest::newRow("cut short") << QByteArray(whole.data(), int(whole.size() / 2));
    }

    void malformed_streams()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, find_deflate_ends(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                                      std::size_t(bytes.size())));
    }
};

QTEST_GUILESS_MAIN(TestDeflateStream)
#include "test_deflate_stream.moc"
