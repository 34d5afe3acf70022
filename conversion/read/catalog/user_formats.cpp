#include "conversion/read/catalog/user_formats.h"

#include "conversion/read/format_names.h"

#include <algorithm>
#include <cmath>

namespace {

// SAS's default FUZZ= of a VALUE statement: a number this close to a value matches it.
constexpr double fuzz = 1e-12;

// The place of a missing value in UserFormat::missing_: 0 for the ordinary one, then the tags.
std::size_t missing_slot(char tag)
{
    if (tag >= 'A' && tag <= 'Z')
        return static_cast<std::size_t>(tag - 'A' + 1);
    return tag == '_' ? 27 : 0;
}

std::string_view without_trailing_blanks(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

void label_numbers(Column &column, const UserFormat &format)
{
    // Each label the column uses is added to it once, when first met.
    std::vector<std::int64_t> column_label(format.labels().size(), -1);
    for (std::size_t row = 0; row < column.size(); ++row) {
        const std::ptrdiff_t found = format.number_label(column.number(row));
        if (found < 0)
            continue;
        std::int64_t &index = column_label[static_cast<std::size_t>(found)];
        if (index < 0)
            index = column.add_value_label(format.labels()[static_cast<std::size_t>(found)]);
        column.set_number(row, nan_cell::label(static_cast<std::uint32_t>(index)));
    }
}

// Calls `shown` with what each row of text column `column` shows under `format`, in order.
template <typename Shown>
void for_each_shown(const Column &column, const UserFormat &format, Shown shown)
{
    std::string_view last;
    std::ptrdiff_t last_found = format.text_label(last);
    for (std::size_t row = 0; row < column.size(); ++row) {
        const std::string_view text = column.text(row);
        if (text != last) { // codes repeat down a column
            last = text;
            last_found = format.text_label(text);
        }
        shown(last_found < 0 ? text : std::string_view(format.labels()[static_cast<std::size_t>(last_found)]));
    }
}

void label_texts(Column &column, const UserFormat &format)
{
    // Measured first, so that the new column is never copied as it grows.
    std::size_t bytes = 0;
    for_each_shown(column, format, [&](std::string_view text) { bytes += text.size(); });
    Column labelled(column.name(), column.kind(), column.label(), column.format());
    labelled.set_display_format(column.display_format());
    labelled.reserve(column.size(), bytes);
    for_each_shown(column, format, [&](std::string_view text) { labelled.append_text(text); });
    column = std::move(labelled);
}

} // namespace

std::uint32_t UserFormat::add_label(std::string label)
{
    labels_.push_back(std::move(label));
    return static_cast<std::uint32_t>(labels_.size() - 1);
}

void UserFormat::add_number(double value, std::string label)
{
    if (std::isnan(value))
        return;
    const auto at = std::lower_bound(numbers_.begin(), numbers_.end(), value,
                                     [](const auto &entry, double v) { return entry.first < v; });
    if (at != numbers_.end() && at->first == value)
        return; // the first entry for a value counts
    numbers_.insert(at, {value, add_label(std::move(label))});
}

void UserFormat::add_missing(char tag, std::string label)
{
    std::ptrdiff_t &slot = missing_[missing_slot(tag)];
    if (slot < 0)
        slot = add_label(std::move(label));
}

void UserFormat::add_text(std::string_view text, std::string label)
{
    const std::string_view key = without_trailing_blanks(text);
    if (texts_.find(key) == texts_.end())
        texts_.emplace(std::string(key), add_label(std::move(label)));
}

std::ptrdiff_t UserFormat::number_label(double cell) const
{
    if (std::isnan(cell))
        return missing_[missing_slot(nan_cell::missing_tag(cell))];
    // The nearest value within the fuzz: the first from cell - fuzz on, or the one before it.
    auto at = std::lower_bound(numbers_.begin(), numbers_.end(), cell - fuzz,
                               [](const auto &entry, double v) { return entry.first < v; });
    if (at == numbers_.end() || at->first > cell + fuzz)
        return -1;
    for (auto next = at + 1; next != numbers_.end() && next->first <= cell + fuzz; ++next) {
        if (std::abs(next->first - cell) < std::abs(at->first - cell))
            at = next;
    }
    return at->second;
}

std::ptrdiff_t UserFormat::text_label(std::string_view text) const
{
    const auto found = texts_.find(without_trailing_blanks(text));
    return found == texts_.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

const UserFormat *FormatCatalog::find(std::string_view format) const
{
    if (format.empty())
        return nullptr;
    const auto found = formats.find(format_name(format));
    return found == formats.end() ? nullptr : &found->second;
}

const UserFormat *applied_user_format(const Column &column, const FormatCatalog &catalog)
{
    const UserFormat *format = catalog.formats.empty() ? nullptr : catalog.find(column.format());
    if (!format)
        return nullptr;
    const bool text_format = column.format().front() == '$';
    return (column.kind() == ColumnKind::text) == text_format ? format : nullptr;
}

void apply_user_formats(DataTable &table, const FormatCatalog &catalog)
{
    for (Column &column : table.columns) {
        if (const UserFormat *format = applied_user_format(column, catalog)) {
            if (column.kind() == ColumnKind::text)
                label_texts(column, *format);
            else
                label_numbers(column, *format);
        }
    }
}
