// libFuzzer target: arbitrary bytes walked as a raw deflate stream by find_deflate_ends, the
// walk that lets a compressed piece continue into the next. Whatever the bytes, the walk
// must find ends within them or throw std::runtime_error: never read past them, crash or
// hang. Where zlib reads the bytes as one whole stream, block by block, the walk must find
// the same last block and end.
//   clang++ -std=c++20 -I. -fsanitize=fuzzer,address,undefined fuzz/fuzz_deflate_blocks.cpp \
//       conversion/package/deflate_blocks.cpp -lz -o fuzz-deflate-blocks

#include "conversion/package/deflate_blocks.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// zlib's last block and end, or nothing where it reads no whole stream. A dictionary of
// 32 KiB lets every distance reach back: the walk checks codes, not what they copy.
std::optional<DeflateEnds> zlib_ends(const std::uint8_t *data, std::size_t size)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    static const std::vector<unsigned char> dictionary(32768, ' ');
    inflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    std::optional<DeflateEnds> ends;
    std::uint64_t block = 0;
    static unsigned char buffer[1 << 16];
    while (true) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        if (inflate(&z, Z_BLOCK) != Z_OK)
            break;
        if (z.data_type & 128) { // at a block's end; 64 if it was the last
            const std::uint64_t at = z.total_in * 8 - (z.data_type & 63);
            if (z.data_type & 64) {
                ends = DeflateEnds{block, at};
                break;
            }
            block = at;
        }
    }
    inflateEnd(&z);
    return ends;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::optional<DeflateEnds> found;
    try {
        found = find_deflate_ends(data, size);
    } catch (const std::runtime_error &) {
    }
    if (found && (found->last_block >= found->end || found->end > std::uint64_t(size) * 8))
        std::abort();
    if (const std::optional<DeflateEnds> expected = zlib_ends(data, size))
        if (!found || found->last_block != expected->last_block || found->end != expected->end)
            std::abort();
    return 0;
}
