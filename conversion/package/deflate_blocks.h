// Finds the block structure of a raw deflate stream (RFC 1951) without inflating it: the
// deflate stream needs to know where a compressed piece's last block starts and where its
// data ends, to make the piece continue into the next one.
#pragma once

#include <cstddef>
#include <cstdint>

/// Bit positions in a raw deflate stream, counted from its first byte's lowest bit.
struct DeflateEnds
{
    std::uint64_t last_block = 0; ///< where the header of the last block starts
    std::uint64_t end = 0;        ///< just after the last block's end-of-block code
};

/// Walks the single whole raw deflate stream in `data[0, size)` block by block, decoding
/// only as much as it takes to find each block's end. Throws std::runtime_error when the
/// bytes are not such a stream, or it ends early.
DeflateEnds find_deflate_ends(const unsigned char *data, std::size_t size);
