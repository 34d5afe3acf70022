// Reading a large transport file on two cores: its records all have one length and follow its
// header, so each half can be read by a parser of its own, shown the header and its own
// records, and the two tables joined.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// A transport file read in two halves.
struct HalvesReading
{
    DataTable table;               ///< both halves, joined
    std::size_t first_half_records; ///< records (blank ones included) the first half read
    DataSetHeader header;           ///< as the first half read it
};

/// Reads the transport file at `native_path` in two halves at once when its records take at
/// least `threshold` bytes. Declines, returning nothing, when the file is smaller, when the
/// 80 bytes before its records are not the header record that announces them, when there is
/// no record that is not blank near the middle to end the first half on, or when either half
/// fails: reading the file whole then gives the answer, or the message. `encoding` as for
/// Reading.
std::optional<HalvesReading> read_xport_in_halves(const char *native_path, std::uint64_t threshold,
                                                  const std::string &encoding = {});
