// An owned file descriptor: closed when its owner goes, so that no path through the code,
// a throw included, leaves one open.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

class UniqueFd
{
public:
    UniqueFd() = default;
    /// Takes ownership of `fd` (-1 for none).
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    /// The descriptor, or -1.
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    /// Closes the descriptor held, if any, and takes `fd` instead.
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    /// Closes the descriptor now and returns close()'s result, for a caller that must know
    /// whether the last writes reached the file.
    int close() { return fd_ >= 0 ? ::close(release()) : 0; }

private:
    int fd_ = -1;
};

/// Reads up to `size` bytes at `offset` of the open file `fd` into `out`, through interrupted
/// calls: fewer only where the file ends. Returns the bytes read, or -1 when a read fails
/// (errno says why).
inline ssize_t read_up_to(int fd, std::uint64_t offset, void *out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char *>(out) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

/// Reads exactly `size` bytes at `offset` of the open file `fd` into `out`; false when the
/// file ends first or a read fails.
inline bool read_exactly(int fd, std::uint64_t offset, void *out, std::size_t size)
{
    return read_up_to(fd, offset, out, size) == static_cast<ssize_t>(size);
}
