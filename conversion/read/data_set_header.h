// What a SAS file's header says of its data set, taken as the file is read: for the sheets
// that list and document the data sets of a workbook.
#pragma once

#include <cstdint>
#include <string>

struct DataSetHeader
{
    std::string name;     ///< the data set's name, UTF-8; empty when the file gives none
    std::string label;    ///< its label, UTF-8; empty for none
    std::string encoding; ///< the character set the file declares, as ReadStat names it; empty for none
    std::int64_t created = 0;  ///< seconds since 1970-01-01 UTC, as ReadStat converts the header's time; 0 for none
    std::int64_t modified = 0; ///< the same for the last change
    int format_version = 0;    ///< the file format's version: 5 or 8 for transport files
    bool is_64bit = false;     ///< a SAS7BDAT file of the 64-bit layout
    bool big_endian = false;   ///< numbers stored most significant byte first
    std::string compression;   ///< "none", "RLE" (SASYZCRL) or "RDC" (SASYZCR2)
};
