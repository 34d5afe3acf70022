// A part of the package written in pieces: its XML grows in `out`, and each time it holds a
// piece's worth it goes to the package to be compressed while the next piece grows.
#pragma once

#include "conversion/package/zip_package.h"
#include "conversion/sheet/workbook_parts.h"

#include <cstdint>
#include <functional>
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

    /// Hands `out` on, then a piece that `make` makes on a compressing thread while the
    /// caller goes on (ZipPackage::write_made()). What it reads must not change until
    /// wait_until_made().
    void write_made(std::function<void(std::string &piece)> make)
    {
        zip_.write(out);
        zip_.write_made(std::move(make));
    }

    /// Returns once every piece of write_made() has been made. Never throws.
    void wait_until_made() noexcept { zip_.wait_until_made(); }

    /// The bytes gathered before they are handed on.
    std::size_t piece_size() const { return piece_size_; }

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
