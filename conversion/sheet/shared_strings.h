// The workbook's table of distinct texts. Cells refer to a text by its index, so a text
// that repeats down a column is written once: the sheet is smaller and quicker to compress.
#pragma once

#include "conversion/sheet/piece_texts.h"
#include "conversion/sheet/text_slots.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class SharedStrings
{
public:
    /// The index of `text`, adding it when it is new, for one more cell that refers to it.
    /// The text must stay alive (and unchanged) as long as the table: it is kept by
    /// reference, not copied.
    std::uint32_t index_of(std::string_view text)
    {
        ++references_;
        return find_or_add(text, text_hash(text), false);
    }

    /// The indexes of a piece's distinct texts, in their order, appended to `indexes`: those
    /// that are new are added in that order, a copied one (PieceTexts::Text::copied) copied
    /// here. Counts no reference: count_references() counts the piece's cells.
    void index_all(std::span<const PieceTexts::Text> texts, std::vector<std::uint32_t> &indexes);

    /// Counts `cells` more cells that refer to texts whose indexes the caller knows.
    void count_references(std::uint64_t cells) { references_ += cells; }

    /// Copies every text added by reference so far into the table's own storage, so that
    /// what they were taken from (a table whose sheets are written) may be released.
    void keep_texts();

    /// Number of distinct texts.
    std::size_t size() const { return texts_.size(); }
    /// The distinct text of index `i`.
    std::string_view text(std::size_t i) const { return texts_[i].view(); }
    /// Number of lookups: the cells that refer to the table.
    std::uint64_t references() const { return references_; }

private:
    std::uint32_t find_or_add(std::string_view text, std::uint32_t hash, bool copy);
    void grow();

    // A text and its hash in the room of a string_view: a slot whose text is another's
    // costs no comparison, and the slots are laid anew without hashing any text. Texts of
    // 4 GiB or more cannot come: a SAS text is at most 32,767 bytes.
    struct Entry
    {
        const char *data;
        std::uint32_t size;
        std::uint32_t hash;
        std::string_view view() const { return {data, size}; }
    };

    // A deque grows by blocks: no copy, and no room for twice the texts, when it grows.
    std::deque<Entry> texts_;
    TextSlots slots_;
    std::uint64_t references_ = 0;
    std::deque<std::string> copies_; // texts added as copies; a deque never moves them
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    std::vector<Block> kept_;    // where keep_texts() copies texts to
    std::size_t kept_count_ = 0; // texts_ before this index are copies already
};

class PartStream;

/// An upper bound of the size of the shared strings part of `strings`.
std::uint64_t shared_strings_size_bound(const SharedStrings &strings);

/// Writes `strings` as the shared strings part into `part`.
void write_shared_strings(const SharedStrings &strings, PartStream &part);
