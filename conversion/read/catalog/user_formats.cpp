#include "conversion/read/catalog/user_formats.h"

#include "conversion/read/catalog/format_lookup.h"
#include "conversion/read/catalog/supplied_formats.h"
#include "conversion/read/format_names.h"

#include <cmath>

namespace {

// The index of `label` among its format's labels, or -1 when the value shows as it is: no
// label, or one that names another format or is a picture.
std::ptrdiff_t shown_label(const FormatDefinition &format, const FormatLabel *label)
{
    if (!label || label->kind != LabelKind::text)
        return -1;
    return label - format.labels.data();
}

void label_numbers(Column &column, const FormatDefinition &format)
{
    const FormatLookup lookup(format);
    // Each label the column uses is added to it once, when first met.
    std::vector<std::int64_t> column_label(format.labels.size(), -1);
    // Codes repeat down a column: the last value's label is reused.
    double last = 0;
    std::ptrdiff_t last_found = shown_label(format, lookup.number(0));
    for (std::size_t row = 0; row < column.size(); ++row) {
        const double cell = column.number(row);
        std::ptrdiff_t found = 0;
        if (std::isnan(cell)) {
            found = shown_label(format, lookup.missing(nan_cell::missing_tag(cell)));
        } else {
            if (cell != last || std::signbit(cell) != std::signbit(last)) {
                last = cell;
                last_found = shown_label(format, lookup.number(cell));
            }
            found = last_found;
        }
        if (found < 0)
            continue;
        std::int64_t &index = column_label[static_cast<std::size_t>(found)];
        if (index < 0)
            index = column.add_value_label(format.labels[static_cast<std::size_t>(found)].text);
        column.set_number(row, nan_cell::label(static_cast<std::uint32_t>(index)));
    }
}

// Calls `shown` with what each row of text column `column` shows under `format`, in order.
template <typename Shown>
void for_each_shown(const Column &column, const FormatDefinition &format, const FormatLookup &lookup, Shown shown)
{
    std::string_view last;
    std::ptrdiff_t last_found = shown_label(format, lookup.text(last));
    for (std::size_t row = 0; row < column.size(); ++row) {
        const std::string_view text = column.text(row);
        if (text != last) { // codes repeat down a column
            last = text;
            last_found = shown_label(format, lookup.text(text));
        }
        shown(last_found < 0 ? text : std::string_view(format.labels[static_cast<std::size_t>(last_found)].text));
    }
}

void label_texts(Column &column, const FormatDefinition &format)
{
    const FormatLookup lookup(format);
    // Measured first, so that the new column is never copied as it grows.
    std::size_t bytes = 0;
    for_each_shown(column, format, lookup, [&](std::string_view text) { bytes += text.size(); });
    Column labelled(column.name(), column.kind(), column.label(), column.format());
    labelled.set_display_format(column.display_format());
    labelled.reserve(column.size(), bytes);
    for_each_shown(column, format, lookup, [&](std::string_view text) { labelled.append_text(text); });
    column = std::move(labelled);
}

} // namespace

const FormatDefinition *UserFormats::find(std::string_view format) const
{
    if (format.empty())
        return nullptr;
    for (const std::shared_ptr<const FormatLibrary> &catalog : catalogs) {
        if (const FormatDefinition *found = catalog->find(format))
            return found;
    }
    return nullptr;
}

std::vector<std::string> UserFormats::names_not_found() const
{
    const std::lock_guard guard(not_found->lock);
    return {not_found->names.begin(), not_found->names.end()};
}

const FormatDefinition *applied_user_format(const Column &column, const UserFormats &formats)
{
    const FormatDefinition *format = formats.find(column.format());
    if (!format)
        return nullptr;
    const bool text_format = format->type == FormatType::text;
    return (column.kind() == ColumnKind::text) == text_format ? format : nullptr;
}

void apply_user_formats(DataTable &table, const UserFormats &formats)
{
    if (formats.empty())
        return;
    for (Column &column : table.columns) {
        if (const FormatDefinition *format = applied_user_format(column, formats)) {
            if (column.kind() == ColumnKind::text)
                label_texts(column, *format);
            else
                label_numbers(column, *format);
            continue;
        }
        if (column.format().empty())
            continue;
        std::string name = format_name(column.format());
        if (!is_supplied_format(name) && !formats.find(name)) {
            const std::lock_guard guard(formats.not_found->lock);
            formats.not_found->names.insert(std::move(name));
        }
    }
}
