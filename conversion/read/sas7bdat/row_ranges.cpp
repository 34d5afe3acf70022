#include "conversion/read/sas7bdat/row_ranges.h"

#include "conversion/core/usable_cores.h"
#include "conversion/read/readstat/parts.h"
#include "conversion/read/readstat/reading.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Left to choose, a range gets at least this many records: fewer are not worth a parser's
// start, which reads the file's subheaders again and skips every record before its own.
constexpr std::uint64_t least_range_records = 16384;

// True when ReadStat is shown nothing of the file but the character set it is told.
bool shown_as_is(const ShownFile &shown)
{
    return shown.has_variables && shown.patches.size() == 1 && shown.dropped.returned_deleted() == 0
           && !shown.release_shown_otherwise && !shown.record_shown;
}

} // namespace

std::optional<RangesReading> read_sas7bdat_in_ranges(const char *native_path, const ShownFile &shown,
                                                     const DataSetHeader &header, std::uint64_t threshold,
                                                     unsigned parts, const std::string &encoding)
{
    // Every record on the data pages must be one the header counts, none in a compressed
    // file's subheaders: its stated count (checked against the pages by the preparation).
    const std::optional<std::uint64_t> records = shown.plain_records;
    if (!shown_as_is(shown) || header.deleted_records != 0 || !records || *records == 0
        || *records > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    struct stat info{};
    if (::stat(native_path, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < threshold)
        return std::nullopt;
    const std::uint64_t most = parts ? *records : std::max<std::uint64_t>(1, *records / least_range_records);
    const std::uint64_t count = std::min<std::uint64_t>(parts ? parts : usable_cores(), most);
    if (count < 2)
        return std::nullopt;

    std::vector<std::unique_ptr<Reading>> readings;
    for (std::uint64_t i = 0; i < count; ++i) {
        readings.push_back(std::make_unique<Reading>(SasFormat::sas7bdat, FileView{}, encoding));
        readings.back()->context.header = header;
    }
    const auto begin = [&](std::uint64_t i) { return *records * i / count; };
    readings[0]->context.reserve_rows = static_cast<std::size_t>(*records); // joining never moves the first
    std::vector<char> shown_to(count, 0); // not vector<bool>: each thread sets its own
    const bool ran = run_parts(count, [&](std::size_t i) {
        Reading &reading = *readings[i];
        try {
            reading.show(shown); // a decoder of its own for each parser
        } catch (...) {
            return;
        }
        shown_to[i] = 1;
        reading.run(native_path, static_cast<int>(begin(i + 1) - begin(i)), static_cast<long>(begin(i)));
    });
    if (!ran)
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Reading &reading = *readings[i];
        if (!shown_to[i] || !reading.ok() || reading.context.rows != begin(i + 1) - begin(i)
            || reading.context.header.compression != "none"
            || reading.context.table.columns.size() != readings[0]->context.table.columns.size())
            return std::nullopt;
    }
    RangesReading reading{{}, readings[0]->context.header, {}};
    reading.header.lengths = readings[0]->context.widths;
    for (std::uint64_t i = 0; i < count; ++i)
        reading.range_records.push_back(static_cast<std::size_t>(begin(i + 1) - begin(i)));
    reading.table = join_readings(readings);
    return reading;
}
