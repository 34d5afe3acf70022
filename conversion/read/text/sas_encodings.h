// The character sets a SAS data set declares by a code in its header, and how the text of
// each becomes UTF-8: glibc's iconv where it has the right converter, a table of our own
// (sas_encoding_tables) where it has none.
#pragma once

#include <span>
#include <string_view>

namespace sas_encoding_tables {
struct SingleByteTable;
struct DoubleByteTable;
} // namespace sas_encoding_tables

/// How the text of one character set becomes UTF-8.
enum class Decoding {
    utf8,        ///< UTF-8 as stored; invalid sequences become U+FFFD
    undeclared,  ///< no character set declared: UTF-8 where a text is valid UTF-8, else Windows-1252
    iconv,       ///< glibc's iconv, under SasEncoding::iconv_name
    single_byte, ///< SasEncoding::single_byte
    double_byte, ///< SasEncoding::double_byte
};

/// One character set a SAS data set can declare.
struct SasEncoding
{
    int code;          ///< the byte at offset 70 of a SAS7BDAT header
    const char *name;  ///< SAS's name for it; `--encoding` accepts it
    Decoding decoding;
    const char *iconv_name = nullptr;
    const sas_encoding_tables::SingleByteTable *single_byte = nullptr;
    const sas_encoding_tables::DoubleByteTable *double_byte = nullptr;
    /// Bytes 0x00-0x7F are ASCII and change no state, so an all-ASCII text is its own UTF-8.
    bool ascii_compatible = true;
};

/// Every character set known, by code.
std::span<const SasEncoding> sas_encodings();

/// The character set a data set declares with `code`, or nullptr for a code not known.
const SasEncoding *sas_encoding_for_code(int code);

/// The character set SAS calls `name` (any case), or nullptr.
const SasEncoding *sas_encoding_named(std::string_view name);

/// What a file that declares no character set is read as.
const SasEncoding &undeclared_encoding();
