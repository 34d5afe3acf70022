#include "conversion/sheet/sheet_writer.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/utf8.h"
#include "conversion/sheet/excel_dates.h"
#include "conversion/sheet/piece_texts.h"
#include "conversion/sheet/sas_text.h"
#include "conversion/sheet/sheet_names.h"
#include "conversion/sheet/workbook_parts.h"
#include "conversion/sheet/xml_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using enum workbook_parts::Style;

constexpr std::size_t width_sample_rows = 1000;
constexpr double max_column_width = 60;
// A label widens its column to its longest word, and to this many characters at most; it
// wraps in its cell.
constexpr std::size_t max_label_width = 28;
// The characters of the default font that a portrait page holds across, between margins of
// 0.7 inches (A4 or Letter): a sheet of wider columns is printed in landscape.
constexpr double portrait_page_width = 90;

// "A", "B", ... "Z", "AA", ... for column index 0, 1, ...
std::string column_letters(std::size_t index)
{
    std::string letters;
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

// Longest text put_number() writes: to_chars of a double takes at most 24 characters.
constexpr std::size_t max_number_size = 32;

// Writes the shortest text that reads back as `value`, as std::to_chars writes it, at `out`
// (room for max_number_size characters) and returns its end. Whole numbers below 100,000
// (dates, counts, codes: most cells) take a quicker road to the same digits; from 100,000
// on to_chars may choose an exponent ("1e+05").
char *put_number(char *out, double value)
{
    if (value > -100000 && value < 100000) { // only then does the value fit an int
        const auto whole = static_cast<int>(value);
        if (value == whole && !(whole == 0 && std::signbit(value)))
            return std::to_chars(out, out + max_number_size, whole).ptr;
    }
    return std::to_chars(out, out + max_number_size, value).ptr;
}

void append_number(std::string &out, double value)
{
    char digits[max_number_size];
    out.append(digits, put_number(digits, value));
}

// Width in characters of a value as the sheet shows it in `look`.
std::size_t shown_width(const Column &column, std::size_t row, const ColumnLook &look)
{
    if (column.kind() == ColumnKind::text)
        return 0; // measured from the column's longest text
    const double value = column.number(row);
    if (std::isnan(value))
        return 0;
    if (std::isinf(value))
        return 4;
    if (column.kind() == ColumnKind::number) {
        char digits[32];
        if (look.format)
            return display_formats::shown_number_width(value, column.shown_format(), *look.format);
        return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
    const excel_dates::SheetValue shown = excel_dates::sheet_value(column.kind(), value);
    if (look.format && shown.form != excel_dates::SheetValue::Form::number) {
        // A serial shows under the number format itself, whole; a text as SAS cuts it.
        display_formats::SheetFormat format = *look.format;
        if (shown.form != excel_dates::SheetValue::Form::text)
            format.text_code.clear();
        return utf8::utf16_length(display_formats::date_text(column.kind(), value, format));
    }
    switch (shown.form) {
    case excel_dates::SheetValue::Form::date: return 10;
    case excel_dates::SheetValue::Form::date_time: return 19;
    case excel_dates::SheetValue::Form::time_of_day: return 8;
    case excel_dates::SheetValue::Form::duration:
        return 6 + std::to_string(static_cast<long long>(shown.number * 24)).size();
    case excel_dates::SheetValue::Form::text: return shown.text_size;
    case excel_dates::SheetValue::Form::number: return 24;
    }
    return 0;
}

// The length of the longest word of `label` (words split at spaces), in UTF-16 units.
std::size_t longest_word(std::string_view label)
{
    std::size_t longest = 0;
    for (std::size_t at = 0; at <= label.size();) {
        const std::size_t end = std::min(label.find(' ', at), label.size());
        longest = std::max(longest, utf8::utf16_length(label.substr(at, end - at)));
        at = end + 1;
    }
    return longest;
}

// The lines `label` takes when wrapped, word by word, in a column `width` characters wide (a
// column's width holds a character less than it counts, for the cell's margins); a word
// longer than a line is broken across lines.
std::size_t wrapped_lines(std::string_view label, double width)
{
    const std::size_t room = static_cast<std::size_t>(std::max(width - 1, 1.0));
    std::size_t lines = 0;
    std::size_t used = 0; // characters on the last line
    for (std::size_t at = 0; at <= label.size();) {
        const std::size_t end = std::min(label.find(' ', at), label.size());
        const std::size_t word = utf8::utf16_length(label.substr(at, end - at));
        at = end + 1;
        if (word == 0)
            continue;
        if (lines > 0 && used + 1 + word <= room) {
            used += 1 + word;
            continue;
        }
        lines += (word + room - 1) / room;
        used = word % room == 0 ? room : word % room;
    }
    return lines;
}

// The height of a row of `lines` lines of the header's type, in points.
constexpr double line_height = 15;

// The text of a column in a header row of labels: its label, or its name when it has none.
const std::string &label_or_name(const Column &column)
{
    return column.label().empty() ? column.name() : column.label();
}

// Column widths sized to the header and the content: texts by their longest value, value
// labels by the longest, other kinds from the first rows (their values have steady widths),
// capped. A variable's label counts by its longest word, up to max_label_width, and wraps in
// a column no wider than its values need: a sheet of many short columns (0/1 codes) under
// long labels stays as narrow on screen and on the printed page as under the names.
std::vector<double> column_widths(const DataTable &table, HeaderRows header, const std::vector<ColumnLook> &looks)
{
    std::vector<double> widths;
    const std::size_t sample = std::min(table.row_count(), width_sample_rows);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns[i];
        std::size_t chars = header == HeaderRows::labels ? 0 : utf8::utf16_length(column.name());
        if (header != HeaderRows::names) {
            const std::string &label = header == HeaderRows::both ? column.label() : label_or_name(column);
            chars = std::max(chars, std::min(max_label_width, longest_word(label)));
        }
        for (const std::string &label : column.value_labels())
            chars = std::max(chars, utf8::utf16_length(label));
        if (column.kind() == ColumnKind::text)
            chars = std::max(chars, column.longest_text());
        for (std::size_t row = 0; row < sample; ++row)
            chars = std::max(chars, shown_width(column, row, looks[i]));
        widths.push_back(std::min(max_column_width, static_cast<double>(chars) + 2));
    }
    return widths;
}

// Writes `text` at `out` and returns its end.
char *put(char *out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The most one cell takes: 45 characters of markup, <c r="XFD1048576" s="16389" t="s"><v>
// and </v></c>, around a number or a text's index (a style for each column at most).
constexpr std::size_t max_cell_size = 48 + max_number_size;
constexpr std::size_t row_prefix_size = 64; // <row r="1048576" ht="..." customHeight="1">
constexpr std::size_t row_suffix_size = 8;  // </row>

// Where a row is assembled, with room for its longest form, and its number's digits: one
// for each thread that writes rows.
struct RowBuffer
{
    explicit RowBuffer(std::size_t columns) : cells(row_prefix_size + columns * max_cell_size + row_suffix_size) {}
    std::vector<char> cells;
    char digits[16];
    std::string_view number; // of the row being assembled, in `digits`
};

// How the index of a cell's shared text is found: a text of its column, which may repeat
// the one above it; one of the few fixed texts; a text made for the cell, to be copied.
enum class TextLookup { column, fixed, made };

// What a piece of rows is written with, on the thread that writes it: the piece's texts,
// numbered in the order of their first use in it (PieceTexts), and where each text cell's
// index goes in the piece's XML, which is written without them. Kept from piece to piece.
struct PieceWork
{
    explicit PieceWork(std::size_t columns) : buffer(columns), last_text(columns) {}

    // A text cell: where its index goes in its row's XML, and its text's index in the piece.
    struct Splice
    {
        std::uint32_t at; // a row is at most 80 bytes a column, and has 16,384 columns at most
        std::uint32_t text;
    };
    // A row: where its XML begins, and its first text cell.
    struct Row
    {
        std::size_t at;
        std::size_t first_splice;
    };

    RowBuffer buffer;
    PieceTexts texts;
    std::vector<Row> rows;
    std::vector<Splice> splices; // in the order of the cells
    std::vector<std::pair<std::string_view, std::uint32_t>> last_text; // by column: its last text and index
    std::vector<std::uint32_t> indexes; // by text of the piece: its index in the workbook's table

    // The piece's index of `text`, the text of a cell in column `i`: a text equal to the one
    // above it in its column takes that index without a lookup.
    std::uint32_t column_text_index(std::size_t i, std::string_view text)
    {
        auto &[last, index] = last_text[i];
        if (text != last) {
            last = text;
            index = texts.index_of(text);
        }
        return index;
    }

    // Forgets the rows, once their indexes are in place.
    void clear_rows()
    {
        rows.clear();
        splices.clear();
    }

    // Forgets the texts, for another piece.
    void clear_texts()
    {
        texts.clear();
        indexes.clear();
        std::fill(last_text.begin(), last_text.end(), std::pair<std::string_view, std::uint32_t>{});
    }
};

// The turns of the pieces of a sheet at the workbook's table, in the order they were queued,
// which is the sheet's order: a piece's texts are looked up there only after every earlier
// piece's were. The pieces are made on the compressing threads, which take them in the order
// they were queued, so the piece whose turn it is never waits for a later one.
class TextTurns
{
public:
    // Runs `step` once turn `turn - 1` has run, then hands on the turn, whatever happens.
    // A piece that failed (`failed`) takes its turn without the step, and every later piece
    // then fails too: their indexes would be wrong.
    template <typename Step>
    void take(std::size_t turn, bool failed, Step step)
    {
        std::unique_lock lock(mutex_);
        turn_taken_.wait(lock, [&] { return next_ == turn; });
        struct HandOn
        {
            TextTurns &turns;
            ~HandOn()
            {
                ++turns.next_;
                turns.turn_taken_.notify_all();
            }
        } hand_on{*this};
        if (failed || failed_) {
            failed_ = true;
            if (!failed)
                throw ConversionError("the sheet's texts could not be numbered");
            return;
        }
        try {
            step();
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_taken_;
    std::size_t next_ = 0;
    bool failed_ = false;
};

// Streams the sheet XML into the package, collecting its texts in the shared string table.
// The records' rows are written a piece's worth at a time, each piece on a thread that
// compresses it: their texts numbered within the piece, then looked up in the table in the
// sheet's order, piece after piece (TextTurns), so that the table's order is that of first use
// in the order of the cells; then the indexes go into the piece's XML.
class SheetWriter
{
public:
    SheetWriter(const DataTable &table, PartStream &part, SharedStrings &strings, const WorkbookOptions &options,
                const SheetRange &range, std::vector<ColumnLook> looks, int label_header_style)
        : table_(table), options_(options), range_(range), looks_(std::move(looks)),
          label_header_style_(label_header_style),
          first_(range.records_of(table.row_count()).first),
          end_(range.records_of(table.row_count()).second),
          header_rows_(options.header == HeaderRows::both ? 2 : 1),
          out_(part.out), part_(part), strings_(strings),
          row_(table.columns.size())
    {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            letters_.push_back(column_letters(i));
    }

    WrittenSheet write()
    {
        write_start();
        const std::vector<double> widths =
            range_.widths.empty() ? column_widths(table_, options_.header, looks_) : range_.widths;
        write_columns(widths);
        out_ += "<sheetData>";
        write_header(widths);
        write_records();
        out_ += "</sheetData>";
        const std::string filter = write_filter();
        write_links();
        write_end(widths);
        return {letters_.empty() ? 0 : header_rows_, filter};
    }

private:
    // The worksheet element, the used range, and the header rows frozen.
    void write_start()
    {
        out_ += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
        if (range_.fit_to_page_width)
            out_ += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
        out_ += "<dimension ref=\"A1";
        if (!letters_.empty()) {
            out_ += ':';
            out_ += letters_.back();
            out_ += std::to_string(end_ - first_ + header_rows_);
        }
        out_ += range_.selected ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><pane ySplit=\""
                                : "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"";
        out_ += std::to_string(header_rows_);
        out_ += "\" topLeftCell=\"A";
        out_ += std::to_string(header_rows_ + 1);
        out_ += "\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    }

    void write_columns(const std::vector<double> &widths)
    {
        if (widths.empty())
            return;
        out_ += "<cols>";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            out_ += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"";
            append_number(out_, widths[i]);
            out_ += "\" customWidth=\"1\"/>";
        }
        out_ += "</cols>";
    }

    // A filter on the records of range_.filter that this sheet shows, from its header row on;
    // returns its range ("A5:H20"), or "" where there is none.
    std::string write_filter()
    {
        if (!range_.filter || letters_.empty())
            return {};
        const auto [header, last] = *range_.filter;
        if (header < first_ || header >= end_)
            return {};
        const std::size_t top = header - first_ + header_rows_ + 1;
        const std::size_t bottom = std::min(last + 1, end_) - first_ + header_rows_;
        std::string ref = "A" + std::to_string(top) + ':' + letters_.back() + std::to_string(bottom);
        out_ += "<autoFilter ref=\"" + ref + "\"/>";
        return ref;
    }

    // Links to other sheets of the workbook need no relationship: their target is a place.
    void write_links()
    {
        if (range_.links.empty() || letters_.empty())
            return;
        out_ += "<hyperlinks>";
        for (const SheetLink &link : range_.links) {
            if (link.record < first_ || link.record >= end_)
                continue;
            out_ += "<hyperlink ref=\"A" + std::to_string(link.record - first_ + header_rows_ + 1) + "\" location=\"";
            xml_text::append_attribute(out_, quoted_sheet_name(link.sheet) + "!A1");
            out_ += "\"/>";
        }
        out_ += "</hyperlinks>";
    }

    // The page: landscape where the columns are wider than a portrait page holds, and its
    // number of the sheet's pages in the footer.
    void write_end(const std::vector<double> &widths)
    {
        double total = 0;
        for (const double width : widths)
            total += width;
        out_ += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                "header=\"0.3\" footer=\"0.3\"/><pageSetup orientation=\"";
        out_ += total > portrait_page_width ? "landscape" : "portrait";
        if (range_.fit_to_page_width)
            out_ += "\" fitToWidth=\"1\" fitToHeight=\"0";
        out_ += "\"/><headerFooter><oddFooter>&amp;CPage &amp;P of &amp;N</oddFooter></headerFooter></worksheet>";
    }

    // The rows of the records: those that fill the first piece here, a row at a time, which
    // tells how many rows a piece holds; then a piece's worth at a time, each made where it
    // is compressed while the next is queued.
    void write_records()
    {
        if (letters_.empty())
            return;
        PieceWork work(table_.columns.size());
        std::size_t row = first_;
        for (; row < end_ && out_.size() < part_.piece_size(); ++row) {
            write_rows(row, row + 1, work, out_);
            look_up_texts(work);
            put_indexes(work, out_);
            work.clear_rows();
        }
        if (row == end_)
            return;
        const std::size_t rows_per_piece = std::max<std::size_t>(1, row - first_);
        // The makers read the table and this writer: they must all have run before either
        // goes, whether this returns or throws.
        struct WaitForMakers
        {
            PartStream &part;
            ~WaitForMakers() { part.wait_until_made(); }
        } wait{part_};
        for (std::size_t turn = 0; row < end_; ++turn) {
            const std::size_t to = std::min(end_, row + rows_per_piece);
            part_.write_made([this, row, to, turn](std::string &piece) { make_piece(row, to, turn, piece); });
            row = to;
        }
    }

    // Makes the piece of rows [from, to), the `turn`th queued, on a compressing thread.
    void make_piece(std::size_t from, std::size_t to, std::size_t turn, std::string &piece)
    {
        std::unique_ptr<PieceWork> work;
        std::exception_ptr failure;
        try {
            work = take_work();
            piece.reserve(part_.piece_size() + part_.piece_size() / 8);
            write_rows(from, to, *work, piece);
        } catch (...) {
            failure = std::current_exception();
        }
        struct GiveBack
        {
            SheetWriter &writer;
            std::unique_ptr<PieceWork> &work;
            ~GiveBack() { writer.give_back(std::move(work)); }
        } give_back{*this, work};
        turns_.take(turn, failure != nullptr, [&] { look_up_texts(*work); });
        if (failure)
            std::rethrow_exception(failure);
        put_indexes(*work, piece);
    }

    // A piece's work, kept from an earlier piece where one is free.
    std::unique_ptr<PieceWork> take_work()
    {
        {
            std::lock_guard lock(spare_work_mutex_);
            if (!spare_work_.empty()) {
                std::unique_ptr<PieceWork> work = std::move(spare_work_.back());
                spare_work_.pop_back();
                return work;
            }
        }
        return std::make_unique<PieceWork>(table_.columns.size());
    }

    void give_back(std::unique_ptr<PieceWork> work) noexcept
    {
        if (!work)
            return;
        work->clear_rows();
        work->clear_texts();
        std::lock_guard lock(spare_work_mutex_);
        try {
            spare_work_.push_back(std::move(work));
        } catch (...) { // the work is simply not kept
        }
    }

    // Looks up, in the workbook's table, the piece's texts not looked up yet, in their order;
    // counts its text cells as references.
    void look_up_texts(PieceWork &work)
    {
        const std::vector<PieceTexts::Text> &texts = work.texts.texts();
        strings_.index_all(std::span(texts).subspan(work.indexes.size()), work.indexes);
        strings_.count_references(work.splices.size());
    }

    // Puts the workbook's index of each text cell of `work` where `out` leaves room for it,
    // moving the XML after it on: from the last cell back, each byte moves once.
    static void put_indexes(const PieceWork &work, std::string &out)
    {
        std::size_t digits = 0;
        for (const PieceWork::Splice &splice : work.splices)
            digits += digit_count(work.indexes[splice.text]);
        std::size_t end = out.size();
        out.resize(end + digits);
        char *const bytes = out.data();
        std::size_t to = out.size();
        std::size_t splice = work.splices.size();
        for (auto row = work.rows.rbegin(); row != work.rows.rend(); ++row) {
            for (; splice > row->first_splice; --splice) {
                const std::size_t at = row->at + work.splices[splice - 1].at;
                to -= end - at;
                std::memmove(bytes + to, bytes + at, end - at);
                const std::uint32_t index = work.indexes[work.splices[splice - 1].text];
                to -= digit_count(index);
                std::to_chars(bytes + to, bytes + out.size(), index);
                end = at;
            }
        }
    }

    static std::size_t digit_count(std::uint32_t n)
    {
        std::size_t count = 1;
        for (; n >= 10; n /= 10)
            ++count;
        return count;
    }

    char *begin_cell(char *out, std::string_view row_number, std::size_t column, int style) const
    {
        out = put(out, "<c r=\"");
        out = put(out, letters_[column]);
        out = put(out, row_number);
        if (style != style_plain) {
            out = put(out, "\" s=\"");
            out = std::to_chars(out, out + 8, style).ptr;
        }
        *out++ = '"';
        return out;
    }

    char *text_cell(char *out, std::string_view row_number, std::size_t column, std::uint32_t index,
                    int style = style_plain) const
    {
        out = begin_cell(out, row_number, column, style);
        out = put(out, " t=\"s\"><v>");
        out = std::to_chars(out, out + 10, index).ptr;
        return put(out, "</v></c>");
    }

    // A text cell without its index, which goes at the returned place's end (PieceWork).
    char *text_cell_before_index(char *out, std::string_view row_number, std::size_t column, int style) const
    {
        out = begin_cell(out, row_number, column, style);
        return put(out, " t=\"s\"><v>");
    }

    char *number_cell(char *out, std::string_view row_number, std::size_t column, double value, int style) const
    {
        out = begin_cell(out, row_number, column, style);
        out = put(out, "><v>");
        out = put_number(out, value);
        return put(out, "</v></c>");
    }

    static char *begin_row(RowBuffer &buffer, std::size_t sheet_row)
    {
        const char *end = std::to_chars(buffer.digits, buffer.digits + sizeof buffer.digits, sheet_row).ptr;
        buffer.number = std::string_view(buffer.digits, static_cast<std::size_t>(end - buffer.digits));
        char *out = put(buffer.cells.data(), "<row r=\"");
        out = put(out, buffer.number);
        return put(out, "\">");
    }

    static void end_row(const RowBuffer &buffer, char *out, std::string &to)
    {
        out = put(out, "</row>");
        to.append(buffer.cells.data(), static_cast<std::size_t>(out - buffer.cells.data()));
    }

    void write_header(const std::vector<double> &widths)
    {
        if (letters_.empty())
            return;
        if (options_.header != HeaderRows::labels)
            write_header_row(1, &Column::name, style_header);
        // Under the names, a variable without a label leaves its label cell empty.
        if (options_.header == HeaderRows::both)
            write_header_row(header_rows_, &Column::label, label_header_style_, &widths);
        else if (options_.header == HeaderRows::labels)
            write_header_row(header_rows_, label_or_name, label_header_style_, &widths);
    }

    // A row of labels, which wrap in their columns (`widths`), is as tall as its longest
    // label's lines: a spreadsheet that keeps a row's stored height (LibreOffice) would
    // otherwise show the lines over the row above.
    void write_header_row(std::size_t sheet_row, auto text_of, int style, const std::vector<double> *widths = nullptr)
    {
        std::size_t lines = 1;
        for (std::size_t i = 0; widths && i < table_.columns.size() && i < widths->size(); ++i)
            lines = std::max(lines, wrapped_lines(std::invoke(text_of, table_.columns[i]), (*widths)[i]));
        char *out = begin_row(row_, sheet_row);
        if (lines > 1) {
            --out; // the row's ">"
            char height[32];
            const char *end = std::to_chars(height, height + sizeof height, line_height * double(lines)).ptr;
            out = put(out, " ht=\"");
            out = put(out, std::string_view(height, static_cast<std::size_t>(end - height)));
            out = put(out, "\" customHeight=\"1\">");
        }
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const std::string &text = std::invoke(text_of, table_.columns[i]);
            if (!text.empty())
                out = text_cell(out, row_.number, i, strings_.index_of(text), style);
        }
        end_row(row_, out, out_);
    }

    // What a numeric cell that is NaN shows: its value label, the letter of a special missing
    // value when those are shown, or nothing.
    std::string_view nan_text(const Column &column, double value) const
    {
        if (nan_cell::is_label(value)) {
            const std::uint32_t index = nan_cell::label_index(value);
            return index < column.value_labels().size() ? std::string_view(column.value_labels()[index]) : "";
        }
        static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        const char tag = options_.special_missing == SpecialMissing::letter ? nan_cell::missing_tag(value) : 0;
        return tag ? letters.substr(tag == '_' ? 26 : static_cast<std::size_t>(tag - 'A'), 1) : "";
    }

    // What visit_row() does with each cell for write_rows(): writes it, numbering its text
    // in the piece.
    struct Writing
    {
        const SheetWriter &writer;
        PieceWork &work;
        char *at;
        void text(std::size_t i, int style, TextLookup lookup, const auto &text)
        {
            std::uint32_t index = 0;
            switch (lookup) {
            case TextLookup::column: index = work.column_text_index(i, text()); break;
            case TextLookup::fixed: index = work.texts.index_of(text()); break;
            case TextLookup::made: index = work.texts.index_of_copy(text()); break;
            }
            at = writer.text_cell_before_index(at, work.buffer.number, i, style);
            work.splices.push_back({static_cast<std::uint32_t>(at - work.buffer.cells.data()), index});
            at = put(at, "</v></c>");
        }
        void number(std::size_t i, double value, int style)
        {
            at = writer.number_cell(at, work.buffer.number, i, value, style);
        }
    };

    // Goes through the cells of `row` that show something, in order: cells.text(i, style,
    // lookup, text) for one that shows a shared text, which `text()` gives;
    // cells.number(i, value, style) for one that shows a number.
    template <typename Cells>
    void visit_row(std::size_t row, Cells &cells) const
    {
        const int text_style = !range_.bold_records.empty()
                                       && std::binary_search(range_.bold_records.begin(), range_.bold_records.end(), row)
                                   ? style_header
                                   : style_plain;
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const Column &column = table_.columns[i];
            if (column.kind() == ColumnKind::text) {
                // Ids and codes repeat down a column: the row above often holds the same text.
                if (const std::string_view text = column.text(row); !text.empty())
                    cells.text(i, text_style, TextLookup::column, [text] { return text; });
                continue;
            }
            const double value = column.number(row);
            if (std::isnan(value)) {
                if (const std::string_view text = nan_text(column, value); !text.empty())
                    cells.text(i, text_style, TextLookup::column, [text] { return text; });
                continue;
            }
            if (std::isinf(value)) { // SAS never stores one; other writers can
                cells.text(i, style_plain, TextLookup::fixed,
                           [value] { return std::string_view(value > 0 ? "inf" : "-inf"); });
            } else if (column.kind() == ColumnKind::number) {
                cells.number(i, value, number_style(i));
            } else {
                // A date, date-time or time: a serial, or a text where the workbook cannot hold
                // it as one: ISO 8601 in the plain look, SAS's text under the column's display
                // format, aligned to the right as the serials around it are.
                const excel_dates::SheetValue shown = excel_dates::sheet_value(column.kind(), value);
                if (shown.form != excel_dates::SheetValue::Form::text) {
                    cells.number(i, shown.number, number_style(i, shown.form));
                    continue;
                }
                cells.text(i, style_right_text, TextLookup::made, [&] {
                    return looks_[i].format ? display_formats::date_text(column.kind(), value, *looks_[i].format)
                                            : std::string(shown.text());
                });
            }
        }
    }

    // Appends the XML of the rows [from, to) to `out`, its text cells without their indexes,
    // numbering their texts in `work` and noting there where their indexes go. Reads only
    // what no other thread changes meanwhile: several pieces are written at once.
    void write_rows(std::size_t from, std::size_t to, PieceWork &work, std::string &out) const
    {
        for (std::size_t row = from; row < to; ++row) {
            work.rows.push_back({out.size(), work.splices.size()});
            Writing writing{*this, work, begin_row(work.buffer, row - first_ + header_rows_ + 1)};
            visit_row(row, writing);
            end_row(work.buffer, writing.at, out);
        }
    }

    // The cell style of a number in column `i`, shown as `form` (of a date, date-time or
    // time; nothing in a number column): the column's display format where it has one and the
    // value is a serial, otherwise the plain look's. Every cell's style is chosen here.
    int number_style(std::size_t i, std::optional<excel_dates::SheetValue::Form> form = std::nullopt) const
    {
        using Form = excel_dates::SheetValue::Form;
        if (looks_[i].format && form != Form::number)
            return looks_[i].style;
        switch (form.value_or(Form::number)) {
        case Form::date: return style_date;
        case Form::date_time: return style_date_time;
        case Form::time_of_day: return style_time;
        case Form::duration: return style_duration;
        case Form::number:
        case Form::text: return style_plain;
        }
        return style_plain;
    }

    const DataTable &table_;
    const WorkbookOptions &options_;
    const SheetRange &range_;
    const std::vector<ColumnLook> looks_;
    const int label_header_style_;
    const std::size_t first_; // the records shown: [first_, end_)
    const std::size_t end_;
    const std::size_t header_rows_;
    std::string &out_;
    PartStream &part_;
    SharedStrings &strings_;
    std::vector<std::string> letters_;
    RowBuffer row_; // for the header rows
    TextTurns turns_;
    std::mutex spare_work_mutex_;
    std::vector<std::unique_ptr<PieceWork>> spare_work_; // of pieces made, for the next ones
};

} // namespace

// An upper bound of the sheet XML's size, to choose Zip64 only where it is needed. Texts are
// references to the shared strings, so no cell takes more than 80 bytes.
std::uint64_t sheet_size_bound(const DataTable &table, const WorkbookOptions &options, const SheetRange &range)
{
    const auto [first, end] = range.records_of(table.row_count());
    const auto rows = static_cast<std::uint64_t>(end - first);
    std::uint64_t bound = 4096 + 128 * table.columns.size();
    if (options.header == HeaderRows::both)
        bound += 32 + 80 * table.columns.size();
    for (const Column &column : table.columns)
        bound += 128 + 7 * column.name().size() + 80 * rows;
    for (const SheetLink &link : range.links)
        bound += 64 + 14 * link.sheet.size();
    return bound + 32 * rows;
}

std::vector<ColumnLook> column_looks(const DataTable &table, const WorkbookOptions &options, CellStyles &styles)
{
    std::vector<ColumnLook> looks(table.columns.size());
    if (options.display == DisplayLook::plain)
        return looks;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const Column &column = table.columns[i];
        looks[i].format = display_formats::sheet_format(column.kind(), column.shown_format());
        if (looks[i].format)
            looks[i].style = styles.number_style(looks[i].format->code);
    }
    return looks;
}

WrittenSheet write_sheet(const DataTable &table, PartStream &part, SharedStrings &strings, const WorkbookOptions &options,
                         CellStyles &styles, const SheetRange &range)
{
    // The header's style first: a workbook of labels alone keeps it at the first added index.
    const int label_header = options.header == HeaderRows::names ? style_header : styles.label_header_style();
    return SheetWriter(table, part, strings, options, range, column_looks(table, options, styles), label_header).write();
}
