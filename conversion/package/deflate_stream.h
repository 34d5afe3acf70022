// Raw deflate of the entries of one zip archive, one after another. Each entry (a member of
// the stream) is compressed in pieces by worker threads, one per core the process may run
// on, and delivered in order: a large sheet compresses on every core while its next piece is
// being generated, and the next entry is generated while the last pieces of one still
// compress. A piece may also be made on the worker that compresses it (write_made()), so
// that the making of the XML runs on every core too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class DeflateStream
{
public:
    /// Receives compressed bytes in order, on the thread that calls the member functions.
    using Sink = std::function<void(std::string_view compressed)>;
    /// Runs, on that thread too, before a member's first compressed byte reaches the sink.
    using MemberStart = std::function<void()>;
    /// Runs after a member's last compressed byte reached the sink, with the CRC-32 and
    /// length of its uncompressed bytes.
    using MemberEnd = std::function<void(std::uint32_t crc, std::uint64_t size)>;
    /// Makes a piece's bytes on a worker, appending them to the empty string it is given.
    /// It runs while the caller goes on; what it reads must not change until
    /// wait_until_made() returns.
    using Maker = std::function<void(std::string &piece)>;

    /// Starts the workers of a stream compressed at libdeflate `level`.
    DeflateStream(int level, Sink sink);
    /// Stops the workers; output not yet delivered is dropped.
    ~DeflateStream();
    DeflateStream(const DeflateStream &) = delete;
    DeflateStream &operator=(const DeflateStream &) = delete;

    /// Starts a member, whose data follows through write().
    void begin_member(MemberStart start);
    /// Takes the bytes in `piece` for compression and leaves `piece` empty (with room
    /// reserved, recycled from earlier pieces). May deliver earlier pieces to the sink.
    /// Throws what compressing, the sink or a member's start or end threw.
    void write(std::string &piece);
    /// Queues a piece that `make` makes on a worker, after the pieces written so far and
    /// before those that follow. May deliver earlier pieces, and throw as write() does; what
    /// `make` throws is thrown where its piece is delivered.
    void write_made(Maker make);
    /// Returns once every piece queued with write_made() has been made (it may still be
    /// compressing): what the makers read may then change. Never throws.
    void wait_until_made() noexcept;
    /// Ends the member begun last; a separate raw deflate stream starts with the next one.
    /// May deliver earlier pieces, and throw as write() does.
    void end_member(MemberEnd end);
    /// Delivers everything left. Throws as write() does.
    void finish();

private:
    struct Piece
    {
        std::string input;
        Maker make;        // set on a piece made by its worker, until it ran
        MemberStart start; // set on a member's first piece
        MemberEnd end;     // set on a member's last piece, until it runs
        bool last() const { return static_cast<bool>(end); }
        // Set by a worker:
        std::unique_ptr<char[]> output;
        std::size_t output_capacity = 0;
        std::size_t output_size = 0;
        unsigned long crc = 0;
        std::exception_ptr error;
        bool done = false;
    };

    void work();
    void stop_workers();
    void deliver(Piece &piece); // in order: to the sink, with the member's start and end
    // Queues `input` (none for an empty piece or one that `make` makes) as the next piece,
    // taking its bytes; with `end`, as its member's last.
    void start(std::string *input, Maker make, MemberEnd end);
    void deliver_oldest();

    const int level_;
    Sink sink_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_done_; // also when a piece has been made
    std::deque<Piece *> waiting_;                 // not yet taken by a worker
    std::deque<std::unique_ptr<Piece>> in_order_; // every piece not yet delivered
    std::vector<std::unique_ptr<Piece>> spare_;   // delivered pieces, buffers kept for reuse
    bool stopping_ = false;
    std::size_t unmade_ = 0; // pieces queued with a maker that has not run yet
    std::vector<std::thread> workers_;
    MemberStart member_start_;     // for the next piece, the first of its member
    unsigned long crc_ = 0;        // of the member being delivered, so far
    std::uint64_t size_ = 0;
};
