// Finding a text among texts held elsewhere by its hash: open addressing, each slot holding a
// text's index + 1 (0 for an empty slot), kept at most half full. The workbook's shared strings
// and each piece's own texts look theirs up so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TextSlots
{
public:
    /// True when the slots must grow before one more text is added to the `texts` held.
    bool full(std::size_t texts) const { return texts * 2 >= slots_.size(); }

    /// Doubles the slots (`first_size` of them, a power of two, at first) and lays the texts
    /// [0, texts) in them anew, `hash_of(i)` being text i's hash. The old slots go before the
    /// new ones come: the two are never held at once.
    template <typename HashOf>
    void grow(std::size_t texts, std::size_t first_size, HashOf hash_of)
    {
        const std::size_t size = slots_.empty() ? first_size : slots_.size() * 2;
        std::vector<std::uint32_t>().swap(slots_);
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < texts; ++i)
            *free_slot(hash_of(i)) = static_cast<std::uint32_t>(i + 1);
    }

    /// The slot of the text of `hash` for which `same(index)` is true, or the empty slot where
    /// it goes: the caller adds the text, then sets the slot to its index + 1. Valid until the
    /// slots grow.
    template <typename Same>
    std::uint32_t &slot_of(std::uint32_t hash, Same same)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t &entry = slots_[slot];
            if (entry == 0 || same(entry - 1))
                return entry;
        }
    }

    /// The slot where a lookup of `hash` starts, to fetch it, and the text it names, ahead.
    const std::uint32_t &first_slot(std::uint32_t hash) const { return slots_[hash & (slots_.size() - 1)]; }

    /// Empties the slots of the texts [0, texts), `hash_of(i)` being text i's hash, and no
    /// other: a table of a few texts leaves the rest of its room untouched.
    template <typename HashOf>
    void empty(std::size_t texts, HashOf hash_of)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < texts; ++i) {
            // Slots emptied before may lie on the way: the search goes on past them.
            std::size_t slot = hash_of(i) & mask;
            while (slots_[slot] != i + 1)
                slot = (slot + 1) & mask;
            slots_[slot] = 0;
        }
    }

private:
    std::uint32_t *free_slot(std::uint32_t hash)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        return &slots_[slot];
    }

    std::vector<std::uint32_t> slots_;
};
