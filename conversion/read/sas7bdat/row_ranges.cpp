#include "conversion/read/sas7bdat/row_ranges.h"

#include "conversion/core/unique_fd.h"
#include "conversion/core/usable_cores.h"
#include "conversion/read/readstat/parts.h"
#include "conversion/read/readstat/reading.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/sas7bdat/preparation.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Left to choose, a range gets at least this many records: fewer are not worth a parser's
// start, which reads the file's subheaders again and skips every record before its own.
constexpr std::uint64_t least_range_records = 16384;

// The records of the file when every one of them is on a data page, none marked deleted, no
// page is a mixed one and no subheader is a record: then ReadStat's numbering of the records is their order on the data
// pages, and skipping the first n of them is exact. Page headers alone are read.
std::optional<std::uint64_t> plain_records(const char *native_path)
{
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const ReadAt read = [&fd](std::uint64_t offset, unsigned char *out, std::size_t size) {
        return read_exactly(fd.get(), offset, out, size);
    };
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::optional<sas7bdat::Layout> layout = sas7bdat::read_layout(read, size);
    if (!layout)
        return std::nullopt;
    sas7bdat::Page page(*layout);
    std::uint64_t records = 0;
    for (std::uint64_t index = 0; index < layout->page_count; ++index) {
        if (!page.read(read, size, index, true) || page.is_mix() || page.has_deleted())
            return std::nullopt;
        if (page.is_data()) {
            records += page.blocks();
            continue;
        }
        if (page.is_skipped())
            continue;
        // A page of subheaders: none of them may be a record (a compressed file's).
        if (!page.read(read, size, index) || page.pointers_end() > layout->page_size)
            return std::nullopt;
        for (std::uint64_t i = 0; i < page.pointer_count(); ++i) {
            const sas7bdat::Pointee pointee = page.pointee(page.pointer(i));
            if (pointee != sas7bdat::Pointee::nothing && pointee != sas7bdat::Pointee::subheader)
                return std::nullopt;
        }
    }
    return records;
}

// True when ReadStat is shown nothing of the file but the character set it is told.
bool shown_as_is(const ShownFile &shown)
{
    return shown.has_variables && shown.patches.size() == 1 && shown.dropped.returned_deleted() == 0
           && !shown.release_shown_otherwise && !shown.record_shown;
}

} // namespace

std::optional<RangesReading> read_sas7bdat_in_ranges(const char *native_path, std::uint64_t threshold,
                                                     unsigned parts, const std::string &encoding)
{
    struct stat info{};
    if (::stat(native_path, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < threshold)
        return std::nullopt;
    DataSetHeader header;
    ShownFile first_shown;
    try {
        first_shown = prepare_sas7bdat(native_path, header);
    } catch (...) { // reading it whole says why
        return std::nullopt;
    }
    if (!shown_as_is(first_shown) || header.deleted_records != 0)
        return std::nullopt;
    const std::optional<std::uint64_t> records = plain_records(native_path);
    // Every record on the data pages must be one the header counts, none in a compressed
    // file's subheaders: its stated count (checked against the pages by the preparation).
    if (!records || *records == 0 || *records > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const std::uint64_t most = parts ? *records : std::max<std::uint64_t>(1, *records / least_range_records);
    const std::uint64_t count = std::min<std::uint64_t>(parts ? parts : usable_cores(), most);
    if (count < 2)
        return std::nullopt;

    std::vector<std::unique_ptr<Reading>> readings;
    std::vector<ShownFile> shown(count);
    std::vector<DataSetHeader> headers(count);
    shown[0] = std::move(first_shown);
    headers[0] = header;
    for (std::uint64_t i = 0; i < count; ++i)
        readings.push_back(std::make_unique<Reading>(SasFormat::sas7bdat, FileView{}, encoding));
    const auto begin = [&](std::uint64_t i) { return *records * i / count; };
    readings[0]->context.reserve_rows = static_cast<std::size_t>(*records); // joining never moves the first
    std::vector<char> prepared(count, 0); // not vector<bool>: each thread sets its own
    const bool ran = run_parts(count, [&](std::size_t i) {
        try {
            if (i > 0)
                shown[i] = prepare_sas7bdat(native_path, headers[i]);
            prepared[i] = shown_as_is(shown[i]);
        } catch (...) {
            return;
        }
        if (!prepared[i])
            return;
        Reading &reading = *readings[i];
        reading.context.header = headers[i];
        reading.show(std::move(shown[i]));
        reading.run(native_path, static_cast<int>(begin(i + 1) - begin(i)), static_cast<long>(begin(i)));
    });
    if (!ran)
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Reading &reading = *readings[i];
        if (!prepared[i] || !reading.ok() || reading.context.rows != begin(i + 1) - begin(i)
            || reading.context.header.compression != "none"
            || reading.context.table.columns.size() != readings[0]->context.table.columns.size())
            return std::nullopt;
    }
    RangesReading reading{readings[0]->take_table(), readings[0]->context.header, static_cast<std::size_t>(count)};
    reading.header.lengths = readings[0]->context.widths;
    std::vector<DataTable> rest;
    for (std::uint64_t i = 1; i < count; ++i)
        rest.push_back(readings[i]->take_table());
    readings.clear();
    join_parts(reading.table, rest, static_cast<unsigned>(count));
    return reading;
}
