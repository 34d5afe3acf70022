// The zip container of a workbook, written through minizip into an AtomicFile. Entries are
// deflated by one DeflateStream (in parallel) and handed to minizip as raw deflate data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class AtomicFile;
class DeflateStream;

class ZipPackage
{
public:
    /// Starts an empty archive in `file`, which must outlive the package. An entry whose
    /// size hint reaches `zip64_from` gets the Zip64 extension.
    explicit ZipPackage(AtomicFile &file, std::uint64_t zip64_from = 0xFFFFFFFFu);
    /// Releases the archive; an unfinished one is left incomplete (its file is discarded).
    /// Every failure is a ConversionError that names the workbook and says what failed.
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    /// Adds a whole entry named `name` holding `content`.
    void add(const char *name, std::string_view content);
    /// Starts an entry whose content follows through write(). `size_hint` is an upper bound
    /// of its size; from `zip64_from` on (4 GiB - 1 by default) the entry gets the Zip64
    /// extension.
    void begin_entry(const char *name, std::uint64_t size_hint);
    /// Appends `piece` to the entry begun last and leaves `piece` empty, ready for reuse.
    void write(std::string &piece);
    /// Appends to the entry begun last a piece that `make` makes on a compressing thread,
    /// appending it to the empty string it is given (DeflateStream::write_made()).
    void write_made(std::function<void(std::string &piece)> make);
    /// Returns once every piece given to write_made() has been made. Never throws.
    void wait_until_made() noexcept;
    /// Ends the entry begun last. Its data may still be compressing: the next entry can
    /// begin at once.
    void end_entry();
    /// Writes what is left of the entries and the central directory. Nothing may be added
    /// afterwards.
    void finish();

private:
    struct CloseZip
    {
        void operator()(void *zip) const;
    };

    void check(int result);
    template <typename Step>
    void compressing(Step step);

    AtomicFile &file_;
    const std::uint64_t zip64_from_;
    std::unique_ptr<void, CloseZip> zip_;
    std::unique_ptr<DeflateStream> stream_; // the data of every entry, in order
};
