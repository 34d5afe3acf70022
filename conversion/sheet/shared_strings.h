// The workbook's table of distinct texts. Cells refer to a text by its index, so a text
// that repeats down a column is written once: the sheet is smaller and quicker to compress.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SharedStrings
{
public:
    /// The index of `text`, adding it when it is new. The text must stay alive (and
    /// unchanged) as long as the table: it is kept by reference, not copied.
    std::uint32_t index_of(std::string_view text) { return find_or_add(text, false); }
    /// The same for a text that does not outlive the call: a new one is copied.
    std::uint32_t index_of_copy(std::string_view text) { return find_or_add(text, true); }

    /// Counts one more cell that refers to a text whose index the caller already knows.
    void count_reference() { ++references_; }

    /// Copies every text added by reference so far into the table's own storage, so that
    /// what they were taken from (a table whose sheets are written) may be released.
    void keep_texts();

    /// The distinct texts, in the order of their indexes.
    const std::deque<std::string_view> &texts() const { return texts_; }
    /// Number of lookups: the cells that refer to the table.
    std::uint64_t references() const { return references_; }

private:
    std::uint32_t find_or_add(std::string_view text, bool copy);
    void grow();

    // A deque grows by blocks: no copy, and no room for twice the texts, when it grows.
    std::deque<std::string_view> texts_;
    std::vector<std::uint32_t> slots_; // open addressing: index + 1, 0 for an empty slot
    std::uint64_t references_ = 0;
    std::deque<std::string> copies_; // texts added by index_of_copy; a deque never moves them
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
