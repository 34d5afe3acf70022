/*
 * Serves ReadStat's I/O callbacks from one InputFile: attach installs the C handlers, which
 * forward to open, seek, read and close through the io context. Reads go through a one-MiB buffer,
 * or straight into the caller's memory when large; read_view maps the view's positions onto the
 * real file, skipping the hidden range and giving zeros past its end, and patch then overwrites
 * the chosen bytes in what was read. The first errno is kept, and every failure closes the
 * descriptor.
 */
#include "conversion/read/readstat/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int open_input(const char *path, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->open(path);
}

int close_input(void *io_ctx)
{
    // Closing always reports success.
    static_cast<InputFile *>(io_ctx)->close();
    return 0;
}

readstat_off_t seek_input(readstat_off_t offset, readstat_io_flags_t whence, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->seek(offset, whence);
}

ssize_t read_input(void *buf, size_t nbyte, void *io_ctx)
{
    return static_cast<InputFile *>(io_ctx)->read(static_cast<char *>(buf), nbyte);
}

// Progress is ignored; the update handler always succeeds.
readstat_error_t update_input(long, readstat_progress_handler, void *, void *)
{
    return READSTAT_OK;
}

} // namespace

void append_uint_patch(std::vector<BytePatch> &patches, std::uint64_t offset, std::uint64_t value, std::size_t width,
                       bool little_endian)
{
    for (std::size_t i = 0; i < width; ++i) {
        // Example: value 0x0102, width 2, little endian puts 0x02 at offset and 0x01 at offset +
        // 1.
        const std::size_t shift = 8 * (little_endian ? i : width - 1 - i);
        patches.push_back({offset + i, static_cast<unsigned char>(value >> shift)});
    }
}

InputFile::InputFile(FileView view) : view_(view) {}

InputFile::MappedBuffer::MappedBuffer()
    : data(static_cast<char *>(::mmap(nullptr, buffer_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
{
    if (data == MAP_FAILED)
        throw std::bad_alloc();
}

InputFile::MappedBuffer::~MappedBuffer()
{
    ::munmap(data, buffer_size);
}

void InputFile::attach(readstat_parser_t *parser)
{
    readstat_set_open_handler(parser, open_input);
    readstat_set_close_handler(parser, close_input);
    readstat_set_seek_handler(parser, seek_input);
    readstat_set_read_handler(parser, read_input);
    readstat_set_update_handler(parser, update_input);
    readstat_set_io_ctx(parser, this);
}

int InputFile::open(const char *path)
{
    // O_CLOEXEC keeps the descriptor from passing to programs that a child process executes.
    fd_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd_)
        return fail(errno);
    struct stat info{};
    if (::fstat(fd_.get(), &info) != 0)
        return fail(errno);
    // A directory can be opened read-only, so it is refused here with EISDIR.
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR);
    // The view is clipped to the real file, and the hidden range to the view's end.
    view_.end = std::min(view_.end, info.st_size);
    view_.hidden_end = std::min(view_.hidden_end, view_.end);
    // Example: a 1000-byte file hiding bytes 100 to 200 and appending 50 shows 1000 - 100 + 50 =
    // 950 bytes.
    size_ = view_.end - (view_.hidden_end - view_.hidden_begin) + view_.appended;
    position_ = 0;
    buffered_ = 0;
    return fd_.get();
}

readstat_off_t InputFile::seek(readstat_off_t offset, readstat_io_flags_t whence)
{
    // Seeking from the end counts from the shown size, appended zeros included.
    const off_t base = whence == READSTAT_SEEK_SET ? 0 : whence == READSTAT_SEEK_CUR ? position_ : size_;
    // A target before 0 fails and closes the file; one past the end is allowed, and a read there
    // marks the file as ended early.
    if (offset < -base)
        return fail(EINVAL);
    position_ = base + offset;
    return position_;
}

ssize_t InputFile::read(char *out, std::size_t wanted)
{
    const off_t start = position_;
    std::size_t done = 0;
    while (done < wanted) {
        // Served from the buffer while the position lies inside what it holds.
        if (position_ >= buffer_start_ && position_ < buffer_start_ + static_cast<off_t>(buffered_)) {
            const std::size_t at = static_cast<std::size_t>(position_ - buffer_start_);
            const std::size_t n = std::min(wanted - done, buffered_ - at);
            std::memcpy(out + done, buffer_.get() + at, n);
            done += n;
            position_ += static_cast<off_t>(n);
            continue;
        }
        const bool direct = wanted - done >= buffer_size; // large reads skip the buffer
        // Forward from here; but when ReadStat walks backward (it reads the SAS7BDAT page
        // headers from the last page down), a window that ends with what it asks for.
        const off_t window = direct || position_ >= buffer_start_
                                 ? position_
                                 : std::max<off_t>(0, position_ + static_cast<off_t>(wanted - done)
                                                          - static_cast<off_t>(buffer_size));
        // Example: reading 4 KiB at 3 MiB with the buffer at 5 MiB fills it from 2 MiB + 4 KiB, so
        // the request's bytes are the window's last.
        char *target = direct ? out + done : buffer_.get();
        const ssize_t n = read_view(target, direct ? wanted - done : buffer_size, window);
        if (n < 0)
            return fail(errno);
        // A direct read that got bytes goes on; one that got none empties the buffer and marks the
        // end below.
        if (direct && n > 0) {
            done += static_cast<std::size_t>(n);
            position_ += n;
            continue;
        }
        buffer_start_ = window;
        buffered_ = direct ? 0 : static_cast<std::size_t>(n);
        // The fill stopped short of the position, so nothing more can be read there.
        if (position_ >= window + static_cast<off_t>(buffered_)) { // the file ends before
            ended_early_ = true;
            break;
        }
    }
    // Patches apply to every byte delivered, from the buffer or direct, counted from where this
    // read started.
    patch(static_cast<std::uint64_t>(start), out, done);
    return static_cast<ssize_t>(done);
}

// Reads `count` bytes at `at` of the view, fewer where the view ends; -1 on failure.
ssize_t InputFile::read_view(char *out, std::size_t count, off_t at)
{
    std::size_t done = 0;
    while (done < count) {
        const off_t shown = at + static_cast<off_t>(done);
        const bool before_hidden = shown < view_.hidden_begin;
        // Positions from hidden_begin on are shifted past the hidden range into the real file.
        const off_t real = before_hidden ? shown : shown + (view_.hidden_end - view_.hidden_begin);
        const off_t stop = before_hidden ? view_.hidden_begin : view_.end;
        if (real >= stop) { // past the end: the zeros appended, as far as they go
            // Example: 950 bytes shown with 50 appended; at shown 920 with 100 wanted, 30 zeros
            // are given.
            const auto zeros = static_cast<std::size_t>(std::clamp<off_t>(size_ - shown, 0, static_cast<off_t>(count - done)));
            std::memset(out + done, 0, zeros);
            done += zeros;
            break;
        }
        // One call never crosses hidden_begin; the loop comes back for the part after it.
        const std::size_t wanted = std::min<std::size_t>(count - done, static_cast<std::size_t>(stop - real));
        const ssize_t n = read_up_to(fd_.get(), static_cast<std::uint64_t>(real), out + done, wanted);
        if (n < 0)
            return -1;
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < wanted)
            break; // the file ends here
    }
    return static_cast<ssize_t>(done);
}

void InputFile::patch(std::uint64_t offset, char *data, std::size_t size) const
{
    if (patches_.empty())
        return;
    // The search needs patches_ ordered by offset, as set_patches requires.
    auto at = std::lower_bound(patches_.begin(), patches_.end(), offset,
                               [](const BytePatch &p, std::uint64_t o) { return p.offset < o; });
    // lower_bound leaves each patch at or after offset, so the difference is the byte's index in
    // data.
    for (; at != patches_.end() && at->offset - offset < size; ++at)
        data[at->offset - offset] = static_cast<char>(at->value);
}

int InputFile::fail(int error)
{
    // Only the first errno is kept, so the reason a message gives is the earliest failure.
    if (error_ == 0)
        error_ = error;
    // Any failure closes the descriptor, a bad seek included.
    close();
    return -1;
}
