#include "conversion/read/formats/format_widths.h"

#include "conversion/read/formats/format_names.h"

DisplayFormat display_format(std::string_view reported, const std::optional<StoredFormatWidth> &stored)
{
    DisplayFormat format = parse_display_format(reported);
    if (!stored || (stored->width == 0 && stored->decimals == 0))
        return format;
    const bool has_decimals = reported.find('.') != std::string_view::npos;
    if (format.width == 0 && !has_decimals) { // the 32-bit layout: the name alone
        format.width = stored->width;
        format.decimals = stored->decimals;
    } else if (format.width == stored->width && !has_decimals) { // the 64-bit layout: name and width
        format.decimals = stored->decimals;
    } else if (format.width != stored->width || format.decimals != stored->decimals) {
        format.width = 0;
        format.decimals = 0;
    }
    return format;
}
