#include "conversion/core/data_table.h"

#include "conversion/core/utf8.h"

#include <limits>

Column::Column(std::string name, ColumnKind kind, std::string label, std::string format)
    : name_(std::move(name)), kind_(kind), label_(std::move(label)), format_(std::move(format))
{
}

std::size_t Column::size() const
{
    if (kind_ != ColumnKind::text)
        return numbers_.size();
    return shares_texts_ ? text_rows_.size() : text_ends_.size();
}

std::string_view Column::store_text(std::string_view raw)
{
    std::size_t end = raw.size();
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0'))
        --end;
    raw = raw.substr(0, end);

    const std::size_t begin = text_.size();
    utf8::append_valid(text_, raw);
    text_ends_.push_back(text_.size());
    return std::string_view(text_).substr(begin);
}

void Column::note_length(std::size_t units)
{
    if (units > longest_text_) {
        longest_text_ = units;
        longest_text_row_ = size() - 1;
    }
}

void Column::append_text(std::string_view raw)
{
    const std::string_view stored = store_text(raw);
    if (stored.size() > longest_text_) // UTF-16 units never exceed UTF-8 bytes
        note_length(utf8::utf16_length(stored));
}

std::uint32_t Column::add_shared_text(std::string_view raw)
{
    shares_texts_ = true;
    shared_text_units_.push_back(static_cast<std::uint32_t>(utf8::utf16_length(store_text(raw))));
    return static_cast<std::uint32_t>(shared_text_units_.size() - 1);
}

void Column::append_shared_text(std::uint32_t index)
{
    shares_texts_ = true;
    text_rows_.push_back(index);
    note_length(shared_text_units_[index]);
}

void Column::append_missing()
{
    if (kind_ == ColumnKind::text)
        text_ends_.push_back(text_.size());
    else
        numbers_.push_back(std::numeric_limits<double>::quiet_NaN());
}

void Column::append(Column &&other)
{
    if (other.longest_text_ > longest_text_) { // the first of the longest, as append_text keeps
        longest_text_ = other.longest_text_;
        longest_text_row_ = size() + other.longest_text_row_;
    }
    numbers_.insert(numbers_.end(), other.numbers_.begin(), other.numbers_.end());
    const std::uint64_t offset = text_.size();
    text_ += other.text_;
    text_ends_.reserve(text_ends_.size() + other.text_ends_.size());
    for (const std::uint64_t end : other.text_ends_)
        text_ends_.push_back(offset + end);
    // A string assigned an empty one keeps its buffer: the text is let go of first.
    std::string().swap(other.text_);
    other = Column(std::move(other.name_), other.kind_, std::move(other.label_), std::move(other.format_));
}

void Column::reserve(std::size_t rows, std::size_t text_bytes)
{
    if (kind_ == ColumnKind::text && shares_texts_) {
        text_rows_.reserve(rows);
    } else if (kind_ == ColumnKind::text) {
        text_ends_.reserve(rows);
        text_.reserve(text_bytes);
    } else
        numbers_.reserve(rows);
}

std::uint32_t Column::add_value_label(std::string text)
{
    value_labels_.push_back(std::move(text));
    return static_cast<std::uint32_t>(value_labels_.size() - 1);
}
