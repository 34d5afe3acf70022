// bench-deflate-only LEVEL FILE
// bench-deflate-only --level      prints the level the workbook writer is built with
//
// The compression floor: deflates FILE (a workbook's sheet XML) with libdeflate at LEVEL, in
// the 1 MiB pieces our writer hands its workers, with the CRC-32 a zip entry needs, on one
// core, and prints the compressed size. Joining the pieces into one stream is not counted.

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--level") == 0) {
        std::printf("%d\n", QUILLMONT_DEFLATE_LEVEL);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-deflate-only LEVEL FILE\n");
        return 2;
    }
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(std::atoi(argv[1]));
    FILE *file = std::fopen(argv[2], "rb");
    if (!compressor || !file) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<char> in(1 << 20);
    std::vector<char> out(libdeflate_deflate_compress_bound(compressor, in.size()));
    unsigned long long compressed = 0;
    std::uint32_t crc = 0;
    while (const std::size_t n = std::fread(in.data(), 1, in.size(), file)) {
        crc = libdeflate_crc32(crc, in.data(), n);
        compressed += libdeflate_deflate_compress(compressor, in.data(), n, out.data(), out.size());
    }
    libdeflate_free_compressor(compressor);
    std::fclose(file);
    std::printf("%llu bytes, crc %08x\n", compressed, crc);
    return 0;
}
