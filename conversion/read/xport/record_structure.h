// Whether a SAS transport (XPORT) file is whole, from its own record structure. ReadStat takes
// a short read for the end of the data, so a file cut short would read as a whole one with
// fewer observations; these checks run before any reading of the file, whole or in parts.
//
// The layout (SAS's record layouts of transport files, versions 5 and 8/9): 80-byte records
// throughout; three library header records; then for each data set (member) a member header
// record, a descriptor header record, two records of its name and label, a header record
// giving the number of variables, one description (namestr) of each variable, padded with
// blanks to whole records, in version 8/9 optionally a header record and the long names,
// labels and formats, also padded; then the observations header record (OBS, or OBSV8, which
// states the number of observations in columns 49 to 63) and the observations, one after
// another with no gaps, padded with blanks to a whole record. A further data set starts with
// its own member header record.
#pragma once

#include "conversion/core/data_set_header.h"

#include <cstdint>
#include <optional>

namespace xport {

/// The observations of a data set whose OBSV8 header record states their number.
struct StatedObservations
{
    std::uint64_t start = 0;  ///< where the first one starts in the file
    std::uint64_t length = 0; ///< the length of each
    std::uint64_t count = 0;  ///< as the header states
    /// The last one is all blanks: ReadStat takes blank observations at the end of the file
    /// for padding and drops them, although the header counts them.
    bool ends_blank = false;
};

/// Throws ConversionError, with a message saying what is missing or wrong, when the transport
/// file at `native_path` is not whole: its length is not a multiple of 80 bytes, its last
/// observation is cut short, the observations do not match the number its OBSV8 header
/// states, or it holds more than one data set (ReadStat reads the first and takes the others'
/// records for observations of the first). A file that cannot be opened, or whose headers are
/// not understood, passes: ReadStat's reading then reports what it can.
/// `header`, when given, learns the SAS release and host of the library's first headers.
/// Returns the observations when the header states their number, every one of them in the
/// file; nothing otherwise.
std::optional<StatedObservations> check_whole(const char *native_path, DataSetHeader *header = nullptr);

/// True when the transport file at `native_path` describes no variables: the count of its
/// first member's variable descriptions, in the header record that announces them, is 0.
bool describes_no_variables(const char *native_path);

} // namespace xport
