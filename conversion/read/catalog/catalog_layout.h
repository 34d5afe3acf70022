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
