// The temporary workbooks this process has in hand, so that a process ended by a signal can
// remove them on its way out. A signal handler reaches nothing but process-wide data, so this
// one small table is process-wide; everything that reads it is safe inside a handler.
#pragma once

/// Marks one temporary file as in hand while it records it. A file it cannot record (the table
/// holds eight, the path at most 4095 bytes) is simply not removed by remove_temporary_files().
class TemporaryFileRecord
{
public:
    TemporaryFileRecord() = default;
    /// Forgets the file recorded, if any.
    ~TemporaryFileRecord() { forget(); }
    TemporaryFileRecord(const TemporaryFileRecord &) = delete;
    TemporaryFileRecord &operator=(const TemporaryFileRecord &) = delete;

    /// Records `native_path` (as given to open()) in place of anything recorded before.
    void record(const char *native_path) noexcept;
    /// Forgets the file: it has become the workbook, or has been removed.
    void forget() noexcept;

private:
    int slot_ = -1;
};

/// Removes every temporary file in hand. Safe inside a signal handler: it touches lock-free
/// atomics only and calls nothing but unlink(). Meant for a process about to end; a file that
/// another thread records meanwhile may be missed.
void remove_temporary_files() noexcept;
