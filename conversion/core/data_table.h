// The in-memory table of one data set: what the reader fills and the workbook writer reads.
// Storage is columnar so that a large data set costs little more than its values: one
// array of doubles per numeric column, one byte arena with end offsets per text column.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

/// A numeric cell that holds no number is a NaN whose payload says what it holds instead: the
/// ordinary missing value (payload 0, as any NaN that arithmetic makes), a special missing
/// value .A to .Z or ._, or one of its column's value labels. The payload costs no memory and
/// survives every copy; only cells that are NaN need to look at it.
namespace nan_cell {

inline constexpr std::uint64_t quiet_nan = 0x7FF8'0000'0000'0000;
inline constexpr std::uint64_t label_flag = std::uint64_t(1) << 40;

/// The special missing value `tag` ('A' to 'Z', '_'); 0 gives the ordinary missing value.
constexpr double missing(char tag = 0)
{
    return std::bit_cast<double>(quiet_nan | static_cast<unsigned char>(tag));
}
/// The column's value label number `index`.
constexpr double label(std::uint32_t index)
{
    return std::bit_cast<double>(quiet_nan | label_flag | index);
}
/// The tag of the special missing value `cell` (a NaN): 'A' to 'Z' or '_'; 0 for any other.
constexpr char missing_tag(double cell)
{
    const std::uint64_t payload = std::bit_cast<std::uint64_t>(cell) & ~(quiet_nan | std::uint64_t(1) << 63);
    const auto tag = static_cast<char>(payload);
    return payload < 0x100 && ((tag >= 'A' && tag <= 'Z') || tag == '_') ? tag : 0;
}
/// True when `cell` (a NaN) stands for a value label; label_index() says which.
constexpr bool is_label(double cell)
{
    return (std::bit_cast<std::uint64_t>(cell) & ~(std::uint64_t(1) << 63)) >> 32 == (quiet_nan | label_flag) >> 32;
}
constexpr std::uint32_t label_index(double cell)
{
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(cell));
}

} // namespace nan_cell

/// A SAS display format taken apart: "COMMA12.2" is {"COMMA", 12, 2}, "8.3" is {"", 8, 3},
/// "DATE" is {"DATE", 0, 0}. The name is in capitals; a width or decimals of 0 are not given.
struct DisplayFormat
{
    std::string name;
    int width = 0;
    int decimals = 0;
    friend bool operator==(const DisplayFormat &, const DisplayFormat &) = default;
};

/// One column: a name, a kind and one value per row, with the variable's label and display
/// format as the data set gives them.
class Column
{
public:
    Column(std::string name, ColumnKind kind, std::string label = {}, std::string format = {});

    /// The column's name, valid UTF-8.
    const std::string &name() const { return name_; }
    ColumnKind kind() const { return kind_; }
    /// The variable's label, valid UTF-8; empty when it has none.
    const std::string &label() const { return label_; }
    /// The variable's display format as read ("SEXF.", "$YN3", "DATE9"); empty for none.
    const std::string &format() const { return format_; }
    /// The display format with its width and decimals, as far as the file settles them.
    const DisplayFormat &display_format() const { return display_format_; }
    void set_display_format(DisplayFormat format) { display_format_ = std::move(format); }
    /// The format the column's numbers show under: its display format, unless
    /// show_numbers_under() named another.
    const DisplayFormat &shown_format() const { return shown_under_ ? shown_format_ : display_format_; }
    /// Shows the column's numbers as `kind` under `format` rather than under its own display
    /// format, which stays what the variable has: a catalog format whose labels name another
    /// format ("[DATE9.]") shows the values it does not label under that one.
    void show_numbers_under(ColumnKind kind, DisplayFormat format)
    {
        kind_ = kind;
        shown_format_ = std::move(format);
        shown_under_ = true;
    }
    /// Number of values held.
    std::size_t size() const;

    /// Appends a number (not for text columns). NaN stands for a missing value (nan_cell).
    void append_number(double value) { numbers_.push_back(value); }
    /// Replaces the number in `row` (not for text columns).
    void set_number(std::size_t row, double value) { numbers_[row] = value; }
    /// Appends a text (text columns only). Trailing blanks are dropped, as they are SAS's
    /// padding, and invalid UTF-8 is replaced by U+FFFD. An empty text counts as missing.
    void append_text(std::string_view raw);
    /// Appends a missing value of the column's kind.
    void append_missing();
    /// Appends every value of `other`, a column of the same kind without value labels, and
    /// leaves `other` empty with its memory released. Neither column shares its texts.
    void append(Column &&other);
    /// Makes room for `rows` values, and `text_bytes` bytes of text, without reallocation; for
    /// a column that shares its texts, room for `rows` rows.
    void reserve(std::size_t rows, std::size_t text_bytes = 0);

    /// The number in `row`; NaN when missing.
    double number(std::size_t row) const { return numbers_[row]; }
    /// The text in `row`; empty when missing.
    std::string_view text(std::size_t row) const
    {
        const std::size_t at = shares_texts_ ? text_rows_[row] : row;
        const std::uint64_t begin = at == 0 ? 0 : text_ends_[at - 1];
        return std::string_view(text_).substr(begin, text_ends_[at] - begin);
    }

    // A text column whose rows share a few texts (labels) holds each text once: it is built
    // with add_shared_text() and append_shared_text() alone, from empty.

    /// Adds `raw` (trimmed and repaired as append_text() does) to the texts that rows may
    /// share, and returns its index.
    std::uint32_t add_shared_text(std::string_view raw);
    /// Appends a row holding the shared text `index`.
    void append_shared_text(std::uint32_t index);

    /// Length in UTF-16 units of the longest text, and the row that holds it.
    std::size_t longest_text() const { return longest_text_; }
    std::size_t longest_text_row() const { return longest_text_row_; }

    /// Adds `text` (valid UTF-8) to the value labels that numeric cells may stand for
    /// (nan_cell::label) and returns its index.
    std::uint32_t add_value_label(std::string text);
    /// The value labels, by index.
    const std::vector<std::string> &value_labels() const { return value_labels_; }

private:
    // Adds `raw`, trailing blanks and NULs dropped and repaired, to the texts; returns it.
    std::string_view store_text(std::string_view raw);
    // Notes the last row's length in UTF-16 units for longest_text().
    void note_length(std::size_t units);

    std::string name_;
    ColumnKind kind_;
    std::string label_;
    std::string format_;
    DisplayFormat display_format_;
    DisplayFormat shown_format_;
    bool shown_under_ = false;
    std::vector<std::string> value_labels_;
    std::vector<double> numbers_;
    std::vector<std::uint64_t> text_ends_; // by row, or by shared text
    std::string text_;
    bool shares_texts_ = false;
    std::vector<std::uint32_t> text_rows_;        // by row: its shared text
    std::vector<std::uint32_t> shared_text_units_; // by shared text: its length in UTF-16 units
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
