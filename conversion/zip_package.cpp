#include "conversion/zip_package.h"

#include "conversion/atomic_file.h"
#include "conversion/conversion_error.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Deflate level: the best size for the time on sheet XML (see the README's measurements).
constexpr int compression_level = 4;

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

ZipPackage::ZipPackage(AtomicFile &file) : file_(file)
{
    zlib_filefunc64_def io{io_open, io_read, io_write, io_tell, io_seek, io_close, io_error, &file};
    zip_ = zipOpen2_64("workbook", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip_)
        file_.throw_write_error();
    stream_ = std::make_unique<DeflateStream>(compression_level, [this](std::string_view compressed) {
        // minizip takes at most UINT_MAX bytes at a time.
        while (!compressed.empty()) {
            const std::size_t n = std::min<std::size_t>(compressed.size(), 1u << 30);
            check(zipWriteInFileInZip(zip_, compressed.data(), static_cast<unsigned>(n)));
            compressed.remove_prefix(n);
        }
    });
}

ZipPackage::~ZipPackage()
{
    stream_.reset(); // waits for its compression to stop before the archive goes
    if (zip_)
        zipClose(zip_, nullptr);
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
    stream_->begin_member([this, name = std::string(name), info = entry_info(), zip64 = size_hint >= 0xFFFFFFFFu] {
        // raw = 1: the data arrives already deflated.
        check(zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      compression_level, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                      zip64 ? 1 : 0));
    });
}

void ZipPackage::write(std::string &piece)
{
    stream_->write(piece);
}

void ZipPackage::end_entry()
{
    stream_->end_member([this](std::uint32_t crc, std::uint64_t size) { check(zipCloseFileInZipRaw64(zip_, size, crc)); });
}

void ZipPackage::finish()
{
    stream_->finish();
    void *zip = zip_;
    zip_ = nullptr;
    check(zipClose(zip, nullptr));
}

void ZipPackage::check(int result)
{
    if (result == ZIP_OK)
        return;
    if (result == ZIP_ERRNO)
        file_.throw_write_error();
    throw ConversionError("Cannot write the workbook: zip error " + std::to_string(result));
}
