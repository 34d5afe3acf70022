// The distinct texts of a piece of a sheet, numbered in the order of their first use within
// it. A piece's cells are numbered so on the thread that writes the piece; then its distinct
// texts alone, in that order, are looked up in the workbook's table, piece after piece in the
// sheet's order. That gives every text the index that numbering the whole sheet cell by cell
// gives it: a text's first use in the sheet is its first use in the first piece that holds it.
#pragma once

#include "conversion/sheet/text_slots.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class PieceTexts
{
public:
    struct Text
    {
        std::string_view text;
        std::uint32_t hash; // text_hash(), for the workbook's table
        bool copied;        // in this piece's own storage: the workbook's table copies it
    };

    /// The piece's index of `text`, adding it when it is new. The text must stay alive (and
    /// unchanged) as long as the workbook's table: it is kept by reference, not copied.
    std::uint32_t index_of(std::string_view text) { return find_or_add(text, false); }
    /// The same for a text that does not outlive the call: a new one is copied.
    std::uint32_t index_of_copy(std::string_view text) { return find_or_add(text, true); }

    /// The distinct texts, in the order of their indexes.
    const std::vector<Text> &texts() const { return texts_; }

    /// Forgets every text, keeping the room, for the next piece.
    void clear();

private:
    std::uint32_t find_or_add(std::string_view text, bool copy);

    std::vector<Text> texts_;
    TextSlots slots_;
    std::deque<std::string> copies_;   // a deque never moves them
};

/// The hash of a text by which both a piece's texts and the workbook's table find it.
std::uint32_t text_hash(std::string_view text);
