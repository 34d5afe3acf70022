// libFuzzer target: arbitrary bytes read as a SAS format catalog (.sas7bcat), the file that
// quillmont-convert's --formats names or converts into the listing of its formats, through
// the project's own catalog reader. Whatever the bytes, reading must end in a library or a
// ConversionError: never another exception, a crash, a leak, a hang or a runaway allocation.
// Each format read is then asked for the labels of a few values, as labelling a table does,
// and the library is listed.

#include "conversion/core/conversion_error.h"
#include "conversion/core/data_table.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/catalog/format_listing.h"
#include "conversion/read/catalog/format_lookup.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FormatLibrary library;
    try {
        library = read_format_library(std::span<const unsigned char>(data, size));
    } catch (const ConversionError &) {
        return 0; // a refused catalog is a correct outcome; anything else thrown escapes
    }
    for (const auto &[name, format] : library.formats) {
        const FormatLookup lookup(format);
        for (const double value : {0.0, 1.0, -7.0, 1e-13, 1e300})
            (void)lookup.number(value);
        for (const char tag : {'\0', 'A', '_'})
            (void)lookup.missing(tag);
        (void)lookup.text("");
        (void)lookup.text(name);
    }
    (void)format_listing(library);
    return 0;
}
