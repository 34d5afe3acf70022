// The workbooks one batch has written, so that a later input never silently replaces one:
// study1/dm.sas7bdat and study2/dm.sas7bdat, or visit.sas7bdat and visit.xpt, would write the
// same workbook. A workbook left by an earlier run may be replaced as ever.
#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>
#include <vector>

class BatchWorkbooks
{
public:
    // A file as the system knows it, whatever path leads to it; on a folder that ignores
    // case, DM.xlsx and dm.xlsx are one file.
    struct FileId
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId &) const = default;
    };
    /// Finds the file at `path` and sets `id`; false when there is none.
    using FileIdentity = std::function<bool(const QString &path, FileId &id)>;

    /// Files are known by stat(); a test may stand in, to give one inode to two files in turn.
    explicit BatchWorkbooks(FileIdentity identity = &system_file_id);

    /// Throws ConversionError, naming the earlier input, when the file at `workbook` is one
    /// this batch wrote from an input other than `input`. The same input listed again (by
    /// the same path, or another path to the same file) may replace its own workbook.
    void check(const QString &input, const QString &workbook) const;
    /// Records that the file at `workbook` was just written from `input`.
    void add(const QString &input, const QString &workbook);

    /// The file at `path` by stat(); false when there is none.
    static bool system_file_id(const QString &path, FileId &id);

private:
    struct Written
    {
        FileId workbook;
        QString input;
        FileId input_id;
        bool input_known = false;
    };

    FileIdentity file_id;
    std::vector<Written> written;
};
