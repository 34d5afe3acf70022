// What a SAS file's header says of its data set, taken as the file is read: for the sheets
// that list and document the data sets of a workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The order of the bytes of a file's numbers.
enum class ByteOrder { unknown, little_endian, big_endian };

struct DataSetHeader
{
    bool transport = false; ///< a transport file (XPORT); a SAS7BDAT data set otherwise
    bool catalog = false;   ///< a format catalog (SAS7BCAT), read as the listing of its formats
    std::string name;     ///< the data set's (or catalog's) name, UTF-8; empty when the file gives none
    std::string label;    ///< its label, UTF-8; empty for none
    std::string encoding; ///< the character set a SAS7BDAT file declares, by SAS's name; empty when none is known
    std::int64_t created = 0;  ///< seconds since 1970-01-01 UTC, as ReadStat converts the header's time; 0 for none
    std::int64_t modified = 0; ///< the same for the last change
    int format_version = 0;    ///< the file format's version: 5 or 8 for transport files
    bool is_64bit = false;     ///< a SAS7BDAT (or SAS7BCAT) file of the 64-bit layout
    /// As the header says; big-endian for a transport file, whose format defines it so;
    /// unknown where neither says.
    ByteOrder byte_order = ByteOrder::unknown;
    std::string compression;   ///< "none", "RLE" (SASYZCRL) or "RDC" (SASYZCR2)
    std::string release;       ///< the SAS release that wrote the file ("9.0401M3", "9.4"); empty when unknown
    std::string host;          ///< the host it ran on ("X64_7PRO", "Linux"); empty when unknown
    std::size_t deleted_records = 0;    ///< records SAS marked deleted, which the table leaves out
    std::vector<std::size_t> lengths;   ///< each variable's length in bytes, in file order
};

/// The text of a fixed-width field of a file header, such as the release or the host: up to
/// its first NUL, without trailing blanks, and only printable ASCII, which is all that SAS
/// writes there (any other byte is dropped, so that the text is valid UTF-8).
inline std::string header_field_text(std::string_view raw)
{
    std::string text;
    for (const char c : raw.substr(0, raw.find('\0'))) {
        if (c >= 0x20 && c < 0x7F)
            text += c;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
