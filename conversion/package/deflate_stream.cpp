#include "conversion/package/deflate_stream.h"

#include "conversion/core/usable_cores.h"
#include "conversion/package/deflate_blocks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// An empty stored block, not the last: it ends a piece on a byte boundary, as zlib's sync
// flush does, so that the next piece's blocks simply follow.
constexpr unsigned char empty_stored_block[] = {0x00, 0x00, 0xFF, 0xFF};
// The most a piece grows by when it is joined to the next: a byte for the block header's
// bits that find no room in the last byte, and the block itself.
constexpr std::size_t join_size = 1 + sizeof empty_stored_block;

// One compressor per worker, kept between pieces. libdeflate compresses sheet XML in about
// two thirds of zlib's time, and smaller, but it only writes whole streams: a piece that is
// to be followed by another has its last block made an ordinary one and ends with an empty
// stored block.
class Deflater
{
public:
    explicit Deflater(int level) : compressor_(libdeflate_alloc_compressor(level), libdeflate_free_compressor)
    {
        if (!compressor_)
            throw std::bad_alloc();
    }

    // Compresses `input` into `output` (of bound() size at least): a whole stream when it
    // is the last piece, else one that the next piece's output may follow. Returns the
    // bytes written.
    std::size_t compress(std::string_view input, bool last, char *output, std::size_t capacity)
    {
        const std::size_t size = libdeflate_deflate_compress(compressor_.get(), input.data(), input.size(),
                                                             output, capacity - join_size);
        if (size == 0)
            throw std::runtime_error("the compressor failed");
        return last ? size : join(reinterpret_cast<unsigned char *>(output), size);
    }

    std::size_t bound(std::size_t size) { return libdeflate_deflate_compress_bound(compressor_.get(), size) + join_size; }

private:
    // Makes the whole stream in data[0, size) one that continues: clears the last block's
    // flag and appends an empty stored block. Returns the new size.
    static std::size_t join(unsigned char *data, std::size_t size)
    {
        const DeflateEnds ends = find_deflate_ends(data, size);
        if (size * 8 - ends.end >= 8)
            throw std::runtime_error("the compressor's output goes on after its last block");
        data[ends.last_block / 8] &= static_cast<unsigned char>(~(1u << (ends.last_block % 8)));
        // The next block's three header bits start at the end: padding bits are zero, which
        // reads as a stored block, not the last. Where fewer than three are left, a zero
        // byte completes the header; a stored block then starts at the next byte.
        const auto padding = static_cast<unsigned>(size * 8 - ends.end);
        if (padding != 0)
            data[size - 1] &= static_cast<unsigned char>((1u << (8 - padding)) - 1);
        if (padding < 3)
            data[size++] = 0;
        std::memcpy(data + size, empty_stored_block, sizeof empty_stored_block);
        return size + sizeof empty_stored_block;
    }

    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor_;
};

} // namespace

DeflateStream::DeflateStream(int level, Sink sink) : level_(level), sink_(std::move(sink))
{
    try {
        for (unsigned i = 0, cores = usable_cores(); i < cores; ++i)
            workers_.emplace_back(&DeflateStream::work, this);
    } catch (...) {
        stop_workers();
        throw;
    }
}

DeflateStream::~DeflateStream()
{
    stop_workers();
}

void DeflateStream::stop_workers()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
    workers_.clear();
}

namespace {

// Compresses `piece`'s input into its output buffer and takes its CRC; records a failure.
template <typename Piece>
void compress_piece(Deflater &deflater, Piece &piece)
{
    try {
        const std::size_t bound = deflater.bound(piece.input.size());
        if (piece.output_capacity < bound) {
            piece.output.reset(new char[bound]); // not zero-filled: it is written over
            piece.output_capacity = bound;
        }
        piece.output_size = deflater.compress(piece.input, piece.last(), piece.output.get(), piece.output_capacity);
        piece.crc = libdeflate_crc32(0, piece.input.data(), piece.input.size());
    } catch (...) {
        piece.error = std::current_exception();
    }
}

} // namespace

void DeflateStream::work()
{
    std::unique_ptr<Deflater> deflater;
    std::unique_lock lock(mutex_);
    while (true) {
        work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_)
            return;
        Piece &piece = *waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        const bool made = static_cast<bool>(piece.make);
        try {
            if (made) {
                const Maker make = std::move(piece.make);
                piece.make = nullptr;
                make(piece.input);
            }
        } catch (...) {
            piece.error = std::current_exception();
        }
        if (made) {
            std::lock_guard made_lock(mutex_);
            --unmade_;
            piece_done_.notify_all();
        }
        try {
            if (!piece.error) {
                if (!deflater)
                    deflater = std::make_unique<Deflater>(level_);
                compress_piece(*deflater, piece);
            }
        } catch (...) {
            piece.error = std::current_exception();
        }
        lock.lock();
        piece.done = true;
        piece_done_.notify_all();
    }
}

void DeflateStream::deliver(Piece &piece)
{
    if (piece.error)
        std::rethrow_exception(piece.error);
    if (piece.start) {
        const MemberStart start = std::move(piece.start);
        piece.start = nullptr;
        start();
    }
    crc_ = crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.input.size()));
    size_ += piece.input.size();
    sink_(std::string_view(piece.output.get(), piece.output_size));
    if (piece.last()) {
        const MemberEnd end = std::move(piece.end);
        piece.end = nullptr;
        const auto crc = static_cast<std::uint32_t>(crc_);
        const std::uint64_t size = size_;
        crc_ = 0;
        size_ = 0;
        end(crc, size);
    }
}

void DeflateStream::start(std::string *input, Maker make, MemberEnd end)
{
    std::unique_ptr<Piece> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    } else {
        piece = std::make_unique<Piece>();
        if (input)
            piece->input.reserve(input->capacity());
    }
    if (input)
        piece->input.swap(*input); // the caller gets the spare's empty buffer, capacity kept
    piece->start = std::move(member_start_);
    member_start_ = nullptr;
    piece->end = std::move(end);
    piece->make = std::move(make);
    {
        std::lock_guard lock(mutex_);
        if (piece->make)
            ++unmade_;
        waiting_.push_back(piece.get());
        in_order_.push_back(std::move(piece));
    }
    work_ready_.notify_one();
    // Enough pieces in flight to keep every worker busy while the next is generated, few
    // enough to keep memory small.
    while (in_order_.size() > workers_.size() + 1)
        deliver_oldest();
}

void DeflateStream::deliver_oldest()
{
    std::unique_ptr<Piece> piece;
    {
        std::unique_lock lock(mutex_);
        piece_done_.wait(lock, [this] { return in_order_.front()->done; });
        piece = std::move(in_order_.front());
        in_order_.pop_front();
    }
    deliver(*piece);
    piece->input.clear();
    piece->done = false;
    piece->error = nullptr;
    spare_.push_back(std::move(piece));
}

void DeflateStream::begin_member(MemberStart start)
{
    member_start_ = std::move(start);
}

void DeflateStream::write(std::string &piece)
{
    if (!piece.empty())
        start(&piece, nullptr, nullptr);
}

void DeflateStream::write_made(Maker make)
{
    start(nullptr, std::move(make), nullptr);
}

void DeflateStream::wait_until_made() noexcept
{
    std::unique_lock lock(mutex_);
    piece_done_.wait(lock, [this] { return unmade_ == 0; });
}

void DeflateStream::end_member(MemberEnd end)
{
    start(nullptr, nullptr, std::move(end));
}

void DeflateStream::finish()
{
    while (!in_order_.empty())
        deliver_oldest();
}
