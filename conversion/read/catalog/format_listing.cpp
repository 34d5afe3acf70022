#include "conversion/read/catalog/format_listing.h"

#include <charconv>
#include <cmath>

namespace {

// SAS's BEST writes at most 15 significant digits, which is all a double holds for sure.
constexpr int most_digits = 15;

// `value` as to_chars writes it in `format` with `precision`: in the C locale whatever the
// program's, which printf would follow.
std::string written(double value, std::chars_format format, int precision)
{
    char text[400]; // the longest fixed form of a double, 309 digits, and the decimals asked
    return std::string(text, std::to_chars(text, text + sizeof text, value, format, precision).ptr);
}

// `text` without the zeros that end its fraction, nor a point left at its end.
std::string without_trailing_zeros(std::string text)
{
    if (text.find('.') == std::string::npos)
        return text;
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// `value` in E notation as SAS writes it ("1.5E7", "-2E-10"): `digits` significant digits,
// rounded, the mantissa without trailing zeros, the exponent without a plus or leading zeros.
std::string e_notation(double value, int digits)
{
    const std::string text = written(value, std::chars_format::scientific, digits - 1);
    const std::size_t e = text.find('e');
    int exponent = 0;
    const char *from = text.data() + e + 1;
    std::from_chars(*from == '+' ? from + 1 : from, text.data() + text.size(), exponent);
    return without_trailing_zeros(text.substr(0, e)) + 'E' + std::to_string(exponent);
}

} // namespace

std::string best_text(double value, std::size_t width)
{
    if (value == 0)
        return "0"; // negative zero too
    if (!std::isfinite(value)) {
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
    // In decimals, as many as fit, rounded: where the integer part fits and at least one
    // significant digit shows.
    for (int decimals = static_cast<int>(width); decimals >= 0; --decimals) {
        const std::string text = written(value, std::chars_format::fixed, decimals);
        if (text.size() > width)
            continue;
        const std::size_t significant = text.find_first_of("123456789");
        if (significant == std::string::npos)
            break; // nothing but zeros: too small
        const std::size_t digits = text.size() - significant - (text.find('.') > significant ? 1 : 0);
        // A double holds 15 significant digits for sure: more decimals would show noise.
        if (decimals > 0 && digits > static_cast<std::size_t>(most_digits))
            continue;
        return without_trailing_zeros(text);
    }
    // Otherwise in E notation, with as many significant digits as fit.
    for (int digits = most_digits; digits > 1; --digits) {
        const std::string text = e_notation(value, digits);
        if (text.size() <= width)
            return text;
    }
    return e_notation(value, 1);
}

namespace {

std::string_view type_letter(FormatType type)
{
    switch (type) {
    case FormatType::text:
        return "C";
    case FormatType::picture:
        return "P";
    case FormatType::numeric:
        break;
    }
    return "N";
}

// One end of a numeric entry as CNTLOUT writes it.
std::string numeric_end(const FormatEntry &entry, bool start)
{
    if (entry.missing)
        return entry.missing == '.' ? std::string(".") : std::string(".") + entry.missing;
    if (start ? entry.low : entry.high)
        return start ? "LOW" : "HIGH";
    return best_text(start ? entry.start : entry.end, 16);
}

} // namespace

DataTable format_listing(const FormatLibrary &library)
{
    DataTable table;
    for (const char *name : {"FMTNAME", "TYPE", "START", "END", "LABEL", "SEXCL", "EEXCL", "HLO"})
        table.columns.emplace_back(name, ColumnKind::text);
    const auto row = [&](const FormatDefinition &format, std::string_view start, std::string_view end,
                         const FormatLabel &label, bool start_excluded, bool end_excluded, std::string hlo) {
        if (label.kind == LabelKind::format_reference)
            hlo += 'F';
        const std::string_view name = format.name.starts_with('$') ? std::string_view(format.name).substr(1)
                                                                     : std::string_view(format.name);
        const std::string_view values[] = {name, type_letter(format.type), start, end, label.text,
                                           start_excluded ? "Y" : "N", end_excluded ? "Y" : "N", hlo};
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            table.columns[i].append_text(values[i]);
    };
    for (const auto &[name, format] : library.formats) {
        const bool text = format.type == FormatType::text;
        for (const FormatEntry &entry : format.entries) {
            std::string hlo;
            if (entry.low)
                hlo += 'L';
            if (entry.high)
                hlo += 'H';
            const std::string start = text ? (entry.low ? "LOW" : entry.text_start) : numeric_end(entry, true);
            const std::string end = text ? (entry.high ? "HIGH" : entry.text_end) : numeric_end(entry, false);
            row(format, start, end, format.labels[entry.label], entry.start_excluded, entry.end_excluded, hlo);
        }
        if (format.other)
            row(format, "**OTHER**", "**OTHER**", format.labels[*format.other], false, false, "O");
    }
    // A format not applied is listed by its name and kind alone: its entries are not read.
    for (const auto &[name, kind] : library.not_applied) {
        const std::string_view shown = std::string_view(name).substr(name.starts_with('$') ? 1 : 0);
        const std::string type = kind == "PICTURE" ? "P" : kind;
        const std::string_view values[] = {shown, type, "", "", "", "", "", ""};
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            table.columns[i].append_text(values[i]);
    }
    return table;
}

DataTable format_listing(const UserFormats &formats)
{
    FormatLibrary applied;
    for (const std::shared_ptr<const FormatLibrary> &catalog : formats.catalogs) {
        for (const auto &[name, format] : catalog->formats) {
            if (!applied.not_applied.contains(name))
                applied.formats.emplace(name, format);
        }
        for (const auto &[name, kind] : catalog->not_applied) {
            if (!applied.formats.contains(name))
                applied.not_applied.emplace(name, kind);
        }
    }
    return format_listing(applied);
}
