// What ReadStat is shown of a SAS7BDAT file where its own bytes would mislead it, and what
// the file says that ReadStat does not: prepared from the file once (sas7bdat/preparation),
// and taken by each run that reads it (Reading::show).
#pragma once

#include "conversion/read/formats/format_widths.h"
#include "conversion/read/readstat/dropped_records.h"
#include "conversion/read/readstat/input_file.h"

#include <cstdint>
#include <optional>
#include <vector>

struct ShownFile
{
    bool has_variables = true;       ///< false: nothing for ReadStat to read
    std::vector<BytePatch> patches;  ///< ordered by offset; ReadStat is told the text is UTF-8
    DroppedRecords dropped;  ///< deleted records that ReadStat returns, dropped by their numbers
    std::vector<StoredFormatWidth> format_widths;  ///< by variable index
    std::optional<std::uint64_t> record_length;    ///< as the pages say
    std::optional<int> declared_encoding;          ///< the code of the character set the file declares
    /// The records the pages hold when every one lies in a page's blocks (a data page's, or a
    /// mixed page's after its subheaders), none deleted, none in a subheader: ReadStat's
    /// numbering of them is then their order in the pages, and a range of them is skipped to
    /// exactly, one record at a time with nothing decoded. Nothing otherwise.
    std::optional<std::uint64_t> plain_records;
    /// True when ReadStat is shown a release text other than the file's (release.h).
    bool release_shown_otherwise = false;
    /// True when the file holds no records and ReadStat is shown one: it stops after the first
    /// page of a file that states none, before the subheaders of the others. It must then be
    /// asked for no values.
    bool record_shown = false;
};
