#include "conversion/sheet/piece_texts.h"

#include <cstring>

std::uint32_t text_hash(std::string_view text)
{
    // Eight bytes at a time, each word folded in by a multiply, then the bits mixed so that
    // the low ones, which choose a slot, depend on every byte: a sheet's texts are short
    // (ids, codes, comments) and this runs once for each of its text cells.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15u;
    std::uint64_t h = text.size() * k;
    const char *p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * k;
        h ^= h >> 29;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, left);
        h = (h ^ word) * k;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93u;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

std::uint32_t PieceTexts::find_or_add(std::string_view text, bool copy)
{
    if (slots_.full(texts_.size()))
        slots_.grow(texts_.size(), 256, [this](std::size_t i) { return texts_[i].hash; });
    const std::uint32_t hash = text_hash(text);
    std::uint32_t &slot = slots_.slot_of(hash, [&](std::uint32_t i) {
        const Text &known = texts_[i];
        return known.hash == hash && known.text == text;
    });
    if (slot == 0) {
        texts_.push_back({copy ? std::string_view(copies_.emplace_back(text)) : text, hash, copy});
        slot = static_cast<std::uint32_t>(texts_.size());
    }
    return slot - 1;
}

void PieceTexts::clear()
{
    slots_.empty(texts_.size(), [this](std::size_t i) { return texts_[i].hash; });
    texts_.clear();
    copies_.clear();
}
