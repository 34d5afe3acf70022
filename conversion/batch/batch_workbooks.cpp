#include "conversion/batch/batch_workbooks.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"

#include <QFile>

#include <sys/stat.h>

BatchWorkbooks::BatchWorkbooks(FileIdentity identity) : file_id(std::move(identity))
{
}

bool BatchWorkbooks::system_file_id(const QString &path, FileId &id)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

void BatchWorkbooks::check(const QString &input, const QString &workbook) const
{
    FileId target;
    if (written.empty() || !file_id(workbook, target))
        return;
    for (const Written &earlier : written) {
        if (earlier.workbook != target)
            continue;
        FileId input_id;
        const bool same_input = earlier.input == input
                                || (earlier.input_known && file_id(input, input_id) && input_id == earlier.input_id);
        if (same_input)
            return;
        throw ConversionError(("Its workbook would replace " + paths::base_name(workbook) + ", written from "
                               + earlier.input + " earlier in this batch")
                                  .toStdString());
    }
}

void BatchWorkbooks::add(const QString &input, const QString &workbook)
{
    Written entry;
    if (!file_id(workbook, entry.workbook))
        return;
    // A replaced workbook's number may be given to a new file: the newest holder counts.
    std::erase_if(written, [&](const Written &earlier) { return earlier.workbook == entry.workbook; });
    entry.input = input;
    entry.input_known = file_id(input, entry.input_id);
    written.push_back(std::move(entry));
}
