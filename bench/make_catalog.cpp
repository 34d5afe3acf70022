// bench-make-catalog OUT.sas7bcat
// bench-make-catalog --formats N OUT.sas7bcat
//
// Writes a SAS format catalog as SAS 9.4 writes one on 64-bit Linux: the bench's formats,
// which label bench-make-input's ARM, PARAMCD, VISITNUM and BMI, or N generated formats,
// numeric and text in turn, about ten entries each, whose index runs over many pages.
// ReadStat's catalog writer lays its files out otherwise (no index header), so the bench
// writes its own. The same arguments always give the same file.
//
// The layout, as the public 64-bit catalogs show it (little-endian, 4-byte alignment, pages
// of 4096 bytes after a header of 8192):
// - the file header: a data set's, but for the magic number and "CATALOG";
// - page 1: the directory of members by kind and name, from the page's end down;
// - page 2: the index header ("XLCH") and the index's first records ("XLSR"), one for the
//   catalog's own page bitmap and one for each format; the index continues on a page added
//   when it is full;
// - page 3: the page bitmap, how much room each later page has;
// - later pages: each format's block (its header, entries and labels) behind a link header
//   of 32 bytes, in units of 508 bytes, on the first page with room.
// Fields no reader of ours uses are written as those catalogs hold them where their sense is
// plain. Two things are left out where they would need more than a page: the directory (SAS
// makes it a tree of pages) and the bitmap's pages past the first 508.

#include "conversion/read/catalog/catalog_layout.h"
#include "conversion/read/sas_magic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The fields that the project's reader reads come from the one statement of the layout
// (catalog_layout.h); the others are this writer's own.
const sas7bcat::Layout layout = [] {
    sas7bcat::Layout l;
    l.little_endian = true;
    l.wide = true;
    l.aligned = true;
    return l;
}();
const sas7bcat::Fields field = sas7bcat::fields_of(layout);

constexpr std::size_t header_size = 8192;
constexpr std::size_t page_size = 4096;
const std::size_t page_header_size = layout.page_header_size();
const std::size_t link_header_size = field.link_header;
constexpr std::size_t unit_size = 508; // a page holds 8 after its header
const std::size_t units_per_page = (page_size - page_header_size) / unit_size;
const std::size_t record_size = field.record_size;
const std::size_t first_record_at = field.first_record; // on page 2, after the index header
const std::size_t block_header_size = field.block_payload;
constexpr std::size_t directory_entry_size = 56;
constexpr std::size_t bitmap_size = 262;

constexpr std::uint32_t directory_page = 1;
constexpr std::uint32_t index_page = 2;
constexpr std::uint32_t bitmap_page = 3;

constexpr double fuzz = 1e-12; // PROC FORMAT's FUZZ= for numeric formats
constexpr double written = 2030140800; // 1 May 2024 in SAS's seconds, so that the bytes never vary
constexpr std::uint32_t page_mark = 0x5a17c3e4; // each page starts with it, its number mixed in

using Bytes = std::vector<unsigned char>;

void put(unsigned char *at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_double(unsigned char *at, double value) { put(at, std::bit_cast<std::uint64_t>(value), 8); }

// `text` in a field of `width` bytes, the rest filled with `pad`.
void put_text(unsigned char *at, std::string_view text, std::size_t width, char pad = ' ')
{
    if (text.size() > width)
        throw std::runtime_error(std::string(text).append(" is longer than its field of ").append(std::to_string(width)));
    std::fill(at, at + width, static_cast<unsigned char>(pad));
    std::copy(text.begin(), text.end(), at);
}

// A key as a catalog keeps it: big-endian, a number from 0 up with its sign bit set and a
// negative one with every bit inverted, so that the bytes sort as the numbers; a missing
// value as its tag (1 for '.', 2 to 27 for .A to .Z) in the third byte, 0xFF after it.
std::uint64_t number_key(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
}

std::uint64_t missing_key(char tag)
{
    const std::uint64_t code = tag == '.' ? 1 : tag == '_' ? 0 : std::uint64_t(tag - 'A' + 2);
    return code << 40 | 0xFF'FFFF'FFFF;
}

void put_key(Bytes &out, std::uint64_t key)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(key >> (8 * i)));
}

struct Entry
{
    // Numeric: the range's ends, or the missing value it is; text: the ends, equal for one value.
    double start = 0;
    double end = 0;
    char missing = 0;
    std::string text_start;
    std::string text_end;
    bool low = false;
    bool high = false;
    bool start_excluded = false;
    bool end_excluded = false;
    std::uint32_t label = 0;
};

struct Format
{
    std::string name; // "$" first for a text format
    std::vector<Entry> entries;
    std::vector<std::string> labels;
    std::optional<std::uint32_t> other;

    bool text() const { return name.starts_with('$'); }
};

// A format as PROC FORMAT's VALUE statement gives it: each entry with its label, labels
// numbered as they first appear; finish() orders the entries as SAS stores them, by start.
class FormatBuilder
{
public:
    explicit FormatBuilder(std::string name) { format_.name = std::move(name); }

    FormatBuilder &value(double value, std::string_view label) { return range(value, value, label, false); }
    FormatBuilder &missing(char tag, std::string_view label)
    {
        Entry entry;
        entry.missing = tag;
        return add(std::move(entry), label);
    }
    /// `start` -< `end` (or `start` - `end` when `end_excluded` is false).
    FormatBuilder &range(double start, double end, std::string_view label, bool end_excluded = true)
    {
        Entry entry;
        entry.start = start;
        entry.end = end;
        entry.end_excluded = end_excluded;
        return add(std::move(entry), label);
    }
    /// LOW -< `end`: the start stored as the lowest number.
    FormatBuilder &low_to(double end, std::string_view label)
    {
        range(-std::numeric_limits<double>::max(), end, label);
        format_.entries.back().low = true;
        return *this;
    }
    /// `start` - HIGH: the end stored as the highest number.
    FormatBuilder &to_high(double start, std::string_view label)
    {
        range(start, std::numeric_limits<double>::max(), label, false);
        format_.entries.back().high = true;
        return *this;
    }
    FormatBuilder &text(std::string value, std::string_view label) { return text_range(value, value, label); }
    FormatBuilder &text_range(std::string start, std::string end, std::string_view label)
    {
        Entry entry;
        entry.text_start = std::move(start);
        entry.text_end = std::move(end);
        return add(std::move(entry), label);
    }
    FormatBuilder &other(std::string_view label)
    {
        format_.other = label_index(label);
        return *this;
    }

    Format finish()
    {
        std::stable_sort(format_.entries.begin(), format_.entries.end(), [&](const Entry &a, const Entry &b) {
            return format_.text() ? a.text_start < b.text_start : sort_key(a) < sort_key(b);
        });
        return std::move(format_);
    }

private:
    static std::uint64_t sort_key(const Entry &entry)
    {
        return entry.missing ? missing_key(entry.missing) : number_key(entry.start);
    }

    FormatBuilder &add(Entry entry, std::string_view label)
    {
        entry.label = label_index(label);
        format_.entries.push_back(std::move(entry));
        return *this;
    }

    std::uint32_t label_index(std::string_view label)
    {
        const auto found = std::find(format_.labels.begin(), format_.labels.end(), label);
        if (found != format_.labels.end())
            return static_cast<std::uint32_t>(found - format_.labels.begin());
        format_.labels.emplace_back(label);
        return static_cast<std::uint32_t>(format_.labels.size() - 1);
    }

    Format format_;
};

// The formats of bench-make-input's values.
std::vector<Format> bench_formats()
{
    std::vector<Format> formats;
    formats.push_back(FormatBuilder("$ARMF")
                          .text("Placebo", "Placebo, matched to Drug A")
                          .text("Drug A 10 mg", "Drug A, 10 mg once daily")
                          .text("Drug A 20 mg", "Drug A, 20 mg once daily")
                          .text("Drug B 5 mg", "Drug B, 5 mg twice daily")
                          .text("Screen failure", "Screen failure, not randomised")
                          .finish());
    formats.push_back(FormatBuilder("$PARAMF")
                          .text("ALT", "Alanine aminotransferase (U/L)")
                          .text("AST", "Aspartate aminotransferase (U/L)")
                          .text("HGB", "Hemoglobin (g/dL)")
                          .text("WBC", "White blood cells (10^9/L)")
                          .text("SYSBP", "Systolic blood pressure (mmHg)")
                          .text("DIABP", "Diastolic blood pressure (mmHg)")
                          .text("PULSE", "Pulse rate (beats/min)")
                          .text("TEMP", "Body temperature (C)")
                          .finish());
    FormatBuilder visits("VISITF");
    visits.missing('.', "Visit not recorded").range(1, 2, "Screening");
    for (int week = 1; week <= 8; ++week)
        visits.range(week + 1, week + 2, "Treatment week " + std::to_string(week));
    formats.push_back(visits.range(10, 20, "Follow-up").value(20, "End of study").other("Unscheduled").finish());
    formats.push_back(FormatBuilder("BMIF")
                          .low_to(18.5, "Underweight")
                          .range(18.5, 25, "Normal")
                          .range(25, 30, "Overweight")
                          .to_high(30, "Obese")
                          .finish());
    return formats;
}

// Generated format `number` of a large catalog: numeric when odd, text when even; ten entries,
// ranges and single values among them, and OTHER.
Format generated_format(unsigned number)
{
    const std::string id = std::to_string(number);
    std::string digits = std::string(id.size() < 4 ? 4 - id.size() : 0, '0') + id;
    if (number % 2) {
        const double width = number % 9 + 1;
        FormatBuilder format("N" + digits + "F");
        format.missing('.', "Not recorded (" + id + ")").low_to(0, "Below zero (" + id + ")");
        for (int band = 0; band < 7; ++band)
            format.range(band * width, (band + 1) * width, "Band " + std::to_string(band + 1) + " of format " + id);
        return format.to_high(100 * width, "Far above the bands (" + id + ")").other("Between the bands (" + id + ")").finish();
    }
    FormatBuilder format("$C" + digits + "F");
    for (int code = 1; code <= 8; ++code)
        format.text("K0" + std::to_string(code), "Code " + std::to_string(code) + " of format " + id);
    return format.text_range("M00", "M99", "M series (" + id + ")")
        .text_range("P00", "P49", "P series, first half (" + id + ")")
        .other("Not a code of format " + id)
        .finish();
}

// A format's block: its header, its entries, its labels.
Bytes format_block(const Format &format, double when)
{
    const bool text = format.text();
    std::size_t widest_label = 1;
    std::size_t widest_key = text ? 1 : 16;
    bool text_ranges = false;
    for (const std::string &label : format.labels)
        widest_label = std::max(widest_label, label.size());
    for (const Entry &entry : format.entries) {
        if (!text)
            break;
        widest_key = std::max({widest_key, entry.text_start.size(), entry.text_end.size()});
        text_ranges = text_ranges || entry.text_start != entry.text_end;
    }

    Bytes entries;
    std::uint64_t entry_bytes = 0; // each entry's size but its first 6 bytes
    for (const Entry &entry : format.entries) {
        const bool range = !text || entry.text_start != entry.text_end;
        const std::size_t size = field.entry_key + (range ? 32 : 16);
        const std::size_t at = entries.size();
        entries.resize(at + field.entry_key);
        unsigned char *e = entries.data() + at;
        put(e, 4, 2);
        put(e + 2, size - 6, 2);
        e[6] = text ? (range ? 0x0b : 0x0a) : 0x01;
        e[7] = static_cast<unsigned char>((entry.low ? 0x01 : 0) | (entry.high ? 0x02 : 0)
                                          | (entry.start_excluded ? 0x04 : 0) | (entry.end_excluded ? 0x08 : 0));
        put(e + field.entry_label, entry.label, 4);
        if (text) {
            for (const std::string *value : {&entry.text_start, &entry.text_end}) {
                entries.resize(entries.size() + 16);
                put_text(entries.data() + entries.size() - 16, *value, 16);
                if (!range)
                    break;
            }
        } else if (entry.missing) {
            for (int i = 0; i < 4; ++i)
                put_key(entries, missing_key(entry.missing));
        } else {
            // The ends, then the ends widened by the fuzz (LOW and HIGH stay where they are).
            put_key(entries, number_key(entry.start));
            put_key(entries, number_key(entry.end));
            put_key(entries, number_key(entry.low ? entry.start : entry.start - fuzz));
            put_key(entries, number_key(entry.high ? entry.end : entry.end + fuzz));
        }
        entry_bytes += size - 6;
    }

    Bytes labels;
    std::uint64_t label_room = 0; // the labels' text in 16-byte pieces, as most catalogs count it
    for (const std::string &label : format.labels) {
        const std::size_t at = labels.size();
        labels.resize(at + 10 + label.size() + 1);
        unsigned char *l = labels.data() + at;
        put(l, 5, 2);
        put(l + 2, 10 + label.size() + 1 - 6, 2);
        l[6] = 6; // a plain label
        put(l + 8, label.size(), 2);
        std::copy(label.begin(), label.end(), l + 10);
        label_room += (label.size() + 1 + 15) / 16 * 16;
    }

    Bytes block(block_header_size);
    unsigned char *b = block.data();
    put(b, 3, 2);
    b[2] = 0x98;
    put_text(b + 8, format.name, 8);
    put_double(b + 22, when);
    put(b + field.block_type, text ? 11 : 1, 2); // the member's type
    put(b + field.block_type + 2, 1, 2);         // MIN=
    put(b + field.block_type + 4, 40, 2);        // MAX=
    put(b + field.block_default_width, widest_label, 2);
    put(b + field.block_default_width + 2, widest_label, 2);
    put(b + field.block_entry_count, format.entries.size(), 8);
    put(b + field.block_label_count, format.labels.size(), 8);
    put_double(b + field.block_fuzz, text ? 0 : fuzz);
    put(b + 72, 4, 2);
    put(b + field.block_other, format.other ? *format.other + 1 : 0, 2);
    put(b + 86, label_room, 8);
    put(b + 94, entry_bytes, 8);
    put(b + 118, widest_key, 2);
    put(b + 120, widest_key, 2);
    put(b + 122, widest_label, 2);
    put(b + 124, 1, 2);
    put(b + 126, text && !text_ranges ? 0x100 : 0x200, 2);
    block.insert(block.end(), entries.begin(), entries.end());
    block.insert(block.end(), labels.begin(), labels.end());
    return block;
}

struct Page
{
    std::array<unsigned char, page_size> bytes{};
    std::optional<std::size_t> free_units; // on a page of blocks: the units after its last
};

struct DirectoryEntry
{
    std::string kind; // "FORMAT  ", "FORMATC " or "SYSRESR "
    std::string name; // without "$"
    std::uint32_t record_page;
    std::size_t record_offset;
    unsigned char flags;
};

class CatalogWriter
{
public:
    CatalogWriter()
    {
        pages_.resize(bitmap_page);
        // The bitmap's block: its own link, the whole page.
        unsigned char *link = page(bitmap_page) + page_header_size;
        put_link(link, bitmap_page, page_header_size, bitmap_size, units_per_page * unit_size);
        put(link + link_header_size, 0x6a, 2);
        link[link_header_size + 3] = 1;
        // Its index record, the first.
        unsigned char *record = next_record();
        put_double(record + 24, written);
        put_double(record + field.record_modified, written);
        put(record + 40, 20, 8);
        put(record + 48, 1, 8);
        put(record + 56, 256, 8);
        put(record + 64, 256, 8);
        std::fill(record + 78, record + 96, ' ');
        finish_record(record, bitmap_page, page_header_size);
        directory_.push_back({"SYSRESR ", "PGBITMAP", index_page, first_record_at, 0x10});
    }

    /// Adds `format`, written at `when` (SAS's seconds): its block on the first page with
    /// room, its index record after the last.
    void add(const Format &format, double when)
    {
        const Bytes block = format_block(format, when);
        const std::size_t units = (link_header_size + block.size() + unit_size - 1) / unit_size;
        if (units > units_per_page)
            throw std::runtime_error("format " + format.name + " needs more than a page");
        auto found = std::find_if(pages_.begin(), pages_.end(),
                                  [&](const Page &p) { return p.free_units && *p.free_units >= units; });
        if (found == pages_.end()) {
            pages_.emplace_back().free_units = units_per_page;
            found = pages_.end() - 1;
        }
        const auto block_page = static_cast<std::uint32_t>(found - pages_.begin() + 1);
        const std::size_t offset = page_header_size + (units_per_page - *found->free_units) * unit_size;
        *found->free_units -= units;
        unsigned char *link = found->bytes.data() + offset;
        put_link(link, block_page, offset, block.size(), units * unit_size);
        std::copy(block.begin(), block.end(), link + link_header_size);

        const std::uint64_t parts = format.entries.size() + format.labels.size() + 1;
        unsigned char *record = next_record();
        put_double(record + 24, when);
        put_double(record + field.record_modified, when);
        put(record + 48, parts, 8);
        put(record + 56, block.size() - 6 * parts, 8);
        put(record + 64, block[2], 8);
        record[field.record_type] = 'O';
        // The block's key and label widths, in hexadecimal.
        char widths[17];
        std::snprintf(widths, sizeof widths, "%04X%04X%04X0000", unsigned(block[118] | block[119] << 8),
                      unsigned(block[120] | block[121] << 8), unsigned(block[122] | block[123] << 8));
        put_text(record + 79, widths, 17);
        record[171] = 'F';
        std::fill(record + 244, record + record_size, ' ');
        finish_record(record, block_page, offset);
        const bool text = format.text();
        directory_.push_back({text ? "FORMATC " : "FORMAT  ", format.name.substr(text ? 1 : 0), record_page_,
                              record_offset_, 0});
        ++members_;
    }

    /// The whole file.
    Bytes bytes()
    {
        mark_free_room();
        write_bitmap();
        write_index_header();
        write_directory();
        Bytes file(header_size);
        write_file_header(file.data());
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            put(pages_[i].bytes.data(), page_mark ^ (i + 1), 4);
            file.insert(file.end(), pages_[i].bytes.begin(), pages_[i].bytes.end());
        }
        return file;
    }

private:
    unsigned char *page(std::uint32_t number) { return pages_[number - 1].bytes.data(); }

    // A link's header: the next link (none), the length of the bytes it holds, where it is
    // itself and the room it takes.
    static void put_link(unsigned char *link, std::uint32_t page, std::size_t offset, std::size_t length,
                         std::size_t room)
    {
        put(link + field.link_length, length, 2);
        put(link + 16, page, 8);
        put(link + 24, offset, 2);
        put(link + 26, room, 2);
    }

    // The slot after the last index record: on page 2 after the index header, then on pages
    // added as the index grows, each filled from its header on.
    unsigned char *next_record()
    {
        if (record_page_ == 0) {
            record_page_ = index_page;
            record_offset_ = first_record_at;
        } else if (record_offset_ + 2 * record_size > page_size) {
            pages_.emplace_back();
            record_page_ = static_cast<std::uint32_t>(pages_.size());
            record_offset_ = page_header_size;
        } else {
            record_offset_ += record_size;
        }
        return page(record_page_) + record_offset_;
    }

    static void finish_record(unsigned char *record, std::uint32_t block_page, std::size_t block_offset)
    {
        std::copy_n("XLSR", 4, record);
        put(record + field.record_page, block_page, 8);
        put(record + field.record_offset, block_offset, 8);
        put(record + 72, 0x1000, 2);
        put(record + 104, block_page, 8);
        put(record + 112, block_offset, 8);
        std::fill(record + 172, record + 180, ' ');
        put(record + 184, 1, 8);
        put(record + 192, 1, 8);
    }

    // The room after a page's last block: a link that holds nothing and points nowhere.
    void mark_free_room()
    {
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            const std::optional<std::size_t> units = pages_[i].free_units;
            if (!units || *units == 0)
                continue;
            const std::size_t offset = page_header_size + (units_per_page - *units) * unit_size;
            unsigned char *link = pages_[i].bytes.data() + offset;
            put(link, 0xFFFF'FFFF'FFFF'FFFF, 8);
            put(link + 16, i + 1, 8);
            put(link + 24, offset, 2);
            put(link + 26, *units * unit_size, 2);
        }
    }

    // A half byte for each page from page 4 on: 0 for none free, twice the free units up to 8.
    void write_bitmap()
    {
        unsigned char *bitmap = page(bitmap_page) + page_header_size + link_header_size + 8;
        const std::size_t pages_held = 2 * (bitmap_size - 8);
        for (std::size_t i = bitmap_page; i < pages_.size() && i - bitmap_page < pages_held; ++i) {
            const std::size_t free = pages_[i].free_units.value_or(0);
            const auto nibble = static_cast<unsigned char>(std::min<std::size_t>(2 * free, 8));
            bitmap[(i - bitmap_page) / 2] |= (i - bitmap_page) % 2 ? nibble << 4 : nibble;
        }
    }

    void write_index_header()
    {
        unsigned char *p = page(index_page);
        std::copy_n("XLCH", 4, p + page_header_size);
        put(p + 0x12c, 0x20, 4);
        put(p + 0x138, page_size, 8);
        put(p + 0x140, pages_.size(), 8);
        put(p + 0x150, 1, 8);
        put(p + field.index_last_page, record_page_, 8); // where the index ends
        put(p + field.index_end, record_offset_ + record_size, 8);
        put(p + 0x178, 1, 8);
        put(p + 0x182, 0x28, 2);
        put(p + field.member_count, members_, 8);
        put(p + 0x190, members_, 8);
    }

    // The directory, sorted by kind and name from the page's end down, when it fits the page.
    void write_directory()
    {
        unsigned char *p = page(directory_page);
        p[24] = 1;
        if (directory_.size() * directory_entry_size > page_size - 2 * 48)
            return;
        std::sort(directory_.begin(), directory_.end(), [](const DirectoryEntry &a, const DirectoryEntry &b) {
            return a.kind + a.name < b.kind + b.name;
        });
        std::size_t at = page_size;
        for (const DirectoryEntry &entry : directory_) {
            at -= directory_entry_size;
            put_text(p + at, entry.kind, 8);
            put_text(p + at + 8, entry.name, 32, '\0');
            put(p + at + 40, entry.record_page, 8);
            put(p + at + 48, entry.record_offset, 2);
            p[at + 50] = entry.flags;
            p[at + 51] = static_cast<unsigned char>(entry.name.size());
        }
        put(p + page_header_size, 0x1000, 2);
        put(p + page_header_size + 2, directory_.size() + 1, 2);
        put(p + page_header_size + 4, directory_.size(), 2);
        put(p + page_header_size + 6, at - 48, 2);
    }

    void write_file_header(unsigned char *h) const
    {
        std::copy(sas_magic::catalog.begin(), sas_magic::catalog.end(), h);
        // Alignment and byte order (35: 4-byte alignment, 37: little-endian), as SAS writes them.
        constexpr unsigned char layout[] = {0x33, 0x22, 0x00, 0x33, 0x33, 0x01, 0x02, 0x31, 0x01, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x18, 0x1f, 0x10, 0x11,
                                            0x33, 0x22, 0x00, 0x33, 0x33, 0x01, 0x02, 0x31, 0x01, 0x33, 0x01, 0x23,
                                            0x33, 0x00, 0x00, 0x00, 0x00, 0x20, 0x03, 0x01};
        std::copy(std::begin(layout), std::end(layout), h + 32);
        put_text(h + 0x54, "SAS FILE", 8);
        put_text(h + 0x5c, "FORMATS", 32);
        put_text(h + 0x9c, "CATALOG", 8);
        put_double(h + 0xa8, written); // created
        put_double(h + 0xb0, written); // modified
        put(h + field.header_sizes, header_size, 4);
        put(h + field.header_sizes + 4, page_size, 4);
        put(h + field.header_sizes + 8, pages_.size(), 8);
        put_text(h + 0xe0, "9.0401M6", 8);
        put_text(h + 0xe8, "Linux", 16, '\0');
        put_text(h + 0xf8, "3.10.0-1062.9.1.", 16, '\0');
        put_text(h + 0x118, "x86_64", 16, '\0');
        put(h + 0x128, std::bit_cast<std::uint64_t>(written), 4);
        put(h + 0x148, page_mark, 4);
        put_double(h + 0x150, written);
    }

    std::vector<Page> pages_;
    std::uint32_t record_page_ = 0; // where the last index record is
    std::size_t record_offset_ = 0;
    std::uint64_t members_ = 0;
    std::vector<DirectoryEntry> directory_;
};

int usage()
{
    std::fprintf(stderr, "usage: bench-make-catalog [--formats N] OUT.sas7bcat\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Format> formats;
    const char *out = nullptr;
    if (argc == 2) {
        formats = bench_formats();
        out = argv[1];
    } else if (argc == 4 && std::string_view(argv[1]) == "--formats") {
        char *end = nullptr;
        const unsigned long count = std::strtoul(argv[2], &end, 10);
        if (*end != '\0' || count < 1 || count > 99999) // names of at most 8 characters
            return usage();
        for (unsigned i = 1; i <= count; ++i)
            formats.push_back(generated_format(i));
        out = argv[3];
    } else {
        return usage();
    }

    Bytes file;
    try {
        CatalogWriter catalog;
        for (std::size_t i = 0; i < formats.size(); ++i)
            catalog.add(formats[i], written + 0.01 * double(i + 1));
        file = catalog.bytes();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench-make-catalog: %s\n", error.what());
        return 1;
    }
    std::ofstream stream(out, std::ios::binary);
    stream.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    stream.close();
    if (!stream) {
        std::perror(out);
        return 1;
    }
    return 0;
}
