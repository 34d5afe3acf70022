#include "conversion/package/atomic_file.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"
#include "conversion/core/system_error_text.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written data is handed to the disk as it goes, a stretch of this many bytes at a time, so
// that the flush before the rename waits for the last stretch only: left to the end, a
// 100 MB workbook's flush took a fifth of a second after the last byte was compressed.
constexpr std::uint64_t writeback_stretch = std::uint64_t(8) << 20;

QString random_suffix()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QChar(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return suffix;
}

} // namespace

AtomicFile::AtomicFile(const QString &final_path) : final_path_(final_path)
{
    const QString name = paths::base_name(final_path);
    const QString prefix = final_path.left(final_path.size() - name.size());
    const QString folder = prefix.size() > 1 && prefix.endsWith(u'/') ? prefix.chopped(1) : prefix;
    name_ = name.toStdString();
    folder_ = folder.isEmpty() ? std::string(".") : folder.toStdString();

    // A workbook the user may not write is not replaced behind their back: renaming over it
    // needs only the folder's permission. One that is replaced keeps its permission bits.
    const QByteArray native_final = QFile::encodeName(final_path);
    struct stat existing{};
    const bool replacing = ::lstat(native_final.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing && ::faccessat(AT_FDCWD, native_final.constData(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EPERM))
        throw ConversionError("Cannot replace " + final_path.toStdString() + ": the workbook is read-only");

    QString temp_name = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path_ = prefix + temp_name + u'.' + random_suffix() + QStringLiteral(".tmp");
        const QByteArray native_temp = QFile::encodeName(temp_path_);
        // Recorded before it exists, so that no moment passes with the file there unrecorded.
        record_.record(native_temp.constData());
        fd_.reset(::open(native_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_) {
            if (replacing && ::fchmod(fd_.get(), existing.st_mode & 07777) != 0) {
                const int error = errno;
                fd_.reset();
                ::unlink(native_temp.constData());
                fail("Cannot write " + name_, error);
            }
            return;
        }
        record_.forget(); // that name may be another process's file
        if (errno == ENAMETOOLONG && temp_name != QLatin1String("quillmont")) {
            temp_name = QStringLiteral("quillmont"); // a long name leaves no room for the suffix
            continue;
        }
        if (errno != EEXIST)
            break;
    }
    folder_failure(errno);
}

void AtomicFile::folder_failure(int error) const
{
    // The creation's error alone can mislead: a folder that takes no files (/proc) gives
    // "no such file", one beyond a folder the user may not enter "permission denied". What
    // stands at the folder's path says which it is.
    struct stat folder{};
    if (::stat(QFile::encodeName(QString::fromStdString(folder_)).constData(), &folder) != 0) {
        const int missing = errno;
        if (missing == ENOENT)
            throw ConversionError("The output folder does not exist: " + folder_);
        if (missing == ENOTDIR)
            throw ConversionError("The output folder does not exist: " + folder_ + " (a part of its path is a file)");
        if (missing == EACCES)
            throw ConversionError("The output folder cannot be reached: " + folder_ + " ("
                                  + system_error_text(missing) + ")");
        fail("Cannot create a file in the output folder " + folder_, error);
    }
    if (!S_ISDIR(folder.st_mode))
        throw ConversionError("The output folder is not a folder: " + folder_);
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw ConversionError("The output folder is not writable: " + folder_ + " (" + system_error_text(error) + ")");
    case ENOENT:
    case ENOTDIR:
        throw ConversionError("The output folder is not writable: " + folder_ + " (its file system takes no new files)");
    default:
        fail("Cannot create a file in the output folder " + folder_, error);
    }
}

AtomicFile::~AtomicFile()
{
    fd_.reset();
    if (!committed_)
        ::unlink(QFile::encodeName(temp_path_).constData());
}

bool AtomicFile::write(const void *data, std::size_t size)
{
    if (write_error_ != 0)
        return false;
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            write_error_ = errno;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        unwritten_back_ += static_cast<std::uint64_t>(n);
    }
    if (unwritten_back_ >= writeback_stretch)
        start_writeback();
    return true;
}

void AtomicFile::start_writeback()
{
    // Only a start: the pages are written while compression goes on, and fsync() still waits
    // for every one of them and reports any failure. A file system that cannot do this
    // leaves it all to fsync(), as before. The range runs to where the file now stands, not
    // by the bytes counted: the zip writer goes back to complete each entry's header.
    unwritten_back_ = 0;
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at <= written_back_)
        return;
    ::sync_file_range(fd_.get(), written_back_, at - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = at;
}

void AtomicFile::throw_write_error() const
{
    fail("Cannot write " + name_, write_error_ ? write_error_ : EIO);
}

void AtomicFile::commit()
{
    // The data must be on disk before the rename makes it the workbook of record.
    if (::fsync(fd_.get()) != 0)
        fail("Cannot write " + name_, errno);
    if (fd_.close() != 0)
        fail("Cannot write " + name_, errno);
    if (::rename(QFile::encodeName(temp_path_).constData(), QFile::encodeName(final_path_).constData()) != 0) {
        const int error = errno;
        if (error == EISDIR)
            throw ConversionError("Cannot replace " + final_path_.toStdString() + ": a folder of that name is in the way");
        fail("Cannot replace " + final_path_.toStdString(), error);
    }
    committed_ = true;
    record_.forget();
}

void AtomicFile::fail(const std::string &what, int error) const
{
    if (error == ENOSPC || error == EDQUOT)
        throw ConversionError(what + ": the disk is full (" + folder_ + ")");
    throw ConversionError(what + ": " + system_error_text(error));
}
