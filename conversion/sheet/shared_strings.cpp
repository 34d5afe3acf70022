#include "conversion/sheet/shared_strings.h"

#include "conversion/sheet/part_stream.h"
#include "conversion/sheet/xml_text.h"

#include <algorithm>
#include <string>

std::uint32_t SharedStrings::find_or_add(std::string_view text, std::uint32_t hash, bool copy)
{
    if (slots_.full(texts_.size()))
        grow();
    std::uint32_t &slot = slots_.slot_of(hash, [&](std::uint32_t i) {
        const Entry &known = texts_[i];
        return known.hash == hash && known.view() == text;
    });
    if (slot == 0) {
        const std::string_view kept = copy ? std::string_view(copies_.emplace_back(text)) : text;
        texts_.push_back({kept.data(), static_cast<std::uint32_t>(kept.size()), hash});
        slot = static_cast<std::uint32_t>(texts_.size());
    }
    return slot - 1;
}

void SharedStrings::index_all(std::span<const PieceTexts::Text> texts, std::vector<std::uint32_t> &indexes)
{
    // The slots and texts a lookup reads lie anywhere in a table of a million texts: with
    // the hashes known beforehand, the slot of a text some lookups ahead, and the text its
    // slot holds, are fetched while the lookups before it run. Room for all the piece's
    // texts is made first, so that the slots stay where they are.
    while (slots_.full(texts_.size() + texts.size()))
        grow();
    constexpr std::size_t slot_ahead = 16;
    constexpr std::size_t text_ahead = 8;
    indexes.reserve(indexes.size() + texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i + slot_ahead < texts.size())
            __builtin_prefetch(&slots_.first_slot(texts[i + slot_ahead].hash));
        if (i + text_ahead < texts.size()) {
            const std::uint32_t entry = slots_.first_slot(texts[i + text_ahead].hash);
            if (entry != 0)
                __builtin_prefetch(&texts_[entry - 1]);
        }
        indexes.push_back(find_or_add(texts[i].text, texts[i].hash, texts[i].copied));
    }
}

void SharedStrings::grow()
{
    // Laid anew from the stored hashes: no text is hashed again.
    slots_.grow(texts_.size(), 1024, [this](std::size_t i) { return texts_[i].hash; });
}

void SharedStrings::keep_texts()
{
    // Texts go into blocks of 1 MiB rather than a string each: a million short ids would
    // otherwise cost more in string headers than in characters.
    constexpr std::size_t block_size = 1 << 20;
    for (; kept_count_ < texts_.size(); ++kept_count_) {
        const std::string_view text = texts_[kept_count_].view();
        if (kept_.empty() || kept_.back().capacity - kept_.back().size < text.size()) {
            const std::size_t capacity = std::max(block_size, text.size());
            kept_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
        }
        Block &block = kept_.back();
        char *copy = block.bytes.get() + block.size;
        std::copy(text.begin(), text.end(), copy);
        block.size += text.size();
        texts_[kept_count_].data = copy;
    }
}

std::uint64_t shared_strings_size_bound(const SharedStrings &strings)
{
    std::uint64_t bound = 512;
    for (std::size_t i = 0; i < strings.size(); ++i)
        bound += 48 + 7 * strings.text(i).size();
    return bound;
}

namespace {

void append_text(std::string &out, std::string_view text)
{
    out += xml_text::needs_space_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml_text::append_escaped(out, text);
    out += "</t></si>";
}

} // namespace

void write_shared_strings(const SharedStrings &strings, PartStream &part)
{
    std::string &out = part.out;
    out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
    out += std::to_string(strings.references());
    out += "\" uniqueCount=\"";
    out += std::to_string(strings.size());
    out += "\">";
    std::size_t from = 0;
    for (; from < strings.size() && out.size() < part.piece_size(); ++from)
        append_text(out, strings.text(from));
    if (from < strings.size()) {
        // The rest a piece's worth of texts at a time, each made where it is compressed.
        // The texts must stay as they are until every piece is made, however this returns.
        struct WaitForMakers
        {
            PartStream &part;
            ~WaitForMakers() { part.wait_until_made(); }
        } wait{part};
        while (from < strings.size()) {
            std::size_t to = from;
            for (std::size_t bytes = 0; to < strings.size() && bytes < part.piece_size(); ++to)
                bytes += strings.text(to).size() + 16;
            part.write_made([&strings, from, to, reserve = part.piece_size() + part.piece_size() / 4](std::string &piece) {
                piece.reserve(reserve);
                for (std::size_t i = from; i < to; ++i)
                    append_text(piece, strings.text(i));
            });
            from = to;
        }
    }
    out += "</sst>";
}
