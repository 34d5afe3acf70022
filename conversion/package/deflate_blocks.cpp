#include "conversion/package/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void malformed()
{
    throw std::runtime_error("the compressed data is not one whole deflate stream");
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
        if (std::endian::native == std::endian::little && next_ + 8 <= size_) {
            // Whole bytes as they fit, without a branch on how many: bits beyond `count_`
            // are the stream's next bits too, and ORing in the same bits again is harmless.
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            bits_ |= word << count_;
            next_ += (63 - count_) / 8;
            count_ |= 56;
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

// A canonical Huffman code, decoded one bit at a time: the codes of each length are
// consecutive numbers, following on from the shorter ones. The tables below decode the
// common codes faster and leave the rest to this.
class CanonicalCode
{
public:
    void build(const unsigned char *lengths, unsigned symbols)
    {
        count_.fill(0);
        for (unsigned s = 0; s < symbols; ++s)
            ++count_[lengths[s]];
        count_[0] = 0;
        int room = 1; // codes of the current length still free
        longest_ = 0;
        for (unsigned length = 1; length <= max_code_length; ++length) {
            room = room * 2 - static_cast<int>(count_[length]);
            if (room < 0)
                malformed(); // more codes than their lengths leave room for
            if (count_[length] != 0)
                longest_ = length;
        }
        // A code may be incomplete, even empty (a block without distances): a bit pattern
        // without a symbol fails only when it is met.
        std::array<unsigned, max_code_length + 1> offset{}; // of each length's first symbol in by_code_
        for (unsigned length = 1; length < max_code_length; ++length)
            offset[length + 1] = offset[length] + count_[length];
        for (unsigned s = 0; s < symbols; ++s)
            if (lengths[s] != 0)
                by_code_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }

    /// The length of the longest code, 0 for none.
    unsigned longest() const { return longest_; }
    /// How many codes are `length` bits long.
    unsigned count(unsigned length) const { return count_[length]; }

    // Decodes one symbol; the reader must hold its bits.
    unsigned decode(BitReader &in) const
    {
        const std::uint32_t bits = in.peek(max_code_length);
        unsigned code = 0;  // the bits read so far, first bit highest
        unsigned first = 0; // the first code of this length
        unsigned index = 0; // in by_code_, of this length's first symbol
        for (unsigned length = 1; length <= max_code_length; ++length) {
            code |= (bits >> (length - 1)) & 1u;
            if (code - first < count_[length]) {
                in.skip(length);
                return by_code_[index + code - first];
            }
            index += count_[length];
            first = (first + count_[length]) << 1;
            code <<= 1;
        }
        malformed();
    }

private:
    std::array<unsigned, max_code_length + 1> count_{}; // codes of each length
    std::array<std::uint16_t, 288> by_code_{};          // symbols in the order of their codes
    unsigned longest_ = 0;
};

// Calls `each(symbol, length, reversed)` for every symbol with a code, where `reversed` is
// its code as it comes in the stream, first bit lowest (codes are packed first bit first).
template <typename Each>
void for_each_code(const unsigned char *lengths, unsigned symbols, const CanonicalCode &code, Each each)
{
    std::array<unsigned, max_code_length + 1> next{}; // the next code of each length
    unsigned c = 0;
    for (unsigned length = 1; length <= max_code_length; ++length) {
        c = (c + code.count(length - 1)) << 1;
        next[length] = c;
    }
    for (unsigned s = 0; s < symbols; ++s) {
        const unsigned length = lengths[s];
        if (length == 0)
            continue;
        unsigned reversed = 0;
        for (unsigned k = next[length]++, i = 0; i < length; ++i, k >>= 1)
            reversed = reversed << 1 | (k & 1);
        each(s, length, reversed);
    }
}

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
constexpr unsigned char distance_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                              7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};

// Wider tables decode more symbols an entry, but take longer to build for each block: at 10
// bits, a block of sheet XML walks fastest (bench-walk-only).
constexpr unsigned max_table_bits = 10;

// Both codes of a compressed block as one table of two halves, indexed by the half for the
// symbol that comes next (a literal/length symbol, or the distance after a length) and the
// next `bits()` bits of input. An entry decodes every symbol whose code (with its extra
// bits) lies wholly in those bits, and the last one's code may be followed by extra bits
// beyond them: a walk needs no symbol's value, only how many bits the symbols take, where
// the block ends, and which code comes next.
class BlockTable
{
public:
    // An entry: the bits it decodes in the low six, and flags.
    static constexpr unsigned entry_bits = 63;
    // The half of the table for the next symbol: the distance half when set.
    static constexpr unsigned distance_next = 1u << max_table_bits;
    // The next symbol's code is longer than the table, or there is none, or it ends the
    // block: it is decoded the slow way.
    static constexpr unsigned slow = 1u << 15;

    void build(const unsigned char *literal_lengths, unsigned literal_symbols, const unsigned char *distance_lengths,
               unsigned distance_symbols)
    {
        literals_.build(literal_lengths, literal_symbols);
        distances_.build(distance_lengths, distance_symbols);
        bits_ = std::min(std::max({literals_.longest(), distances_.longest(), 1u}), max_table_bits);
        const unsigned size = 1u << bits_;
        // First each pattern's first symbol in either code, zero bits read past the
        // pattern's end: its code's length in the low four bits, from bit 4 that length
        // with its extra bits, and the half for the symbol after it. A pattern without a
        // symbol, or one that ends the block, reads as a code too long to fit.
        constexpr unsigned stop = max_code_length;
        static_assert(distance_next > (63u << 4), "the half is a bit of its own in first_");
        std::fill_n(first_.begin(), size, std::uint16_t(stop));
        std::fill_n(first_.begin() + distance_next, size, std::uint16_t(stop));
        const auto fill = [&](unsigned half, unsigned n, unsigned extra, unsigned next, unsigned reversed) {
            if (n > bits_)
                return;
            const auto value = static_cast<std::uint16_t>(n | (n + extra) << 4 | next);
            for (unsigned i = reversed; i < size; i += 1u << n)
                first_[half + i] = value;
        };
        for_each_code(literal_lengths, literal_symbols, literals_, [&](unsigned s, unsigned n, unsigned reversed) {
            if (s < 256)
                fill(0, n, 0, 0, reversed);
            else if (s > 256 && s <= 285) // 286 and 287, in the fixed code only, are no symbols
                fill(0, n, literal_extra[s], distance_next, reversed);
        });
        for_each_code(distance_lengths, distance_symbols, distances_, [&](unsigned s, unsigned n, unsigned reversed) {
            if (s < 30) // 30 and 31, in the fixed code only, are no distances
                fill(distance_next, n, distance_extra[s], 0, reversed);
        });
        // Then what the next k bits decode to, for each k up to the table's bits, from
        // either half: the first symbol's bits and what the bits after it decode to, while
        // its code lies wholly within the k bits. Each k's entries are at runs_[half][1 << k],
        // with no bits for k = 0 (nothing decoded, the half kept). No branches: which
        // case applies changes from entry to entry.
        runs_[1] = 0;
        runs_[2 * distance_next + 1] = distance_next;
        for (unsigned k = 1; k <= bits_; ++k) {
            for (unsigned half : {0u, distance_next}) {
                std::uint16_t *run = runs_.data() + 2 * half + (1u << k);
                for (unsigned j = 0; j < (1u << k); ++j) {
                    const unsigned first = first_[half + j];
                    const unsigned n = first & 15u;
                    const unsigned taken = first >> 4 & 63u;
                    const unsigned rest = taken >= k ? 0 : k - taken; // bits left after the symbol
                    const unsigned after = runs_[2 * (first & distance_next) + (1u << rest) + (j >> taken)];
                    const unsigned fits = 0u - static_cast<unsigned>(n <= k); // all ones if the code fits
                    run[j] = static_cast<std::uint16_t>(((taken + after) & fits) | (half & ~fits));
                }
            }
        }
        for (unsigned half : {0u, distance_next}) {
            const std::uint16_t *run = runs_.data() + 2 * half + size;
            for (unsigned i = 0; i < size; ++i)
                entries_[half + i] = static_cast<std::uint16_t>(run[i] | ((run[i] & entry_bits) == 0 ? slow : 0));
        }
    }

    unsigned bits() const { return bits_; }
    /// The entry for the next symbol in `half` (0 or distance_next) and the next bits.
    unsigned entry(unsigned half, std::uint32_t next_bits) const { return entries_[half | next_bits]; }
    const CanonicalCode &literals() const { return literals_; }
    const CanonicalCode &distances() const { return distances_; }

private:
    CanonicalCode literals_;
    CanonicalCode distances_;
    unsigned bits_ = 0;
    std::array<std::uint16_t, 2 * distance_next> first_{};
    std::array<std::uint16_t, 4 * distance_next> runs_{}; // of each k, at 1 << k, in either half
    std::array<std::uint16_t, 2 * distance_next> entries_{};
};

void fixed_codes(BlockTable &table)
{
    unsigned char lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    unsigned char distance_lengths[32];
    std::memset(distance_lengths, 5, 32);
    table.build(lengths, 288, distance_lengths, 32);
}

void dynamic_codes(BitReader &in, BlockTable &table)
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
    CanonicalCode length_code;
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
    table.build(lengths, literal_count, lengths + literal_count, distance_count);
}

// Walks the symbols of a compressed block up to its end-of-block code.
static_assert(2 * max_table_bits + 13 <= 56);
void walk_block(BitReader &in, const BlockTable &table)
{
    const unsigned bits = table.bits();
    unsigned half = 0; // of the table, for the next symbol
    in.refill();
    std::uint32_t next_bits = in.peek(bits);
    while (true) {
        // After a refill, 56 bits hold an entry's symbols (at most the table's bits and 13
        // extra) and the next entry's bits; or one symbol of either code, decoded the slow
        // way, with its extra bits (15 + 13).
        const unsigned entry = table.entry(half, next_bits);
        if (entry & BlockTable::slow) {
            if (half != 0) {
                const unsigned symbol = table.distances().decode(in);
                if (symbol >= 30)
                    malformed();
                in.skip(distance_extra[symbol]);
                half = 0;
            } else {
                const unsigned symbol = table.literals().decode(in);
                if (symbol == 256)
                    return;
                if (symbol > 285)
                    malformed();
                if (symbol > 256) {
                    in.skip(literal_extra[symbol]);
                    half = BlockTable::distance_next;
                }
            }
            in.refill();
            next_bits = in.peek(bits);
            continue;
        }
        in.skip(entry & BlockTable::entry_bits);
        half = entry & BlockTable::distance_next;
        // The next entry's bits are taken before the refill, which only adds bits above
        // them: the lookup need not wait for it.
        next_bits = in.peek(bits);
        in.refill();
    }
}

} // namespace

DeflateEnds find_deflate_ends(const unsigned char *data, std::size_t size)
{
    BitReader in(data, size);
    BlockTable table;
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
            fixed_codes(table);
        else if (type == 2)
            dynamic_codes(in, table);
        else
            malformed();
        walk_block(in, table);
    }
    ends.end = in.position();
    if (ends.end > std::uint64_t(size) * 8)
        malformed();
    return ends;
}
