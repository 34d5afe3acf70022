// Raw deflate of one zip entry, compressed in pieces by worker threads and delivered in order,
// so that a large sheet compresses on every core while the next piece is being generated.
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
    /// Receives compressed bytes in order, on the thread that calls write() and finish().
    using Sink = std::function<void(std::string_view compressed)>;

    /// Starts an empty stream compressed at libdeflate `level`. Workers, one per core, start with
    /// the second piece: a stream of one piece (every small part) is compressed in place.
    DeflateStream(int level, Sink sink);
    /// Stops the workers; output not yet delivered is dropped.
    ~DeflateStream();
    DeflateStream(const DeflateStream &) = delete;
    DeflateStream &operator=(const DeflateStream &) = delete;

    /// Takes the bytes in `piece` for compression and leaves `piece` empty (with room
    /// reserved, recycled from earlier pieces). May deliver earlier pieces to the sink.
    /// Throws what compressing or the sink threw.
    void write(std::string &piece);
    /// Ends the stream and delivers everything left. Nothing may be written afterwards.
    void finish();

    /// CRC-32 and length of all uncompressed bytes written so far.
    std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
    std::uint64_t size() const { return size_; }

private:
    struct Piece
    {
        std::string input;
        bool last = false;
        // Set by a worker:
        std::unique_ptr<char[]> output;
        std::size_t output_capacity = 0;
        std::size_t output_size = 0;
        unsigned long crc = 0;
        std::exception_ptr error;
        bool done = false;
    };

    void work();
    void compress_in_place(Piece &piece);
    void deliver(const Piece &piece); // in order: to the CRC and the sink
    void start(std::unique_ptr<Piece> piece);
    void deliver_oldest();

    const int level_;
    Sink sink_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_done_;
    std::deque<Piece *> waiting_;                 // not yet taken by a worker
    std::deque<std::unique_ptr<Piece>> in_order_; // every piece not yet delivered
    std::vector<std::unique_ptr<Piece>> spare_;   // delivered pieces, buffers kept for reuse
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::unique_ptr<Piece> first_; // held back until a second piece shows the stream is large
    unsigned long crc_ = 0;
    std::uint64_t size_ = 0;
};
