// The byte layout of a SAS format catalog (.sas7bcat), as far as finding its members needs
// it: the file header (the same as a SAS7BDAT file's but for its magic number), the pages,
// the index of members and the chains of links that hold each member's block.
//
// What SAS documents of it is nothing; the layout is that of the public catalogs studied
// beside their PROC FORMAT programs, three kinds of file: 64-bit (Linux, 4-byte alignment),
// 32-bit with 4-byte alignment (64-bit Windows, SAS 9.4) and 32-bit without (SAS 9.3 and
// earlier on 32-bit Windows). Where a field is read, its sense has been checked on all of them;
// anything that does not add up is refused, never guessed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sas7bcat {

/// What the file header says.
struct Layout
{
    bool little_endian = true;
    bool wide = false;    ///< the 64-bit layout: 8-byte counts and pointers, 32-byte page headers
    bool aligned = false; ///< 4 bytes of alignment in the header and in each member's block
    std::uint64_t header_size = 0;
    std::uint64_t page_size = 0;
    std::uint64_t page_count = 0;
    unsigned char encoding = 0; ///< the code of the character set, as in a SAS7BDAT header

    std::size_t word() const { return wide ? 8 : 4; }
    /// Bytes of padding that the 4-byte alignment inserts in a block and its entries.
    std::size_t pad() const { return aligned ? 4 : 0; }
    std::size_t page_header_size() const { return wide ? 32 : 16; }
    /// The header of each link of a chain: next page, next offset, length of the bytes it holds.
    std::size_t link_header_size() const { return wide ? 32 : 16; }
    std::size_t index_record_size() const { return wide ? 288 : 212 + pad(); }
};

/// Where the fields of a catalog lie, by layout: the one statement of them, read by the
/// catalog reader and written by the bench's catalog writer (the tests build their catalogs
/// from the layout as observed, apart from this, so that a field wrong here shows). Offsets
/// are in bytes: into the index page for the index header, into an index record, a link, a
/// member's block, a value entry or a label.
struct Fields
{
    // The file header: header size (4 bytes), page size (4), page count (a word).
    std::size_t header_sizes;
    // The index header, on the index page after its page header ("XLCH"): the start of the
    // list of free slots (page, offset; the offset's field 0 where the layout's is not known),
    // the page and offset where the index ends, and the number of live members (a word each).
    std::size_t free_page;
    std::size_t free_offset; ///< 2 bytes
    std::size_t index_last_page;
    std::size_t index_end;
    std::size_t member_count;
    // The index records ("XLSR"), from the first one on the index page: the member's block
    // (page, offset: a word each), when it was written (a double), its type ('O' for a member).
    std::size_t first_record;
    std::size_t record_size;
    std::size_t record_page;
    std::size_t record_offset;
    std::size_t record_modified;
    std::size_t record_type;
    // A link of a member's chain: the next link's page (4 bytes) at 0, its offset (2 bytes),
    // the length of the bytes this link holds (2 bytes), which follow its header.
    std::size_t link_header;
    std::size_t link_next_offset;
    std::size_t link_length;
    // A member's block: flags at 2 (one of them, `long_name_flag`, says a 32-byte name follows
    // the header), its name in 8 bytes at 8, the member's type (2 bytes), MIN=, MAX= and
    // DEFAULT= (2 bytes each from `block_type` + 2), the counts of entries and labels (a word
    // each), FUZZ= (a double), 1 + OTHER's label (2 bytes), and where the payload starts.
    std::size_t block_type;
    std::size_t block_default_width;
    std::size_t block_entry_count;
    std::size_t block_label_count;
    std::size_t block_fuzz;
    std::size_t block_other;
    std::size_t block_payload;
    unsigned char long_name_flag;
    // A value entry: its label's index (4 bytes) and where its key starts; a label that names
    // another format: where that name (32 bytes) starts.
    std::size_t entry_label;
    std::size_t entry_key;
    std::size_t reference_name;
};

/// The fields of the catalogs of `layout`.
Fields fields_of(const Layout &layout);

/// Where a member's block starts: its first link, page numbered from 1 (as the file counts).
struct MemberPointer
{
    std::uint64_t page = 0;
    std::uint64_t offset = 0;
    /// When the member was last written, in SAS's seconds since 1960, as its index record says.
    double modified = 0;
};

/// A whole catalog file in memory, its layout checked.
class CatalogFile
{
public:
    /// Takes the bytes of a catalog. Throws ConversionError when they are not a SAS catalog or
    /// its header does not add up (pages beyond the file, sizes out of range).
    explicit CatalogFile(std::vector<unsigned char> bytes);

    const Layout &layout() const { return layout_; }

    /// Every member the index lists as live, in index order: the first index page, then each
    /// later page that holds index records, up to where the catalog says the index ends; the
    /// slots on its list of free slots left out. Throws ConversionError when a pointer leaves
    /// the file, the free list loops or leaves the index, or the live members are not as many
    /// as the catalog says it holds.
    std::vector<MemberPointer> members() const;

    /// The block of the member at `member`: the bytes of its chain of links, joined. Throws
    /// ConversionError when a link points outside the file or the chain loops.
    std::vector<unsigned char> member_block(MemberPointer member) const;

    /// The unsigned integer of `width` bytes at `at` of `bytes`, in the file's byte order.
    std::uint64_t uint_at(std::span<const unsigned char> bytes, std::size_t at, std::size_t width) const;

private:
    std::span<const unsigned char> page(std::uint64_t number) const; // from 1
    std::uint64_t file_uint(std::uint64_t at, std::size_t width) const;

    std::vector<unsigned char> bytes_;
    Layout layout_;
};

} // namespace sas7bcat
