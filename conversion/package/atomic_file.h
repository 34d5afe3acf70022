// A file that replaces its destination only when complete: written under a temporary name
// in the destination's folder, renamed over the final name on commit, removed otherwise.
#pragma once

#include "conversion/core/unique_fd.h"
#include "conversion/package/temporary_files.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <string>

class AtomicFile
{
public:
    /// Creates an empty temporary file in the folder of `final_path` (named
    /// "<name>.XXXXXX.tmp"), recorded for remove_temporary_files() while it exists. When a
    /// file already stands at `final_path`, the temporary one takes its permission bits.
    /// Throws ConversionError when that file is one the process may not write (a plain
    /// write would fail: "the workbook is read-only"), or when the folder is missing, not a
    /// folder, cannot be reached or is not writable, each named as such.
    explicit AtomicFile(const QString &final_path);
    /// Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    /// The open descriptor of the temporary file.
    int descriptor() const { return fd_.get(); }
    /// The final file's name, for messages (UTF-8).
    const std::string &name() const { return name_; }
    /// Writes all of `data`; on failure remembers the reason and returns false.
    bool write(const void *data, std::size_t size);
    /// Throws the ConversionError for the first failed write (disk full, I/O error...).
    [[noreturn]] void throw_write_error() const;
    /// Flushes the data to disk and renames the temporary file over the final path.
    /// Throws ConversionError when that fails; the temporary file is then removed.
    void commit();

private:
    [[noreturn]] void fail(const std::string &what, int error) const;
    // Starts writing to disk what was written since the last start.
    void start_writeback();
    // Throws why no file could be created in the folder, `error` being the creation's errno.
    [[noreturn]] void folder_failure(int error) const;

    QString final_path_;
    QString temp_path_;
    std::string name_;   // the final file's name
    std::string folder_; // its folder, as given
    TemporaryFileRecord record_; // declared before fd_: the file is closed, then forgotten
    UniqueFd fd_;
    int write_error_ = 0;
    std::uint64_t unwritten_back_ = 0; // bytes written since the last start of writeback
    off_t written_back_ = 0;           // the file's bytes before this were handed to the disk
    bool committed_ = false;
};
