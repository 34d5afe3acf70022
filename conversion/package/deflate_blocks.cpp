#include "conversion/package/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void malformed()
{
    throw std::runtime_error("The compressed data is not one whole deflate stream");
}

// Reads bits lowest first, as deflate packs them.
class BitReader
{
public:
    BitReader(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}

    // Makes at least 56 bits available. Past the end come zeros, up to a limit; whether a
    // stream really ended within its bytes shows in position().
    void refill()
    {
        if (count_ >= 56)
            return;
        if (std::endian::native == std::endian::little && next_ + 8 <= size_) {
            // Whole bytes as they fit; bits beyond `count_` are the stream's next bits too.
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            bits_ |= word << count_;
            const unsigned bytes = (63 - count_) / 8;
            next_ += bytes;
            count_ += bytes * 8;
            return;
        }
        while (count_ < 56) {
            if (next_ >= size_ + 8)
                malformed();
            bits_ |= static_cast<std::uint64_t>(next_ < size_ ? data_[next_] : 0) << count_;
            ++next_;
            count_ += 8;
        }
    }

    std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t(1) << n) - 1)); }
    void skip(unsigned n)
    {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n)
    {
        refill();
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }

    /// Bits consumed so far.
    std::uint64_t position() const { return next_ * 8 - count_; }
    /// Goes on from the start of byte `offset`.
    void seek_byte(std::uint64_t offset)
    {
        next_ = offset;
        bits_ = 0;
        count_ = 0;
    }

private:
    const unsigned char *data_;
    std::uint64_t size_;
    std::uint64_t next_ = 0; // the next byte to load
    std::uint64_t bits_ = 0;
    unsigned count_ = 0; // bits loaded and not consumed
};

constexpr unsigned max_code_length = 15;
constexpr unsigned table_bits = 11; // codes up to this long decode by one lookup

// A canonical Huffman code. Codes up to `table_bits` long decode through a lookup table
// indexed by the next bits of input, each entry symbol << 5 | the bits it takes, with the
// symbol's extra bits (0: no such code); longer ones, rare by their nature, are decoded bit
// by bit.
class HuffmanTable
{
public:
    /// `extra`: how many extra bits follow each symbol, skipped with it; none when null.
    void build(const unsigned char *lengths, unsigned symbols, const unsigned char *extra = nullptr)
    {
        count_.fill(0);
        for (unsigned s = 0; s < symbols; ++s)
            ++count_[lengths[s]];
        count_[0] = 0;
        int room = 1; // codes of the current length still free
        for (unsigned length = 1; length <= max_code_length; ++length) {
            room = room * 2 - static_cast<int>(count_[length]);
            if (room < 0)
                malformed(); // more codes than their lengths leave room for
        }
        // A code may be incomplete, even empty (a block without distances): a bit pattern
        // without a symbol fails only when it is met.
        std::array<unsigned, max_code_length + 1> offset{}; // of each length's first symbol in by_code_
        for (unsigned length = 1; length < max_code_length; ++length)
            offset[length + 1] = offset[length] + count_[length];
        std::array<unsigned, max_code_length + 1> next{}; // the next code of each length
        unsigned code = 0;
        for (unsigned length = 1; length <= max_code_length; ++length) {
            code = (code + count_[length - 1]) << 1;
            next[length] = code;
        }
        entries_.fill(0);
        extra_.fill(0);
        for (unsigned s = 0; s < symbols; ++s) {
            const unsigned length = lengths[s];
            if (extra)
                extra_[s] = extra[s];
            if (length == 0)
                continue;
            by_code_[offset[length]++] = static_cast<std::uint16_t>(s);
            if (length > table_bits)
                continue;
            // Codes are packed first bit first: the table is indexed by the reversed code.
            unsigned reversed = 0;
            for (unsigned c = next[length]++, i = 0; i < length; ++i, c >>= 1)
                reversed = reversed << 1 | (c & 1);
            for (unsigned i = reversed; i < (1u << table_bits); i += 1u << length)
                entries_[i] = static_cast<std::uint16_t>(s << 5 | (length + extra_[s]));
        }
    }

    // Decodes one symbol and skips its extra bits; the reader must hold them all.
    unsigned decode(BitReader &in) const
    {
        const std::uint16_t entry = entries_[in.peek(table_bits)];
        if (entry == 0)
            return decode_long(in);
        in.skip(entry & 31u);
        return entry >> 5;
    }

private:
    // Canonical decoding, one bit at a time: the codes of each length are consecutive
    // numbers, following on from the shorter ones.
    unsigned decode_long(BitReader &in) const
    {
        const std::uint32_t bits = in.peek(max_code_length);
        unsigned code = 0;  // the bits read so far, first bit highest
        unsigned first = 0; // the first code of this length
        unsigned index = 0; // in by_code_, of this length's first symbol
        for (unsigned length = 1; length <= max_code_length; ++length) {
            code |= (bits >> (length - 1)) & 1u;
            if (code - first < count_[length]) {
                const unsigned symbol = by_code_[index + code - first];
                in.skip(length + extra_[symbol]);
                return symbol;
            }
            index += count_[length];
            first = (first + count_[length]) << 1;
            code <<= 1;
        }
        malformed();
    }

    std::array<std::uint16_t, 1u << table_bits> entries_{};
    std::array<unsigned, max_code_length + 1> count_{}; // codes of each length
    std::array<std::uint16_t, 288> by_code_{};          // symbols in the order of their codes
    std::array<unsigned char, 288> extra_{};            // by symbol
};

// Extra bits after each literal/length symbol (those of lengths, 257 to 285, have them) and
// each distance symbol.
constexpr std::array<unsigned char, 288> literal_extra = [] {
    constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<unsigned char, 288> extra{};
    for (unsigned i = 0; i < 29; ++i)
        extra[257 + i] = length_extra[i];
    return extra;
}();
constexpr unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void fixed_codes(HuffmanTable &literals, HuffmanTable &distances)
{
    unsigned char lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    literals.build(lengths, 288, literal_extra.data());
    std::memset(lengths, 5, 30);
    distances.build(lengths, 30, distance_extra);
}

void dynamic_codes(BitReader &in, HuffmanTable &literals, HuffmanTable &distances)
{
    const unsigned literal_count = in.take(5) + 257;
    const unsigned distance_count = in.take(5) + 1;
    const unsigned length_code_count = in.take(4) + 4;
    if (literal_count > 286 || distance_count > 30)
        malformed();
    static constexpr unsigned char order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned char length_lengths[19] = {};
    for (unsigned i = 0; i < length_code_count; ++i)
        length_lengths[order[i]] = static_cast<unsigned char>(in.take(3));
    HuffmanTable length_code;
    length_code.build(length_lengths, 19);

    unsigned char lengths[286 + 30] = {};
    const unsigned total = literal_count + distance_count;
    for (unsigned i = 0; i < total;) {
        in.refill();
        const unsigned symbol = length_code.decode(in);
        if (symbol < 16) {
            lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (i == 0)
                malformed();
            repeated = lengths[i - 1];
            times = 3 + in.take(2);
        } else {
            times = symbol == 17 ? 3 + in.take(3) : 11 + in.take(7);
        }
        if (times > total - i)
            malformed();
        std::memset(lengths + i, repeated, times);
        i += times;
    }
    if (lengths[256] == 0)
        malformed(); // no end-of-block code
    literals.build(lengths, literal_count, literal_extra.data());
    distances.build(lengths + literal_count, distance_count, distance_extra);
}

} // namespace

DeflateEnds find_deflate_ends(const unsigned char *data, std::size_t size)
{
    BitReader in(data, size);
    HuffmanTable literals;
    HuffmanTable distances;
    DeflateEnds ends;
    bool last = false;
    while (!last) {
        ends.last_block = in.position();
        last = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) { // stored: from the next byte, a length, its complement, the bytes
            const std::uint64_t at = (in.position() + 7) / 8;
            if (at + 4 > size)
                malformed();
            const unsigned length = data[at] | data[at + 1] << 8;
            if ((length ^ 0xFFFFu) != static_cast<unsigned>(data[at + 2] | data[at + 3] << 8) || at + 4 + length > size)
                malformed();
            in.seek_byte(at + 4 + length);
            continue;
        }
        if (type == 1)
            fixed_codes(literals, distances);
        else if (type == 2)
            dynamic_codes(in, literals, distances);
        else
            malformed();
        while (true) {
            // 56 bits hold three literals, or two and a length with its extra bits.
            in.refill();
            unsigned symbol = literals.decode(in);
            if (symbol < 256) {
                symbol = literals.decode(in);
                if (symbol < 256) {
                    symbol = literals.decode(in);
                    if (symbol < 256)
                        continue;
                }
            }
            if (symbol == 256)
                break;
            if (symbol > 285)
                malformed();
            in.refill();
            if (distances.decode(in) >= 30)
                malformed();
        }
    }
    ends.end = in.position();
    if (ends.end > std::uint64_t(size) * 8)
        malformed();
    return ends;
}
