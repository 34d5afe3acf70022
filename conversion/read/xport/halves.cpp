#include "conversion/read/xport/halves.h"

#include "conversion/core/unique_fd.h"
#include "conversion/read/readstat/parts.h"
#include "conversion/read/readstat/reading.h"
#include "conversion/read/xport/header_records.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Where the records start and how long each is, as the file's header says.
struct RecordLayout
{
    off_t start = 0;
    off_t length = 0;
    off_t count = 0; // as many as the rest of the file holds; a damaged header can make this 0
};

// Reads the header, up to the first record, to find the records.
std::optional<RecordLayout> record_layout(const char *native_path, off_t file_size)
{
    Reading header(SasFormat::xport);
    header.run(native_path, 1);
    RecordLayout layout{header.context.data_start, static_cast<off_t>(header.context.record_length())};
    if (!header.ok() || layout.length == 0 || layout.start < 80 || layout.start > file_size)
        return std::nullopt;
    layout.count = (file_size - layout.start) / layout.length;
    return layout;
}

// How many records the first half takes: about half, ending with a record that is not blank
// (ReadStat takes blank records at the end of a file for the format's padding and drops them).
// 0 when there is no such split, or the records do not follow the header record that
// announces them (OBS, or OBSV8).
off_t first_half_records(const char *native_path, const RecordLayout &records)
{
    if (records.count < 2) // also when one record is longer than half the file
        return 0;
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    std::string record(static_cast<std::size_t>(std::max<off_t>(records.length, 80)), '\0');
    if (::pread(fd.get(), record.data(), 80, records.start - 80) != 80 || !xport::is_header(record, "OBS"))
        return 0;
    const off_t last_try = std::min(records.count - 1, records.count / 2 + 64);
    for (off_t tried = std::max<off_t>(1, records.count / 2); tried <= last_try; ++tried) {
        if (::pread(fd.get(), record.data(), static_cast<std::size_t>(records.length),
                    records.start + (tried - 1) * records.length) != records.length)
            return 0;
        if (record.find_first_not_of(' ') < static_cast<std::size_t>(records.length))
            return tried;
    }
    return 0;
}

} // namespace

std::optional<HalvesReading> read_xport_in_halves(const char *native_path, std::uint64_t threshold,
                                                  const std::string &encoding)
{
    struct stat info{};
    if (::stat(native_path, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < threshold)
        return std::nullopt;
    const std::optional<RecordLayout> records = record_layout(native_path, info.st_size);
    if (!records || static_cast<std::uint64_t>(info.st_size - records->start) < threshold)
        return std::nullopt;
    const off_t half = first_half_records(native_path, *records);
    if (half == 0)
        return std::nullopt;

    const off_t split = records->start + half * records->length;
    Reading first(SasFormat::xport, FileView{0, 0, split}, encoding);
    Reading second(SasFormat::xport, FileView{records->start, split}, encoding);
    // Room for the second half too, so that joining it never moves the first.
    first.context.reserve_rows = static_cast<std::size_t>(records->count);
    std::thread other;
    try {
        other = std::thread([&] { second.run(native_path); });
    } catch (const std::system_error &) { // no thread to be had
        return std::nullopt;
    }
    first.run(native_path);
    other.join();
    if (!first.ok() || !second.ok())
        return std::nullopt;
    HalvesReading reading{first.take_table(), static_cast<std::size_t>(half), first.context.header};
    reading.header.lengths = first.context.widths;
    std::vector<DataTable> rest;
    rest.push_back(second.take_table());
    if (rest.front().columns.size() != reading.table.columns.size())
        return std::nullopt;
    join_parts(reading.table, rest, 2);
    return reading;
}
