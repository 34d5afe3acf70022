#include "conversion/read/formats/format_names.h"

#include "conversion/core/ascii.h"

#include <algorithm>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string format_name(std::string_view format)
{
    // Names come padded with blanks, NULs or both, in a catalog and in a data set alike, and
    // ReadStat drops only the blanks at the very end.
    const auto padding = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t end = format.size();
    while (end > 0 && padding(format[end - 1]))
        --end;
    while (end > 0 && (is_digit(format[end - 1]) || format[end - 1] == '.'))
        --end;
    while (end > 0 && padding(format[end - 1]))
        --end;
    return ascii_upper(format.substr(0, end));
}

DisplayFormat parse_display_format(std::string_view format)
{
    const auto padding = [](char c) { return c == ' ' || c == '\0'; };
    while (!format.empty() && padding(format.back()))
        format.remove_suffix(1);
    DisplayFormat parsed{format_name(format)};
    std::string_view numbers = format.substr(std::min(parsed.name.size(), format.size()));
    while (!numbers.empty() && padding(numbers.front()))
        numbers.remove_prefix(1);
    const auto number = [&numbers] {
        int value = 0;
        while (!numbers.empty() && is_digit(numbers.front()) && value < 100000) {
            value = value * 10 + (numbers.front() - '0');
            numbers.remove_prefix(1);
        }
        return value;
    };
    parsed.width = number();
    if (!numbers.empty() && numbers.front() == '.') {
        numbers.remove_prefix(1);
        parsed.decimals = number();
    }
    return parsed;
}
