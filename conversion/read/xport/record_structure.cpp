#include "conversion/read/xport/record_structure.h"

#include "conversion/read/xport/header_records.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/unique_fd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xport {

namespace {

constexpr std::uint64_t record_size = 80;

std::uint64_t whole_records(std::uint64_t bytes)
{
    return (bytes + record_size - 1) / record_size * record_size;
}

bool blank(std::string_view bytes)
{
    return bytes.find_first_not_of(' ') == std::string_view::npos;
}

// The name of the header record `record` ("OBSV8"), or "" when it is no header record.
std::string_view header_name(std::string_view record)
{
    if (record.size() < record_size || !record.starts_with(header_start) || record.substr(28, 20) != header_middle)
        return {};
    std::string_view name = record.substr(20, 8);
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

// The number that a header record holds in `width` digits at `at`; ReadStat reads it so too.
std::optional<std::uint64_t> digits_at(std::string_view record, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    std::size_t count = 0;
    for (; count < width && at + count < record.size() && record[at + count] >= '0' && record[at + count] <= '9'; ++count)
        value = value * 10 + static_cast<std::uint64_t>(record[at + count] - '0');
    return count == 0 ? std::nullopt : std::optional(value);
}

// The number of observations an OBSV8 record states: SAS writes it right-aligned in columns
// 49 to 63. ReadStat's writer leaves the six fields of version 5 there, all zeros, which
// state nothing; so does anything else that is not a plain number.
std::optional<std::uint64_t> stated_observations(std::string_view record)
{
    std::string_view field = record.substr(48);
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    field = field.substr(first, field.find_last_not_of(' ') + 1 - first);
    if (field.size() > 15 || field.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digits_at(field, 0, 15);
}

class File
{
public:
    explicit File(const char *native_path) : fd_(::open(native_path, O_RDONLY | O_CLOEXEC))
    {
        struct stat info{};
        if (fd_ && ::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode))
            size_ = static_cast<std::uint64_t>(info.st_size);
        else
            fd_.reset();
    }

    bool open() const { return bool(fd_); }
    std::uint64_t size() const { return size_; }

    // The `count` bytes at `offset`, or nothing when the file ends first or cannot be read.
    std::optional<std::string> bytes(std::uint64_t offset, std::size_t count) const
    {
        if (offset > size_ || count > size_ - offset)
            return std::nullopt;
        std::string out(count, '\0');
        if (!read(offset, out.data(), count))
            return std::nullopt;
        return out;
    }

    // Reads the `count` bytes at `offset` into `out`; false when the file ends first or
    // cannot be read.
    bool read(std::uint64_t offset, char *out, std::size_t count) const
    {
        return offset <= size_ && count <= size_ - offset && read_exactly(fd_.get(), offset, out, count);
    }

    std::optional<std::string> record(std::uint64_t offset) const { return bytes(offset, record_size); }

    // Whether every byte from `begin` to `end` is a blank; false too when they cannot be read.
    bool blank_between(std::uint64_t begin, std::uint64_t end) const
    {
        constexpr std::uint64_t chunk = 1 << 20;
        for (std::uint64_t at = begin; at < end; at += chunk) {
            const std::optional<std::string> read = bytes(at, static_cast<std::size_t>(std::min(chunk, end - at)));
            if (!read || !blank(*read))
                return false;
        }
        return true;
    }

    // Whether the 80-byte record at `offset` is the member header record of a data set.
    bool member_starts(std::uint64_t offset) const
    {
        const std::optional<std::string> at = record(offset);
        return at && (header_name(*at) == "MEMBER" || header_name(*at) == "MEMBV8");
    }

    // Where the next data set starts: the first member header record from `offset` (a multiple
    // of 80) on, or the end of the file. Reads every record up to there.
    std::uint64_t next_member(std::uint64_t offset) const
    {
        constexpr std::size_t chunk = 8192 * record_size;
        const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
        for (std::uint64_t at = offset; at < size_; at += chunk) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size_ - at));
            if (!read(at, buffer.get(), count))
                return size_;
            for (std::size_t i = 0; i + record_size <= count; i += record_size) {
                const std::string_view record(buffer.get() + i, record_size);
                if (record.starts_with(header_start) && (header_name(record) == "MEMBER" || header_name(record) == "MEMBV8"))
                    return at + i;
            }
        }
        return size_;
    }

private:
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

// A data set as its header records describe it.
struct Member
{
    std::uint64_t records_start = 0;        // just after its observations header record
    std::uint64_t record_length = 0;        // every variable's length
    std::optional<std::uint64_t> observations; // as its OBSV8 record states them
};

// Reads the header records of the data set whose member header record is at `at`, as ReadStat
// reads them; nothing when they are not where and what ReadStat expects.
std::optional<Member> read_member(const File &file, std::uint64_t at, bool v8)
{
    const std::optional<std::string> member = file.record(at);
    const std::optional<std::string> descriptor = file.record(at + record_size);
    const std::optional<std::string> namestr = file.record(at + 4 * record_size);
    if (!member || !descriptor || !namestr || header_name(*member) != (v8 ? "MEMBV8" : "MEMBER")
        || header_name(*descriptor) != (v8 ? "DSCPTV8" : "DSCRPTR") || header_name(*namestr) != (v8 ? "NAMSTV8" : "NAMESTR"))
        return std::nullopt;
    // ReadStat reads each description as 140 bytes, whatever length the member header gives.
    constexpr std::size_t description_size = 140;
    const std::optional<std::uint64_t> variables = digits_at(*namestr, 53, 5);
    if (!variables)
        return std::nullopt;
    const std::uint64_t descriptions_start = at + 5 * record_size;
    const std::optional<std::string> descriptions = file.bytes(descriptions_start, *variables * description_size);
    if (!descriptions)
        return std::nullopt;
    Member found;
    for (std::size_t i = 0; i < *variables; ++i) { // each variable's length, big-endian at byte 4
        const auto *description = reinterpret_cast<const unsigned char *>(descriptions->data() + i * description_size);
        found.record_length += static_cast<std::uint64_t>(description[4]) << 8 | description[5];
    }

    std::uint64_t next = descriptions_start + whole_records(*variables * description_size);
    std::optional<std::string> header = file.record(next);
    if (v8 && header && (header_name(*header) == "LABELV8" || header_name(*header) == "LABELV9")) {
        // Long names, labels and formats: for each variable a few 2-byte numbers (its index,
        // then the lengths of the texts that follow), then the texts.
        const std::size_t numbers = header_name(*header) == "LABELV8" ? 3 : 5;
        const std::optional<std::uint64_t> entries = digits_at(*header, 48, 5);
        if (!entries)
            return std::nullopt;
        std::uint64_t entry = next + record_size;
        for (std::uint64_t i = 0; i < *entries; ++i) {
            const std::optional<std::string> lengths = file.bytes(entry, 2 * numbers);
            if (!lengths)
                return std::nullopt;
            entry += 2 * numbers;
            for (std::size_t n = 1; n < numbers; ++n)
                entry += static_cast<std::uint64_t>(static_cast<unsigned char>((*lengths)[2 * n])) << 8
                         | static_cast<unsigned char>((*lengths)[2 * n + 1]);
        }
        next = whole_records(entry);
        header = file.record(next);
    }
    if (!header || header_name(*header) != (v8 ? "OBSV8" : "OBS"))
        return std::nullopt;
    found.records_start = next + record_size;
    if (v8)
        found.observations = stated_observations(*header);
    return found;
}

[[noreturn]] void more_than_one_data_set()
{
    throw ConversionError("This transport file holds more than one data set; only a transport file of one data set "
                          "can be converted");
}

// Checks the observations of `member`, a file's first data set, against the rest of the file;
// returns them when its header states their number.
std::optional<StatedObservations> check_observations(const File &file, const Member &member)
{
    const std::uint64_t start = member.records_start;
    const std::uint64_t length = member.record_length;
    if (member.observations) {
        const std::string stated = std::to_string(*member.observations);
        std::uint64_t whole = (file.size() - start) / length;
        // Observations the header counts are observations, blank or not; only a file too
        // short for them is cut short.
        if (*member.observations > whole) {
            // Blanks that pad the last record to 80 bytes are no observations.
            for (std::uint64_t last; whole > 0 && (last = start + (whole - 1) * length) + record_size > file.size()
                                     && file.blank_between(last, last + length);)
                --whole;
            throw ConversionError("The transport file is cut short: its header states " + stated
                                  + " observations, but the file holds only " + std::to_string(whole));
        }
        // After them: blanks to a whole record, then the end of the file or the next data set.
        const std::uint64_t end = start + *member.observations * length;
        const std::uint64_t padded = whole_records(end);
        const bool more = !file.blank_between(end, padded)
                          || (padded < file.size() && !file.member_starts(padded) && !file.blank_between(padded, file.size()));
        if (more) {
            throw ConversionError("The transport file does not match its header: the header states " + stated
                                  + " observations, but the file holds more");
        }
        if (padded < file.size() && file.member_starts(padded))
            more_than_one_data_set();
        const bool ends_blank = *member.observations > 0 && file.blank_between(end - length, end);
        return StatedObservations{start, length, *member.observations, ends_blank};
    }
    // Without a stated number, the observations run to the next data set or the end of the
    // file, where fewer than 80 blanks pad them to a whole record.
    const std::uint64_t data_end = file.next_member(start);
    if (data_end < file.size())
        more_than_one_data_set();
    const std::uint64_t part = (data_end - start) % length;
    if (part >= record_size || !file.blank_between(data_end - part, data_end)) {
        throw ConversionError("The transport file is cut short: its last observation lacks "
                              + std::to_string(length - part) + " of its " + std::to_string(length) + " bytes");
    }
    return std::nullopt;
}

} // namespace

std::optional<StatedObservations> check_whole(const char *native_path, DataSetHeader *header)
{
    const File file(native_path);
    if (!file.open() || file.size() < header_start.size())
        return std::nullopt;
    // What does not begin as a transport file does is not one: ReadStat says so.
    if (file.bytes(0, header_start.size()) != header_start)
        return std::nullopt;
    if (const std::uint64_t part = file.size() % record_size; part != 0) {
        throw ConversionError("The transport file is cut short or damaged: its length, " + std::to_string(file.size())
                              + " bytes, is not a whole number of 80-byte records (the last lacks "
                              + std::to_string(record_size - part) + " bytes)");
    }
    const std::optional<std::string> library = file.record(0);
    if (!library)
        return std::nullopt;
    const std::string_view name = header_name(*library);
    if (name != "LIBRARY" && name != "LIBV8")
        return std::nullopt;
    // The second record: "SAS", "SAS", "SASLIB", the release and the host, 8 bytes each.
    if (const std::optional<std::string> first = file.record(record_size); first && header) {
        header->release = header_field_text(std::string_view(*first).substr(24, 8));
        header->host = header_field_text(std::string_view(*first).substr(32, 8));
    }
    const std::optional<Member> first = read_member(file, 3 * record_size, name == "LIBV8");
    if (!first || first->record_length == 0 || first->records_start > file.size())
        return std::nullopt;
    return check_observations(file, *first);
}

bool describes_no_variables(const char *native_path)
{
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    char records[record_size * 8];
    const ssize_t n = fd ? read_up_to(fd.get(), 0, records, sizeof records) : -1;
    for (ssize_t at = 0; at + static_cast<ssize_t>(record_size) <= n; at += static_cast<ssize_t>(record_size)) {
        const std::string_view record(records + at, record_size);
        if (is_header(record, "NAMSTV") || is_header(record, "NAMESTR"))
            return record.substr(53, 5) == "00000";
    }
    return false;
}

} // namespace xport
