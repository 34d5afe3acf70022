#include "conversion/read/catalog/format_listing.h"

#include <charconv>

namespace {

std::string number_text(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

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
    return number_text(start ? entry.start : entry.end);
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
