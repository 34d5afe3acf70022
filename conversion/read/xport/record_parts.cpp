#include "conversion/read/xport/record_parts.h"

#include "conversion/core/unique_fd.h"
#include "conversion/core/usable_cores.h"
#include "conversion/read/readstat/parts.h"
#include "conversion/read/readstat/reading.h"
#include "conversion/read/xport/header_records.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Left to choose, a part gets at least this many records: fewer are not worth a parser's
// start, which reads the file's headers again.
constexpr off_t least_part_records = 16384;

// How far past its share's end a part may run to end on a record that is not blank.
constexpr off_t most_records_past_share = 64;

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

// The record each part after the first starts at, for up to `parts` parts: each part ends with
// a record that is not blank (ReadStat takes blank records at the end of a file for the
// format's padding and drops them), its share's end or a little after. Empty when there is no
// such split, or the records do not follow the header record that announces them (OBS, or
// OBSV8).
std::vector<off_t> part_starts(const char *native_path, const RecordLayout &records, off_t parts)
{
    if (records.count < 2 || parts < 2) // also when one record is longer than half the file
        return {};
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    std::string record(static_cast<std::size_t>(std::max<off_t>(records.length, 80)), '\0');
    if (::pread(fd.get(), record.data(), 80, records.start - 80) != 80 || !xport::is_header(record, "OBS"))
        return {};
    std::vector<off_t> starts;
    for (off_t part = 1; part < parts; ++part) {
        const off_t share_end = records.count * part / parts;
        const off_t last_try = std::min(records.count - 1, share_end + most_records_past_share);
        for (off_t tried = std::max(share_end, starts.empty() ? 1 : starts.back() + 1); tried <= last_try; ++tried) {
            if (::pread(fd.get(), record.data(), static_cast<std::size_t>(records.length),
                        records.start + (tried - 1) * records.length) != records.length)
                return {};
            if (record.find_first_not_of(' ') < static_cast<std::size_t>(records.length)) {
                starts.push_back(tried);
                break;
            }
        }
    }
    return starts;
}

} // namespace

std::optional<RecordPartsReading> read_xport_in_parts(const char *native_path, std::uint64_t threshold, unsigned parts,
                                                      const std::string &encoding)
{
    struct stat info{};
    if (::stat(native_path, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < threshold)
        return std::nullopt;
    const std::optional<RecordLayout> records = record_layout(native_path, info.st_size);
    if (!records || static_cast<std::uint64_t>(info.st_size - records->start) < threshold)
        return std::nullopt;
    const off_t most = parts ? records->count : std::max<off_t>(1, records->count / least_part_records);
    std::vector<off_t> starts =
        part_starts(native_path, *records, std::min<off_t>(parts ? static_cast<off_t>(parts) : usable_cores(), most));
    if (starts.empty())
        return std::nullopt;
    starts.insert(starts.begin(), 0);

    // Each part is shown the header and its own records; the last, the rest of the file.
    const std::size_t count = starts.size();
    const auto offset = [&](std::size_t part) { return records->start + starts[part] * records->length; };
    std::vector<std::unique_ptr<Reading>> readings;
    for (std::size_t i = 0; i < count; ++i) {
        FileView view{i == 0 ? 0 : records->start, i == 0 ? 0 : offset(i)};
        if (i + 1 < count)
            view.end = offset(i + 1);
        readings.push_back(std::make_unique<Reading>(SasFormat::xport, view, encoding));
    }
    readings[0]->context.reserve_rows = static_cast<std::size_t>(records->count); // joining never moves the first
    if (!run_parts(count, [&](std::size_t i) { readings[i]->run(native_path); }))
        return std::nullopt;
    RecordPartsReading reading;
    for (std::size_t i = 0; i < count; ++i) {
        const Reading &part = *readings[i];
        // A part ends on a record that is not blank, so it delivers every record it is shown;
        // the last may drop blank ones at the end of the file, as reading it whole does.
        const auto shown = static_cast<std::size_t>((i + 1 < count ? starts[i + 1] : records->count) - starts[i]);
        if (!part.ok() || (i + 1 < count ? part.context.rows != shown : part.context.rows > shown)
            || part.context.table.columns.size() != readings[0]->context.table.columns.size())
            return std::nullopt;
        reading.part_records.push_back(part.context.rows);
    }
    reading.header = readings[0]->context.header;
    reading.header.lengths = readings[0]->context.widths;
    reading.table = join_readings(readings);
    return reading;
}
