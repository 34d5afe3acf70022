#include "conversion/read/header_facts.h"

#include "conversion/read/text/sas_encodings.h"

#include <bit>
#include <cmath>
#include <string>

namespace {

// A name or label as ReadStat hands it (possibly null), in UTF-8.
std::string decoded(TextDecoder &text, const char *raw)
{
    return std::string(text.decode(raw ? raw : ""));
}

// A time of a file header, SAS's seconds since 1960, as seconds since 1970, as ReadStat
// converts it: 0 for none or for one out of its range.
std::int64_t header_time(double sas_seconds)
{
    const double seconds = sas_seconds - 315619200;
    if (std::isnan(seconds) || std::abs(seconds) > 1e14)
        return 0;
    return static_cast<std::int64_t>(seconds);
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

void take_sas7bdat_facts(DataSetHeader &header, const sas7bdat::Layout &layout)
{
    header.release = header_field_text(layout.release);
    header.host = header_field_text(layout.host);
    header.is_64bit = layout.wide;
    header.byte_order = layout.little_endian ? ByteOrder::little_endian : ByteOrder::big_endian;
    const SasEncoding *declared = sas_encoding_for_code(layout.encoding);
    header.encoding = declared ? declared->name : "unknown (code " + std::to_string(layout.encoding) + ")";
}

void take_sas7bcat_facts(DataSetHeader &header, std::span<const unsigned char> file_header)
{
    header.catalog = true;
    if (file_header.size() < sas7bcat_facts_size)
        return;
    const auto text = [&](std::size_t at, std::size_t size) {
        return std::string(reinterpret_cast<const char *>(file_header.data() + at), size);
    };
    // As in a SAS7BDAT header: the 4 bytes of alignment that byte 35 marks come before the
    // times, and the 64-bit layout's page count takes 4 bytes more before the release.
    sas7bdat::Layout layout;
    layout.little_endian = file_header[37] == 1;
    layout.wide = file_header[32] == 0x33;
    layout.encoding = file_header[sas7bdat::encoding_offset];
    const std::size_t pad = file_header[35] == 0x33 ? 4 : 0;
    const std::size_t release = 216 + pad + (layout.wide ? 4 : 0);
    layout.release = text(release, 8);
    layout.host = text(release + 8, 16);
    take_sas7bdat_facts(header, layout);
    header.name = header_field_text(text(92, 64));
    const auto time_at = [&](std::size_t at) {
        return header_time(std::bit_cast<double>(sas7bdat::read_uint(&file_header[at], 8, layout.little_endian)));
    };
    header.created = time_at(164 + pad);
    header.modified = time_at(172 + pad);
}
