#include "conversion/read/readstat/metadata_facts.h"

#include <string>

namespace {

// A name or label as ReadStat hands it (possibly null), in UTF-8.
std::string decoded(TextDecoder &text, const char *raw)
{
    return std::string(text.decode(raw ? raw : ""));
}

} // namespace

void take_metadata_facts(DataSetHeader &header, readstat_metadata_t *metadata, TextDecoder &text)
{
    header.name = decoded(text, readstat_get_table_name(metadata));
    header.label = decoded(text, readstat_get_file_label(metadata));
    header.created = readstat_get_creation_time(metadata);
    header.modified = readstat_get_modified_time(metadata);
    header.format_version = readstat_get_file_format_version(metadata);
    header.is_64bit = readstat_get_file_format_is_64bit(metadata) != 0;
    if (const readstat_endian_t order = readstat_get_endianness(metadata); order != READSTAT_ENDIAN_NONE)
        header.byte_order = order == READSTAT_ENDIAN_BIG ? ByteOrder::big_endian : ByteOrder::little_endian;
    const readstat_compress_t compression = readstat_get_compression(metadata);
    header.compression = compression == READSTAT_COMPRESS_ROWS ? "RLE"
                         : compression == READSTAT_COMPRESS_BINARY ? "RDC"
                                                                   : "none";
}
