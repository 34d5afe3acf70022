// The deflate stream: pieces compressed apart must join into one stream that any inflater
// reads back whole, whatever the pieces hold and however their compressed data ends.

#include "conversion/package/deflate_blocks.h"
#include "conversion/package/deflate_stream.h"

#include <QTest>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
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

// Byte b, for b up to 15, 2^b times in a random order: a Huffman code of such counts has
// codes of many lengths, the longest (14 bits) far past a walk's table.
std::string skewed_literals(std::mt19937 &random)
{
    std::string bytes;
    for (int b = 0; b < 16; ++b)
        bytes.append(std::size_t(1) << b, static_cast<char>('a' + b));
    std::shuffle(bytes.begin(), bytes.end(), random);
    return bytes;
}

// Random bytes, each short run of them followed by a copy of bytes from a distance drawn
// from one group of distances after another, each a quarter as likely as the one before:
// distance codes of many lengths, up to 12 bits, longer than a walk's table.
std::string skewed_distances(std::mt19937 &random)
{
    std::string bytes = noise(random, 1000);
    static constexpr unsigned first_distance[] = {1,   5,   9,    17,   33,   65,   129,  257,
                                                  513, 1025, 2049, 4097, 8193, 16385, 24577};
    while (bytes.size() < 200000) {
        unsigned group = 0;
        while (group + 1 < std::size(first_distance) && random() % 4 == 0)
            ++group;
        const std::size_t distance = std::min<std::size_t>(first_distance[group] + random() % 4, bytes.size());
        for (unsigned i = 0, length = 4 + random() % 6; i < length; ++i)
            bytes.push_back(bytes[bytes.size() - distance]);
        bytes += noise(random, 1 + random() % 3);
    }
    return bytes;
}

std::string zlib_deflate(const std::string &data, int level, int strategy)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy) != Z_OK)
        return {};
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(whole ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

std::string libdeflate_deflate(const std::string &data, int level)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// What zlib reads in a raw deflate stream, block by block: where the last block starts and
// the stream ends, or why it refuses the bytes (empty when they end too soon). A dictionary
// of 32 KiB lets every distance reach back: the walk checks codes, not what they copy.
struct ZlibWalk
{
    std::optional<DeflateEnds> ends;
    std::string refusal;
};

ZlibWalk zlib_walk(const std::string &stream)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {std::nullopt, "inflateInit2 failed"};
    static const std::string dictionary(32768, ' ');
    inflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    ZlibWalk walk;
    std::uint64_t block = 0;
    char buffer[1 << 16];
    while (true) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        if (inflate(&z, Z_BLOCK) != Z_OK) {
            walk.refusal = z.msg ? z.msg : "";
            break;
        }
        // At a block's end: 128, the bits left in the last byte taken, and 64 if it was the
        // last block.
        if (z.data_type & 128) {
            const std::uint64_t at = z.total_in * 8 - (z.data_type & 63);
            if (z.data_type & 64) {
                walk.ends = DeflateEnds{block, at};
                break;
            }
            block = at;
        }
    }
    inflateEnd(&z);
    return walk;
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

    // The walk finds the blocks zlib finds, in streams of every kind of block and code, and
    // in the same streams damaged: wherever zlib reads a whole stream, at the same bits, and
    // it refuses what zlib refuses, but for codes that leave some bit patterns unused.
    void walk_as_zlib_data()
    {
        QTest::addColumn<QByteArray>("stream");
        std::mt19937 random(5);
        const std::string sheet = sheet_like(random, 150000);
        const auto row = [](const char *name, const std::string &stream) {
            QTest::newRow(name) << QByteArray(stream.data(), static_cast<int>(stream.size()));
        };
        for (const int level : {1, 4, 6, 9, 12})
            row(qPrintable(QString("libdeflate level %1").arg(level)), libdeflate_deflate(sheet, level));
        for (const int level : {1, 5, 9})
            row(qPrintable(QString("zlib level %1").arg(level)), zlib_deflate(sheet, level, Z_DEFAULT_STRATEGY));
        row("stored and compressed blocks", libdeflate_deflate(noise(random, 100000) + sheet.substr(0, 50000), 4));
        row("stored blocks only", zlib_deflate(noise(random, 70000), 0, Z_DEFAULT_STRATEGY));
        row("fixed codes", zlib_deflate(sheet.substr(0, 100000), 6, Z_FIXED));
        row("long literal codes", zlib_deflate(skewed_literals(random), 9, Z_HUFFMAN_ONLY));
        row("long distance codes", zlib_deflate(skewed_distances(random), 9, Z_DEFAULT_STRATEGY));
        row("runs", zlib_deflate(std::string(5000, 'a') + sheet.substr(0, 5000), 9, Z_RLE));
    }

    void walk_as_zlib()
    {
        QFETCH(QByteArray, stream);
        std::mt19937 random(static_cast<unsigned>(stream.size()));
        const std::string whole(stream.constData(), static_cast<std::size_t>(stream.size()));
        QVERIFY(zlib_walk(whole).ends);
        for (int damage = 0; damage < 200; ++damage) {
            std::string bytes = whole;
            if (damage % 4 == 1) {
                bytes.resize(random() % bytes.size());
            } else if (damage != 0) {
                for (unsigned flips = 1 + random() % 3; flips > 0; --flips)
                    bytes[random() % bytes.size()] ^= static_cast<char>(1u << random() % 8);
            }
            const ZlibWalk expected = zlib_walk(bytes);
            std::optional<DeflateEnds> found;
            try {
                found = find_deflate_ends(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
            } catch (const std::runtime_error &) {
            }
            const QByteArray what = QString("damage %1, zlib: %2").arg(damage).arg(expected.refusal.c_str()).toUtf8();
            if (expected.ends) {
                QVERIFY2(found, what);
                QCOMPARE(found->last_block, expected.ends->last_block);
                QCOMPARE(found->end, expected.ends->end);
            } else if (expected.refusal.find(" set") == std::string::npos) {
                QVERIFY2(!found, what); // too short, or a symbol or block no stream holds
            } else if (found) {
                // zlib refuses a code that leaves bit patterns without a symbol; the walk
                // only those patterns, where it meets them.
                QVERIFY(found->last_block < found->end && found->end <= bytes.size() * 8);
            }
        }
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
