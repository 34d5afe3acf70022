/*
 * Builds the messages of a failed ReadStat run: its own text for the result, with the system's
 * errno first, then a short file, then ReadStat's last detail as the reason.
 */
#include "conversion/read/readstat/errors.h"

#include "conversion/core/system_error_text.h"

std::string readstat_failure_text(readstat_error_t result, const InputFile &file, std::string detail)
{
    std::string message = readstat_error_message(result);
    // An errno kept by the input file outranks the detail, which is then left out.
    if (file.error() != 0)
        return message + ": " + system_error_text(file.error());
    // An empty file and a cut one both end early; the size tells them apart.
    if (file.ended_early())
        return message + (file.size() == 0 ? ": the file is empty"
                                           : ": the file ends too early; it is truncated or not a SAS file");
    // Trailing newlines, spaces and full stops go, and below ReadStat's own prefix, so the detail
    // fits inside parentheses after the message.
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ' || detail.back() == '.'))
        detail.pop_back();
    if (detail.starts_with("ReadStat: "))
        detail.erase(0, 10);
    return detail.empty() ? message : message + " (" + detail + ")";
}

std::string readstat_allocation_text(std::uint64_t record_length)
{
    // The record length is named as the cause only when it exceeds the limit; otherwise the parse
    // error's text stands.
    if (record_length > readstat_largest_allocation) {
        return "This file's records are " + std::to_string(record_length)
               + " bytes long; this reader cannot read records longer than "
               + std::to_string(readstat_largest_allocation) + " bytes";
    }
    return std::string(readstat_error_message(READSTAT_ERROR_PARSE))
           + " (a part of it is larger than this reader can hold, or it is damaged)";
}

std::string stated_records_text(std::size_t stated, std::size_t deleted)
{
    return "its header states " + std::to_string(stated) + " observations"
           + (deleted ? ", " + std::to_string(deleted) + " of them deleted" : std::string());
}
