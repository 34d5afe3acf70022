// A part of the package written in pieces: its XML grows in `out`, and each time it holds a
// piece's worth it goes to the package to be compressed while the next piece grows.
#pragma once

#include "conversion/package/zip_package.h"
#include "conversion/sheet/workbook_parts.h"

#include <cstdint>
#include <string>
#include <string_view>

class PartStream
{
public:
    /// Begins the part `name` in `zip`; `size_bound` is an upper bound of its size, and
    /// `piece_size` the bytes gathered before they are handed on. The XML declaration is
    /// already in `out`.
    PartStream(ZipPackage &zip, const char *name, std::uint64_t size_bound, std::size_t piece_size)
        : zip_(zip), piece_size_(piece_size)
    {
        zip_.begin_entry(name, size_bound);
        out.reserve(piece_size + (1 << 16));
        out += workbook_parts::xml_declaration;
    }

    /// Hands `out` on once it holds a piece's worth.
    void flush_if_full()
    {
        if (out.size() >= piece_size_)
            zip_.write(out);
    }

    /// Hands on what is left and ends the part.
    void finish()
    {
        zip_.write(out);
        zip_.end_entry();
    }

    /// The part's XML not yet handed on.
    std::string out;

private:
    ZipPackage &zip_;
    const std::size_t piece_size_;
};
