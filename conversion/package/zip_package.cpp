#include "conversion/package/zip_package.h"

#include "conversion/core/conversion_error.h"
#include "conversion/package/atomic_file.h"
#include "conversion/package/deflate_stream.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <new>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Deflate level: the best size for the time on sheet XML (docs/performance.md).
// Set once, in the build, which the bench reads too.
constexpr int compression_level = QUILLMONT_DEFLATE_LEVEL;

// minizip reaches the file only through these, so every byte goes through AtomicFile and
// the first failure's reason is kept for the message.
voidpf io_open(voidpf opaque, const void *, int) { return opaque; }

uLong io_read(voidpf, voidpf, void *, uLong) { return 0; }

uLong io_write(voidpf opaque, voidpf, const void *buf, uLong size)
{
    return static_cast<AtomicFile *>(opaque)->write(buf, size) ? size : 0;
}

ZPOS64_T io_tell(voidpf opaque, voidpf)
{
    const off_t pos = ::lseek(static_cast<AtomicFile *>(opaque)->descriptor(), 0, SEEK_CUR);
    return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long io_seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    const int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                           : SEEK_CUR;
    return ::lseek(static_cast<AtomicFile *>(opaque)->descriptor(), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

int io_close(voidpf, voidpf) { return 0; }

int io_error(voidpf, voidpf) { return 0; }

zip_fileinfo entry_info()
{
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

} // namespace

void ZipPackage::CloseZip::operator()(void *zip) const
{
    zipClose(zip, nullptr);
}

ZipPackage::ZipPackage(AtomicFile &file, std::uint64_t zip64_from) : file_(file), zip64_from_(zip64_from)
{
    zlib_filefunc64_def io{io_open, io_read, io_write, io_tell, io_seek, io_close, io_error, &file};
    zip_.reset(zipOpen2_64("workbook", APPEND_STATUS_CREATE, nullptr, &io));
    if (!zip_)
        file_.throw_write_error();
    stream_ = std::make_unique<DeflateStream>(compression_level, [this](std::string_view compressed) {
        // minizip takes at most UINT_MAX bytes at a time.
        while (!compressed.empty()) {
            const std::size_t n = std::min<std::size_t>(compressed.size(), 1u << 30);
            check(zipWriteInFileInZip(zip_.get(), compressed.data(), static_cast<unsigned>(n)));
            compressed.remove_prefix(n);
        }
    });
}

ZipPackage::~ZipPackage()
{
    stream_.reset(); // waits for its compression to stop before the archive goes
}

void ZipPackage::add(const char *name, std::string_view content)
{
    begin_entry(name, content.size());
    std::string piece(content);
    write(piece);
    end_entry();
}

void ZipPackage::begin_entry(const char *name, std::uint64_t size_hint)
{
    // The entry opens when its data comes out of the compressor, after the entries before.
    stream_->begin_member([this, name = std::string(name), info = entry_info(), zip64 = size_hint >= zip64_from_] {
        // raw = 1: the data arrives already deflated.
        check(zipOpenNewFileInZip4_64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      compression_level, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                      zip64 ? 1 : 0));
    });
}

void ZipPackage::write(std::string &piece)
{
    compressing([&] { stream_->write(piece); });
}

void ZipPackage::write_made(std::function<void(std::string &piece)> make)
{
    compressing([&] { stream_->write_made(std::move(make)); });
}

void ZipPackage::wait_until_made() noexcept
{
    stream_->wait_until_made();
}

void ZipPackage::end_entry()
{
    compressing([&] {
        stream_->end_member([this](std::uint32_t crc, std::uint64_t size) {
            check(zipCloseFileInZipRaw64(zip_.get(), size, crc));
        });
    });
}

void ZipPackage::finish()
{
    compressing([&] { stream_->finish(); });
    check(zipClose(zip_.release(), nullptr));
}

// Runs `step` of the deflate stream; a failure inside it (never the user's doing) becomes a
// message that names the workbook.
template <typename Step>
void ZipPackage::compressing(Step step)
{
    try {
        step();
    } catch (const ConversionError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        throw ConversionError("Cannot write " + file_.name() + ": compressing its data failed (" + error.what() + ")");
    }
}

void ZipPackage::check(int result)
{
    if (result == ZIP_OK)
        return;
    if (result == ZIP_ERRNO)
        file_.throw_write_error();
    throw ConversionError("Cannot write " + file_.name() + ": the zip archive could not be built (minizip error "
                          + std::to_string(result) + ")");
}
