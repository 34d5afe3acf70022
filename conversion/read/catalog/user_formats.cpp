#include "conversion/read/catalog/user_formats.h"

#include "conversion/read/catalog/format_lookup.h"
#include "conversion/read/formats/format_names.h"
#include "conversion/read/formats/sas_formats.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

namespace {

// Labels may name other user formats, which may name others in turn; a chain this long is a
// loop, and its values show as they are.
constexpr int max_nesting = 16;

// Which label a value takes under a user format once labels that name another user format
// are followed to that format's label: a text label, one naming a format of SAS's own (or one
// that no catalog holds), a picture, or none (nullptr).
class LabelChain
{
public:
    explicit LabelChain(const UserFormats &formats) : formats_(formats) {}

    const FormatLabel *number(const FormatDefinition &format, double value)
    {
        return follow(format, [value](const FormatLookup &lookup) { return lookup.number(value); });
    }
    const FormatLabel *missing(const FormatDefinition &format, char tag)
    {
        return follow(format, [tag](const FormatLookup &lookup) { return lookup.missing(tag); });
    }
    const FormatLabel *text(const FormatDefinition &format, std::string_view value)
    {
        return follow(format, [value](const FormatLookup &lookup) { return lookup.text(value); });
    }

    /// The user format that `label`, a label of `format`, names, of the same type as
    /// `format`, or nullptr. Searched in the catalogs once for each label.
    const FormatDefinition *named_format(const FormatDefinition &format, const FormatLabel &label)
    {
        if (label.kind != LabelKind::format_reference)
            return nullptr;
        const auto [at, added] = named_.try_emplace(&label, nullptr);
        if (added) {
            const FormatDefinition *named = formats_.find(label.format_name);
            if (named && (named->type == FormatType::text) == (format.type == FormatType::text))
                at->second = named;
        }
        return at->second;
    }

private:
    template <typename Find>
    const FormatLabel *follow(const FormatDefinition &format, Find find)
    {
        const FormatDefinition *current = &format;
        for (int depth = 0; depth < max_nesting; ++depth) {
            const FormatLabel *label = find(lookup(*current));
            const FormatDefinition *named = label ? named_format(*current, *label) : nullptr;
            if (!named)
                return label;
            current = named;
        }
        return nullptr;
    }

    const FormatLookup &lookup(const FormatDefinition &format)
    {
        std::unique_ptr<FormatLookup> &made = lookups_[&format];
        if (!made)
            made = std::make_unique<FormatLookup>(format);
        return *made;
    }

    const UserFormats &formats_;
    std::map<const FormatDefinition *, std::unique_ptr<FormatLookup>> lookups_;
    std::map<const FormatLabel *, const FormatDefinition *> named_;
};

// The labels of `format` that name a format no catalog holds as a format of its type (SAS's
// own, or none known), in the order met, following those that name user formats.
std::vector<const FormatLabel *> named_formats(const FormatDefinition &format, LabelChain &chain)
{
    std::vector<const FormatLabel *> found;
    std::set<const FormatDefinition *> seen{&format};
    std::vector<const FormatDefinition *> pending{&format};
    while (!pending.empty()) {
        const FormatDefinition *current = pending.back();
        pending.pop_back();
        for (const FormatLabel &label : current->labels) {
            if (label.kind != LabelKind::format_reference)
                continue;
            if (const FormatDefinition *named = chain.named_format(*current, label)) {
                if (seen.insert(named).second)
                    pending.push_back(named);
            } else {
                found.push_back(&label);
            }
        }
    }
    return found;
}

// The width labels are cut to, in characters; 0 for whole labels.
using LabelWidth = int;

// SAS writes a formatted value in the width of the format the variable carries, or in the
// format's DEFAULT= where the variable gives none.
LabelWidth label_width(const Column &column, const FormatDefinition &format)
{
    const int width = column.display_format().width;
    return width > 0 ? width : format.default_width;
}

// `text` cut to its first `width` characters (code points; UTF-8 in and out), or whole for 0.
std::string_view in_width(std::string_view text, LabelWidth width)
{
    if (width <= 0)
        return text;
    std::size_t at = 0;
    for (int shown = 0; at < text.size(); ++shown) {
        if (shown == width)
            return text.substr(0, at);
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text;
}

DisplayFormat display_format_of(const FormatLabel &label)
{
    return {label.format_name, label.width, label.decimals};
}

// The number as SAS shows a value that no label is given, in a column whose other values
// show as dates or times: its shortest exact digits.
std::string number_text(double value)
{
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// `named`: the labels of `format` that name SAS's formats (named_formats()). The column shows
// its numbers under the first of them, and keeps a number that a label of the same kind
// names; one of another kind, or one given no label, in a column that now shows dates or
// times, shows as its number's text.
void label_numbers(Column &column, const FormatDefinition &format, LabelChain &chain,
                   const std::vector<const FormatLabel *> &named, LabelWidth width)
{
    ColumnKind shown_kind = column.kind();
    if (!named.empty()) {
        shown_kind = column_kind_for_format(named.front()->format_name);
        column.show_numbers_under(shown_kind, display_format_of(*named.front()));
    }
    // The labels that name a format of the column's kind, their numbers kept.
    std::vector<const FormatLabel *> same_kind;
    std::copy_if(named.begin(), named.end(), std::back_inserter(same_kind), [&](const FormatLabel *label) {
        return column_kind_for_format(label->format_name) == shown_kind;
    });
    // A number the format gives no label shows as SAS shows it, its digits, not as a date.
    const bool shows_dates = shown_kind != ColumnKind::number;

    // Each label the column uses is added to it once, when first met (a chain of formats may
    // end in another format's label); each number shown as text likewise.
    std::map<const FormatLabel *, std::uint32_t> column_label;
    std::map<std::uint64_t, std::uint32_t> number_label;
    const auto label_cell = [&](const FormatLabel *label) {
        const auto [at, added] = column_label.try_emplace(label, 0);
        if (added)
            at->second = column.add_value_label(std::string(in_width(label->text, width)));
        return nan_cell::label(at->second);
    };
    // The cell that number `cell` becomes, given `label`.
    const auto shown = [&](double cell, const FormatLabel *label) {
        if (label && label->kind == LabelKind::text)
            return label_cell(label);
        const bool under_column_format = std::find(same_kind.begin(), same_kind.end(), label) != same_kind.end();
        if (under_column_format || !shows_dates)
            return cell;
        const auto [at, added] = number_label.try_emplace(std::bit_cast<std::uint64_t>(cell), 0);
        if (added)
            at->second = column.add_value_label(number_text(cell));
        return nan_cell::label(at->second);
    };
    // Codes repeat down a column: the last value's cell is reused.
    bool first = true;
    double last = 0;
    double last_shown = 0;
    for (std::size_t row = 0; row < column.size(); ++row) {
        const double cell = column.number(row);
        if (std::isnan(cell)) {
            // A missing value stays missing unless it is given a label of text.
            const FormatLabel *label = chain.missing(format, nan_cell::missing_tag(cell));
            if (label && label->kind == LabelKind::text)
                column.set_number(row, label_cell(label));
            continue;
        }
        if (first || cell != last || std::signbit(cell) != std::signbit(last)) {
            first = false;
            last = cell;
            last_shown = shown(cell, chain.number(format, cell));
        }
        column.set_number(row, last_shown);
    }
}

// What `text` shows as under `label`, a label a chain of formats gave it that is not a text
// (or nullptr): the text in capitals for $UPCASE; else the text as it is.
void shown_text(std::string &out, std::string_view text, const FormatLabel *label)
{
    if (label && label->kind == LabelKind::format_reference && label->format_name == "$UPCASE") {
        // SAS changes each letter alone, never one into two as full case mapping may.
        QString upper = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        for (QChar &c : upper)
            c = c.toUpper();
        out = upper.toStdString();
    } else {
        out = text;
    }
}

// The column's texts become what they show under `format`. A label's text is held once for
// all the rows that show it; other texts once for each run of rows that hold it.
void label_texts(Column &column, const FormatDefinition &format, LabelChain &chain, LabelWidth width)
{
    Column labelled(column.name(), column.kind(), column.label(), column.format());
    labelled.set_display_format(column.display_format());
    std::map<const FormatLabel *, std::uint32_t> label_texts;
    std::string shown;
    std::string_view last;
    std::uint32_t last_shared = 0;
    for (std::size_t row = 0; row < column.size(); ++row) {
        const std::string_view text = column.text(row);
        if (row == 0 || text != last) { // codes repeat down a column
            last = text;
            const FormatLabel *label = chain.text(format, text);
            if (label && label->kind == LabelKind::text) {
                const auto [at, added] = label_texts.try_emplace(label, 0);
                if (added)
                    at->second = labelled.add_shared_text(in_width(label->text, width));
                last_shared = at->second;
            } else {
                shown_text(shown, text, label);
                last_shared = labelled.add_shared_text(shown);
            }
            if (row == 0)
                labelled.reserve(column.size());
        }
        labelled.append_shared_text(last_shared);
    }
    column = std::move(labelled);
}

} // namespace

const FormatDefinition *UserFormats::find(std::string_view format) const
{
    if (format.empty())
        return nullptr;
    const std::string name = format_name(format);
    for (const std::shared_ptr<const FormatLibrary> &catalog : catalogs) {
        if (const FormatDefinition *found = catalog->find(name))
            return found;
        if (catalog->not_applied.contains(name))
            return nullptr;
    }
    return nullptr;
}

std::string UserFormats::not_applied_kind(std::string_view format) const
{
    if (format.empty())
        return {};
    const std::string name = format_name(format);
    for (const std::shared_ptr<const FormatLibrary> &catalog : catalogs) {
        // A PICTURE read whole is applied as none: its templates are not put to the numbers.
        if (const FormatDefinition *found = catalog->find(name))
            return found->type == FormatType::picture ? "PICTURE" : std::string();
        if (const auto held = catalog->not_applied.find(name); held != catalog->not_applied.end())
            return held->second;
    }
    return {};
}

std::vector<std::string> UserFormats::names_not_found() const
{
    const std::lock_guard guard(not_found->lock);
    return {not_found->names.begin(), not_found->names.end()};
}

std::map<std::string, std::string> UserFormats::formats_not_applied() const
{
    const std::lock_guard guard(not_found->lock);
    return not_found->not_applied;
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
    LabelChain chain(formats);
    const auto note = [&](std::string name) {
        if (is_supplied_format(name))
            return;
        if (std::string kind = formats.not_applied_kind(name); !kind.empty()) {
            const std::lock_guard guard(formats.not_found->lock);
            formats.not_found->not_applied.emplace(std::move(name), std::move(kind));
            return;
        }
        if (formats.find(name))
            return;
        const std::lock_guard guard(formats.not_found->lock);
        formats.not_found->names.insert(std::move(name));
    };
    for (Column &column : table.columns) {
        if (!column.format().empty())
            note(format_name(column.format()));
        if (const FormatDefinition *format = applied_user_format(column, formats)) {
            const std::vector<const FormatLabel *> named = named_formats(*format, chain);
            for (const FormatLabel *label : named)
                note(label->format_name);
            const LabelWidth width = formats.labels_in_format_width ? label_width(column, *format) : 0;
            if (column.kind() == ColumnKind::text)
                label_texts(column, *format, chain, width);
            else
                label_numbers(column, *format, chain, named, width);
        }
    }
}
