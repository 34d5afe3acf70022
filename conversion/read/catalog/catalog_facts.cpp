#include "conversion/read/catalog/catalog_facts.h"

#include "conversion/read/sas7bdat/header_facts.h"
#include "conversion/read/sas7bdat/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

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

void take_sas7bcat_facts(DataSetHeader &header, std::span<const unsigned char> file_header)
{
    header.catalog = true;
    if (file_header.size() < sas7bcat_facts_size)
        return;
    const ReadAt read = [&](std::uint64_t offset, unsigned char *out, std::size_t size) {
        if (offset > file_header.size() || size > file_header.size() - offset)
            return false;
        std::copy_n(file_header.begin() + static_cast<std::ptrdiff_t>(offset), size, out);
        return true;
    };
    const std::optional<sas7bdat::Layout> layout = sas7bdat::read_layout(read, file_header.size(), sas_magic::catalog);
    if (!layout)
        return;
    take_sas7bdat_facts(header, *layout);
    header.name = header_field_text(std::string(reinterpret_cast<const char *>(file_header.data() + 92), 64));
    // The times, after the 4 bytes of alignment that byte 35 marks, as in a SAS7BDAT header.
    const std::size_t pad = file_header[35] == 0x33 ? 4 : 0;
    const auto time_at = [&](std::size_t at) {
        return header_time(std::bit_cast<double>(sas7bdat::read_uint(&file_header[at], 8, layout->little_endian)));
    };
    header.created = time_at(164 + pad);
    header.modified = time_at(172 + pad);
}
