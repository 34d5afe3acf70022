// bench-walk-only FILE...
//
// The block walk alone: deflates each FILE (a workbook's sheet XML) with libdeflate at the
// workbook's level, in the 1 MiB pieces our writer hands its workers, then times
// find_deflate_ends over every piece on one core, best of five rounds. Prints the time, the
// compressed size and a sum of the ends found, which must not change when the walk does.

#include "conversion/package/deflate_blocks.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-walk-only FILE...\n");
        return 2;
    }
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(QUILLMONT_DEFLATE_LEVEL);
    if (!compressor)
        return 1;
    std::vector<std::vector<unsigned char>> pieces;
    std::vector<char> in(1 << 20);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor, in.size()));
    unsigned long long compressed = 0;
    for (int i = 1; i < argc; ++i) {
        FILE *file = std::fopen(argv[i], "rb");
        if (!file) {
            std::perror(argv[i]);
            return 1;
        }
        while (const std::size_t n = std::fread(in.data(), 1, in.size(), file)) {
            const std::size_t size = libdeflate_deflate_compress(compressor, in.data(), n, out.data(), out.size());
            pieces.emplace_back(out.begin(), out.begin() + static_cast<long>(size));
            compressed += size;
        }
        std::fclose(file);
    }
    libdeflate_free_compressor(compressor);
    double best = 1e30;
    std::uint64_t sum = 0;
    for (int round = 0; round < 5; ++round) {
        sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto &piece : pieces) {
            const DeflateEnds ends = find_deflate_ends(piece.data(), piece.size());
            sum += ends.last_block * 3 + ends.end;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%zu pieces, %llu bytes compressed, walked in %.3f s (%.0f MB/s), ends %llu\n", pieces.size(),
                compressed, best, static_cast<double>(compressed) / best / 1e6, static_cast<unsigned long long>(sum));
    return 0;
}
