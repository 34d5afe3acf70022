// The input file as ReadStat reads it, through our own I/O handlers: reads are served from a
// buffer (the transport reader asks for one record at a time), a range of the file can be
// hidden and bytes changed as the reader asks, and the system's reason for a failure is kept
// for the message. The file knows nothing of the SAS layouts.
#pragma once

#include "conversion/core/unique_fd.h"

#include <readstat.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <sys/types.h>
#include <vector>

/// What ReadStat is shown of the file: all of it, or the file without the bytes from
/// `hidden_begin` to `hidden_end` and without anything from `end` on; then `appended` zero
/// bytes that the file does not hold.
struct FileView
{
    off_t hidden_begin = 0;
    off_t hidden_end = 0;
    off_t end = std::numeric_limits<off_t>::max();
    off_t appended = 0;
};

/// One byte of the file that ReadStat is to see with another value; the offset counts in
/// the file as ReadStat sees it.
struct BytePatch
{
    std::uint64_t offset = 0;
    unsigned char value = 0;
};

/// Appends to `patches` the bytes that show ReadStat the unsigned integer `value`, `width`
/// bytes in the byte order given, at `offset`.
void append_uint_patch(std::vector<BytePatch> &patches, std::uint64_t offset, std::uint64_t value, std::size_t width,
                       bool little_endian);

class InputFile
{
public:
    explicit InputFile(FileView view = {});
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    /// Makes this file the parser's source: its open, close, seek, read and progress handlers.
    void attach(readstat_parser_t *parser);
    /// Bytes to change in what ReadStat reads, ordered by offset.
    void set_patches(std::vector<BytePatch> patches) { patches_ = std::move(patches); }

    /// Size and position as ReadStat sees them.
    off_t size() const { return size_; }
    off_t position() const { return position_; }
    /// errno of the first failure, or 0.
    int error() const { return error_; }
    /// True when a read met the end of the file before it was satisfied.
    bool ended_early() const { return ended_early_; }

    // The handlers' work; public for the C callbacks.
    int open(const char *path);
    void close() { fd_.reset(); }
    readstat_off_t seek(readstat_off_t offset, readstat_io_flags_t whence);
    ssize_t read(char *out, std::size_t wanted);

private:
    static constexpr std::size_t buffer_size = 1 << 20;

    ssize_t read_view(char *out, std::size_t count, off_t at);
    void patch(std::uint64_t offset, char *data, std::size_t size) const;
    int fail(int error);

    UniqueFd fd_;
    FileView view_;
    std::vector<BytePatch> patches_;
    off_t size_ = 0;
    off_t position_ = 0;
    // Mapped on its own, not taken from malloc: a freed block that malloc had mapped raises
    // glibc's threshold for mapping memory, and the columns of the parts read after a header
    // (a transport file's, on several cores) then came from the heap, where what the join
    // frees stays resident (+24 % peak at 8 cores). Untouched pages cost no memory.
    struct MappedBuffer
    {
        MappedBuffer();
        MappedBuffer(const MappedBuffer &) = delete;
        MappedBuffer &operator=(const MappedBuffer &) = delete;
        ~MappedBuffer();
        char *get() const { return data; }
        char *data;
    };
    MappedBuffer buffer_;
    off_t buffer_start_ = 0;
    std::size_t buffered_ = 0;
    int error_ = 0;
    bool ended_early_ = false;
};
