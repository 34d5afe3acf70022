// The in-memory table of one data set: what the reader fills and the workbook writer reads.
// Storage is columnar so that a large data set costs little more than its values: one
// array of doubles per numeric column, one byte arena with end offsets per text column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// What a column's values are, and so how the workbook shows them.
enum class ColumnKind {
    number,    ///< any other numeric variable
    text,      ///< a character variable
    date,      ///< days since 1960-01-01
    date_time, ///< seconds since 1960-01-01 00:00:00
    time,      ///< seconds since midnight, or a duration
    clock,     ///< shown as the time of day of the seconds it holds, a time or a date-time
};

/// One column: a name, a kind and one value per row.
class Column
{
public:
    Column(std::string name, ColumnKind kind);

    /// The column's name, valid UTF-8.
    const std::string &name() const { return name_; }
    ColumnKind kind() const { return kind_; }
    /// Number of values held.
    std::size_t size() const;

    /// Appends a number (not for text columns). NaN stands for a missing value.
    void append_number(double value) { numbers_.push_back(value); }
    /// Appends a text (text columns only). Trailing blanks are dropped, as they are SAS's
    /// padding, and invalid UTF-8 is replaced by U+FFFD. An empty text counts as missing.
    void append_text(std::string_view raw);
    /// Appends a missing value of the column's kind.
    void append_missing();
    /// Appends every value of `other`, a column of the same kind, and leaves `other` empty
    /// with its memory released.
    void append(Column &&other);
    /// Makes room for `rows` values, and `text_bytes` bytes of text, without reallocation.
    void reserve(std::size_t rows, std::size_t text_bytes = 0);

    /// The number in `row`; NaN when missing.
    double number(std::size_t row) const { return numbers_[row]; }
    /// The text in `row`; empty when missing.
    std::string_view text(std::size_t row) const
    {
        const std::uint64_t begin = row == 0 ? 0 : text_ends_[row - 1];
        return std::string_view(text_).substr(begin, text_ends_[row] - begin);
    }

    /// Length in UTF-16 units of the longest text, and the row that holds it.
    std::size_t longest_text() const { return longest_text_; }
    std::size_t longest_text_row() const { return longest_text_row_; }

private:
    std::string name_;
    ColumnKind kind_;
    std::vector<double> numbers_;
    std::vector<std::uint64_t> text_ends_;
    std::string text_;
    std::size_t longest_text_ = 0;
    std::size_t longest_text_row_ = 0;
};

/// A whole data set: columns in file order, each holding one value per record.
struct DataTable
{
    std::vector<Column> columns;

    /// Number of records; every column holds this many values once reading is done. A data
    /// set without variables has none that a sheet could show.
    std::size_t row_count() const { return columns.empty() ? 0 : columns.front().size(); }
};
