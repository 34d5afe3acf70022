#include "conversion/read/sas7bdat/header_facts.h"

#include "conversion/read/text/sas_encodings.h"

#include <string>

void take_sas7bdat_facts(DataSetHeader &header, const sas7bdat::Layout &layout)
{
    header.release = header_field_text(layout.release);
    header.host = header_field_text(layout.host);
    header.is_64bit = layout.wide;
    header.byte_order = layout.little_endian ? ByteOrder::little_endian : ByteOrder::big_endian;
    const SasEncoding *declared = sas_encoding_for_code(layout.encoding);
    header.encoding = declared ? declared->name : "unknown (code " + std::to_string(layout.encoding) + ")";
}
