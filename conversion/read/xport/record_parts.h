// Reading a large transport file on several cores: its records all have one length and follow
// its header, so each part of them can be read by a parser of its own, shown the header and
// its own records, and the tables joined in order.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// A transport file read in parts of its records.
struct RecordPartsReading
{
    DataTable table;                        ///< every part, joined
    DataSetHeader header;                   ///< as the first part read it
    std::vector<std::size_t> part_records; ///< records (blank ones included) each part read, in order
};

/// Reads the transport file at `native_path` in up to `parts` parts of its records at once,
/// each of one record at least (0: one per usable core, each of many records), when its
/// records take at least `threshold` bytes. Each part but the last ends on a record that is
/// not blank, found at most 64 records after its share's end; where there is none, that part
/// runs on into the next. Declines, returning nothing, when the file is smaller, when the 80
/// bytes before its records are not the header record that announces them, when no part can
/// end before the last record, or when any part fails or reads other than its records:
/// reading the file whole then gives the answer, or the message. `encoding` as for Reading.
std::optional<RecordPartsReading> read_xport_in_parts(const char *native_path, std::uint64_t threshold, unsigned parts,
                                                      const std::string &encoding = {});
