// Reading a large SAS7BDAT file on several cores, a range of its records on each of several
// ReadStat parsers (readstat_set_row_offset and _row_limit), the tables joined in order. Only
// a file whose records all lie plainly in its pages' blocks (of data pages, and of mixed pages
// after their subheaders, where SAS puts a data set's first records) is read so: where ReadStat
// is shown anything but the character set (deleted records, a mixed page laid out otherwise,
// an older release, a file of no records) or a record is compressed, the file is read whole.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"
#include "conversion/read/readstat/shown_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// A SAS7BDAT file read in ranges of its records.
struct RangesReading
{
    DataTable table;                         ///< every range, joined
    DataSetHeader header;                    ///< as the first range read it
    std::vector<std::size_t> range_records; ///< records each range read, in order
};

/// Reads the SAS7BDAT file at `native_path`, prepared as `shown` (prepare_sas7bdat(), which
/// gave `header`), in up to `parts` ranges of records at once, each of one record at least
/// (0: one per usable core, each of many records) when it is at least `threshold` bytes.
/// Declines, returning nothing, when the file is smaller, when it is not laid out as above, or
/// when any range fails: reading the file whole then gives the answer, or the message.
/// `encoding` as for Reading.
std::optional<RangesReading> read_sas7bdat_in_ranges(const char *native_path, const ShownFile &shown,
                                                     const DataSetHeader &header, std::uint64_t threshold,
                                                     unsigned parts, const std::string &encoding = {});
