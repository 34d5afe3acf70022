/*
 * Checks a whole SAS format catalog held in memory and finds its members' bytes. The constructor
 * reads the header's byte order, width, alignment and sizes, and refuses a file whose pages would
 * not all fit. fields_of() gives every offset for those three flags. members() reads the index
 * header on page 2, gathers the index records across the index pages, walks the free-slot list to
 * drop freed records, and checks the live count against the header. member_block() then follows
 * one member's chain of links. page() does no bounds check of its own; it relies on the
 * constructor's size check.
 */
#include "conversion/read/catalog/catalog_layout.h"

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_magic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <unordered_map>
#include <utility>

namespace sas7bcat {

namespace {

// The upper bound for both the header size and the page size (16 MiB); the constructor refuses
// anything above it, as it refuses anything below 1024.
constexpr std::uint64_t largest_header_or_page = 1 << 24;

// The index starts on the second page, after its own header ("XLCH"), which says where the
// list of free index slots starts, where the index ends and how many members are live.
constexpr std::uint64_t index_page = 2;

// What members() reads from the index header; free_offset stays 0 when the layout's field for it
// is not known.
struct IndexHeader
{
    std::uint64_t free_page = 0;   // 0: no free slot
    std::uint64_t free_offset = 0;
    bool free_list_known = false;  // where the 64-bit layout keeps the free list's start is not known
    std::uint64_t last_page = 0;   // the page where the index ends
    std::uint64_t end = 0;         // the offset on it where it ends
    std::uint64_t members = 0;
};

// The record's own page and offset are kept so that a free-list pointer, which names a record by
// its place, can be matched to it.
struct IndexRecord
{
    std::uint64_t page = 0;   // the page of the record itself
    std::uint64_t offset = 0;
    MemberPointer points_to;  // the member's block, or for a free slot the next free slot
    bool is_member = false;   // type 'O'; the catalog's own record has a blank
};

std::string number(std::uint64_t value) { return std::to_string(value); }

} // namespace

// Every offset follows from wide and pad() alone. For example, the aligned 32-bit layout has pad
// 4, so header_sizes is 200, first_record is 856 + 8 = 864, record_size is 216 and block_payload
// is 106 + 20 = 126.
Fields fields_of(const Layout &layout)
{
    const std::size_t pad = layout.pad();
    Fields f{};
    f.header_sizes = 196 + pad;
    if (layout.wide) {
        f.free_page = 0x130;
        // A 0 here is the "not known" mark: members() sets free_list_known from free_offset != 0,
        // so a 0 turns the free-list walk off.
        f.free_offset = 0; // not known
        f.index_last_page = 0x158;
        f.index_end = 0x160;
        f.member_count = 0x188;
        f.first_record = 1008;
        f.record_page = 8;
        f.record_offset = 16;
        f.record_modified = 32;
    } else {
        f.free_page = 0x120;
        f.free_offset = 0x11e;
        f.index_last_page = 0x134;
        f.index_end = 0x138;
        f.member_count = 0x14c;
        f.first_record = 856 + 2 * pad;
        f.record_page = 4;
        f.record_offset = 8;
        f.record_modified = 20;
    }
    f.record_size = layout.index_record_size();
    f.record_type = 50 + pad + (layout.wide ? 24 : 0);
    f.link_header = layout.link_header_size();
    f.link_next_offset = layout.wide ? 8 : 4;
    f.link_length = layout.wide ? 10 : 6;
    // Type, MIN=, MAX= and DEFAULT= are 2-byte fields in a row, so DEFAULT= lies 6 bytes after the
    // type: 36 in the wide or aligned layouts, 32 otherwise.
    f.block_type = layout.wide || layout.aligned ? 30 : 26;
    f.block_default_width = f.block_type + 6;
    if (layout.wide) {
        f.block_entry_count = 46;
        f.block_label_count = 54;
        f.block_fuzz = 62;
        f.block_other = 78;
        f.block_payload = 158;
        f.long_name_flag = 0x20;
    } else {
        f.block_entry_count = 38 + pad;
        f.block_label_count = 42 + pad;
        f.block_fuzz = 46 + 2 * pad;
        f.block_other = 62 + 2 * pad;
        f.block_payload = 106 + 5 * pad;
        f.long_name_flag = 0x80;
    }
    f.entry_label = 10 + pad;
    f.entry_key = 14 + 2 * pad;
    // At 10 in both 32-bit layouts, aligned or not; 4 bytes later in the 64-bit one.
    f.reference_name = 10 + (layout.wide ? 4 : 0);
    return f;
}

CatalogFile::CatalogFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
{
    // At least 1024 bytes, so the fixed reads below (bytes 32 to 70, and at most header_sizes + 16
    // = 216) stay inside the file.
    if (bytes_.size() < 1024 || !sas_magic::starts_with(bytes_.data(), bytes_.size(), sas_magic::catalog))
        throw ConversionError("it is not a SAS format catalog");
    // Byte 37 must be 0 (big-endian) or 1 (little-endian); any other value is refused.
    if (bytes_[37] > 1)
        throw ConversionError("its header gives no byte order");
    layout_.little_endian = bytes_[37] == 1;
    layout_.wide = bytes_[32] == 0x33;
    layout_.aligned = bytes_[35] == 0x33;
    layout_.encoding = bytes_[70];
    // Header size and page size are 4 bytes each; the page count that follows them is a word, 4 or
    // 8 bytes.
    const std::size_t at = fields_of(layout_).header_sizes;
    layout_.header_size = file_uint(at, 4);
    layout_.page_size = file_uint(at + 4, 4);
    layout_.page_count = file_uint(at + 8, layout_.word());
    if (layout_.header_size < 1024 || layout_.header_size > largest_header_or_page || layout_.page_size < 1024
        || layout_.page_size > largest_header_or_page)
        throw ConversionError("its header gives a header or page size out of range");
    if (layout_.page_count < index_page)
        throw ConversionError("its header gives no index page");
    // Makes sure pages 1 to page_count lie wholly in the file, which page() assumes. The division
    // avoids overflowing page_count * page_size. Example: header 1024, pages of 4096, a file of
    // 9216 bytes allows (9216 - 1024) / 4096 = 2 pages.
    if (layout_.header_size > bytes_.size()
        || layout_.page_count > (bytes_.size() - layout_.header_size) / layout_.page_size)
        throw ConversionError("it is cut short: its header gives " + number(layout_.page_count) + " pages of "
                              + number(layout_.page_size) + " bytes, the file holds "
                              + number((bytes_.size() - std::min<std::uint64_t>(bytes_.size(), layout_.header_size))
                                       / layout_.page_size));
}

// Builds the value most significant byte first, taking bytes from the high end for little-endian
// files. For the bytes 01 02, width 2 gives 0x0201 little-endian and 0x0102 big-endian. Callers
// must keep at + width within `bytes`.
std::uint64_t CatalogFile::uint_at(std::span<const unsigned char> bytes, std::size_t at, std::size_t width) const
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[layout_.little_endian ? at + width - 1 - i : at + i];
    return value;
}

std::uint64_t CatalogFile::file_uint(std::uint64_t at, std::size_t width) const
{
    return uint_at(bytes_, static_cast<std::size_t>(at), width);
}

// Page 1 starts right after the file header. `number` must be between 1 and page_count; the
// constructor's check then keeps the span inside bytes_.
std::span<const unsigned char> CatalogFile::page(std::uint64_t number) const
{
    return std::span<const unsigned char>(bytes_).subspan(
        static_cast<std::size_t>(layout_.header_size + (number - 1) * layout_.page_size),
        static_cast<std::size_t>(layout_.page_size));
}

std::vector<MemberPointer> CatalogFile::members() const
{
    const Layout &l = layout_;
    const std::span<const unsigned char> first = page(index_page);
    // The 4-byte mark must follow the page header; only those 4 characters of the literal are
    // compared, not its terminating NUL.
    if (!std::equal(first.begin() + l.page_header_size(), first.begin() + l.page_header_size() + 4, "XLCH"))
        throw ConversionError("its index page has no index header");
    const Fields f = fields_of(l);
    IndexHeader header;
    header.free_page = uint_at(first, f.free_page, l.word());
    header.free_list_known = f.free_offset != 0;
    header.free_offset = header.free_list_known ? uint_at(first, f.free_offset, 2) : 0;
    header.last_page = uint_at(first, f.index_last_page, l.word());
    header.end = uint_at(first, f.index_end, l.word());
    header.members = uint_at(first, f.member_count, l.word());
    // Keeps the record loop within the catalog's pages, and keeps its end within a page.
    if (header.last_page < index_page || header.last_page > l.page_count || header.end > l.page_size)
        throw ConversionError("its index header says the index ends at page " + number(header.last_page)
                              + ", offset " + number(header.end) + ", outside the catalog's "
                              + number(l.page_count) + " pages");

    // The records: on the first index page after its header, on each later page that starts
    // with one, until the first slot that holds none; on the last page, up to the index's end.
    const std::size_t record_size = f.record_size;
    std::vector<IndexRecord> records;
    for (std::uint64_t number_of_page = index_page; number_of_page <= header.last_page; ++number_of_page) {
        const std::span<const unsigned char> bytes = page(number_of_page);
        // The first index page's records start after the index header; on later pages they start
        // right after the page header.
        std::size_t offset = number_of_page == index_page ? f.first_record : l.page_header_size();
        const std::size_t end = number_of_page == header.last_page ? static_cast<std::size_t>(header.end) : bytes.size();
        // A record is read only when it fits whole before the end. The first slot without "XLSR"
        // ends this page's records, and the loop goes on to the next page.
        for (; offset + record_size <= end; offset += record_size) {
            if (!std::equal(bytes.begin() + offset, bytes.begin() + offset + 4, "XLSR"))
                break;
            IndexRecord record;
            record.page = number_of_page;
            record.offset = offset;
            record.points_to.page = uint_at(bytes, offset + f.record_page, l.word());
            record.points_to.offset = uint_at(bytes, offset + f.record_offset, l.word());
            record.points_to.modified = std::bit_cast<double>(uint_at(bytes, offset + f.record_modified, 8));
            record.is_member = bytes[offset + f.record_type] == 'O';
            records.push_back(record);
        }
    }

    // The free slots: a list through the records themselves, from the index header. Each
    // record is found by its place in the file, so that the walk is linear in the list.
    const auto place = [&](std::uint64_t page_number, std::uint64_t offset) {
        // The absolute file offset, used as one key that stands for the (page, offset) pair.
        return l.header_size + (page_number - 1) * l.page_size + offset;
    };
    // Maps each record's place to its position in `records`, so each step of the free list is a
    // single lookup.
    std::unordered_map<std::uint64_t, std::size_t> record_at;
    record_at.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        record_at.emplace(place(records[i].page, records[i].offset), i);
    std::vector<bool> free(records.size(), false);
    if (header.free_list_known) {
        // The list starts at the header's pointer and ends at a page of 0; `modified` plays no
        // part here.
        MemberPointer next{header.free_page, header.free_offset, 0};
        while (next.page != 0) {
            // A pointer outside the index pages, or past a page, is treated as not found before
            // any place is computed; each step must land exactly on a record's start.
            const auto found = next.page >= index_page && next.page <= header.last_page && next.offset < l.page_size
                                   ? record_at.find(place(next.page, next.offset))
                                   : record_at.end();
            if (found == record_at.end())
                throw ConversionError("its list of free index slots leads to page " + number(next.page) + ", offset "
                                      + number(next.offset) + ", where the index has no record");
            // A slot met twice means the list loops. This also bounds the walk to records.size()
            // steps.
            if (free[found->second])
                throw ConversionError("its list of free index slots loops at page " + number(next.page) + ", offset "
                                      + number(next.offset));
            free[found->second] = true;
            // A free slot's pointer field holds the next free slot.
            next = records[found->second].points_to;
        }
    }

    std::vector<MemberPointer> members;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const IndexRecord &record = records[i];
        // Skips the catalog's own record (its type is blank) and every freed slot.
        if (!record.is_member || free[i])
            continue;
        // Page 0 is refused here because member_block() would take it for an empty chain.
        if (record.points_to.page < 1 || record.points_to.page > l.page_count)
            throw ConversionError("its index points to page " + number(record.points_to.page) + ", outside its "
                                  + number(l.page_count) + " pages");
        members.push_back(record.points_to);
    }
    if (members.size() != header.members)
        throw ConversionError("its index lists " + number(members.size()) + " members where its header says "
                              + number(header.members));
    return members;
}

std::vector<unsigned char> CatalogFile::member_block(MemberPointer member) const
{
    const Layout &l = layout_;
    const Fields f = fields_of(l);
    std::vector<unsigned char> block;
    // Each (page, offset) may be visited once; a repeat means the chain loops.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    MemberPointer link = member;
    while (link.page != 0) {
        // A link must start past the page header and leave room for its own header within the
        // page. A page of 0 has already ended the loop.
        if (link.page > l.page_count || link.offset < l.page_header_size()
            || link.offset > l.page_size - f.link_header)
            throw ConversionError("a member's chain of links points to page " + number(link.page) + ", offset "
                                  + number(link.offset) + ", outside the catalog's pages");
        if (!seen.insert({link.page, link.offset}).second)
            throw ConversionError("a member's chain of links loops at page " + number(link.page) + ", offset "
                                  + number(link.offset));
        const std::span<const unsigned char> bytes = page(link.page);
        const std::size_t at = static_cast<std::size_t>(link.offset);
        const std::uint64_t length = uint_at(bytes, at + f.link_length, 2);
        // The link's data must end within its page.
        if (at + f.link_header + length > bytes.size())
            throw ConversionError("a link of a member's chain at page " + number(link.page) + ", offset "
                                  + number(link.offset) + " runs past its page");
        const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(at + f.link_header);
        block.insert(block.end(), data, data + static_cast<std::ptrdiff_t>(length));
        // In every layout the next page is read as 4 bytes at offset 0, and the next offset as 2
        // bytes. The joined data keeps the chain's order.
        link = MemberPointer{uint_at(bytes, at, 4), uint_at(bytes, at + f.link_next_offset, 2), 0};
    }
    return block;
}

} // namespace sas7bcat
