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
    if (texts_.size() * 2 >= slots_.size())
        grow();
    const std::uint32_t hash = text_hash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) {
            texts_.push_back({copy ? std::string_view(copies_.emplace_back(text)) : text, hash, copy});
            slots_[slot] = static_cast<std::uint32_t>(texts_.size());
            return static_cast<std::uint32_t>(texts_.size() - 1);
        }
        const Text &known = texts_[entry - 1];
        if (known.hash == hash && known.text == text)
            return entry - 1;
    }
}

void PieceTexts::grow()
{
    const std::size_t size = slots_.empty() ? 256 : slots_.size() * 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        std::size_t slot = texts_[i].hash & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

void PieceTexts::clear()
{
    // Only the slots of the texts held are cleared: a piece of a few rows (the first ones,
    // numbered a row at a time) leaves most of a large table untouched.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        std::size_t slot = texts_[i].hash & mask;
        while (slots_[slot] != i + 1)
            slot = (slot + 1) & mask;
        slots_[slot] = 0;
    }
    texts_.clear();
    copies_.clear();
}
