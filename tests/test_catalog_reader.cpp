// Our reader of SAS format catalogs, and formats applied as SAS applies them.
// - Every real catalog of ../shared/catalogs reads, with the formats that SOURCES.md and the
//   PROC FORMAT programs beside them say it holds.
// - Where a program's VALUE statement and the catalog agree, the catalog's entries are the
//   program's, and each probe value (every value, each range's ends, midpoint and excluded
//   ends, values outside every range, missing values) gets the label SAS shows.
// - ReadStat 1.1.8 reads each catalog too; every difference is of a kind the catalogs' layout
//   explains, and each kind listed for a catalog still occurs.
//   (tests/support/format_programs.py reads the programs' VALUE statements.)
// - Catalogs changed in memory: keys and flags no real file shows, each layout turned
//   big-endian, free slots and long lists of them, a format in the index twice, structures
//   that do not add up (refused with a message that names the fault) and changes that keep
//   what a catalog holds, bytes damaged at random (read or refused, nothing else).
// - The lookup's binary search agrees with a plain scan on every real format.
// The checks on real files skip when the shared test data (../shared) is absent, and fail
// then where every suite must run (QUILLMONT_REQUIRE_ALL=1, as in CI).

#include "conversion/core/conversion_error.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/catalog/format_lookup.h"
#include "support/format_entries.h"
#include "support/shared_catalogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <readstat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>

namespace {

// Reads the catalog at `path` into `library`, or fails the test with the reader's message.
#define READ_CATALOG(library, path)                                                                          \
    FormatLibrary library;                                                                                   \
    try {                                                                                                    \
        library = read_format_library(path);                                                                 \
    } catch (const ConversionError &error) {                                                                 \
        QFAIL(error.what());                                                                                 \
    }

std::vector<unsigned char> file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<unsigned char>(data.begin(), data.end());
}

QString failure_of(const std::vector<unsigned char> &bytes)
{
    try {
        read_format_library(bytes);
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString shown(const FormatLabel *label)
{
    return label ? QString::fromStdString(label->text) : QStringLiteral("(none)");
}

// One change to a catalog's bytes: `width` bytes at `at`, little-endian (as every catalog at
// hand is).
struct Patch
{
    qint64 at = 0;
    int width = 0;
    quint64 value = 0;
};

void patch_bytes(std::vector<unsigned char> &bytes, const QList<Patch> &patches)
{
    for (const Patch &patch : patches) {
        for (int i = 0; i < patch.width; ++i)
            bytes[static_cast<std::size_t>(patch.at + i)] = static_cast<unsigned char>(patch.value >> (8 * i));
    }
}

// A date (SAS's seconds since 1960) or other double, written as a catalog's index keeps it.
Patch double_patch(qint64 at, double value)
{
    return {at, 8, std::bit_cast<quint64>(value)};
}

// Up to 8 characters written at `at`.
Patch text_patch(qint64 at, std::string_view text)
{
    quint64 value = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        value |= quint64(static_cast<unsigned char>(text[i])) << (8 * i);
    return {at, int(text.size()), value};
}

// Where the block of the member named `name` (8 bytes, padded) starts in `catalog`, when it
// starts in the first link of its chain; 0 when it is not found.
qint64 block_named(const std::vector<unsigned char> &catalog, const char (&name)[9])
{
    const auto found = std::search(catalog.begin(), catalog.end(), name, name + 8);
    return found == catalog.end() || found - catalog.begin() < 8 ? 0 : (found - catalog.begin()) - 8;
}

// Where the catalogs changed in memory below keep what the changes touch. owenjchen's is
// 64-bit: header 8192 bytes, pages of 4096, the index on page 2, $COUNTRY's block on page 4
// at 32 (its link header, then the block: 158 bytes of header, then 38-byte entries).
constexpr qint64 owen_index = 8192 + 4096;
constexpr qint64 owen_country_link = 8192 + 3 * 4096 + 32;
constexpr qint64 owen_country = owen_country_link + 32;
constexpr qint64 owen_country_entry = owen_country + 158;
// Its index records (288 bytes) of $COUNTRY and $EXTRA, each with when the member was created
// at 24 and last written at 32; $EXTRA's block, on page 4 after a link header at 1048.
constexpr qint64 owen_country_record = owen_index + 1296;
constexpr qint64 owen_extra_record = owen_index + 1584;
constexpr qint64 owen_extra = 8192 + 3 * 4096 + 1048 + 32;
// EPA TRI's is 32-bit with alignment: header 1024 bytes, its index on page 2 with a list of
// three free slots (at 1296, 1512 and 1728) that still say 'O'. Its index header keeps the
// first free slot at 0x11e (offset, 2 bytes) and 0x120 (page), where the index ends at 0x134
// (page) and 0x138 (offset), and the count of members at 0x14c; each index record (216
// bytes) its member's page at 4 and offset at 8, or for a free slot the next free slot's.
constexpr qint64 epa_index = 1024 + 4096;
// chris-grace-3's is laid out as EPA TRI's, with no free slot: the records of MEANFMT,
// SHAREDFMT and CARCFMT at 1080, 1296 and 1512 of its index page. kSushi's (SAS 9.1, without
// alignment) likewise, its records of 212 bytes: REVFMT, $DEST and $ROUTES at 1068, 1280, 1492.
constexpr qint64 grace_index = 1024 + 4096;
constexpr qint64 ksushi_index = 1024 + 4096;

// --- Formats of the programs --------------------------------------------------------------

QJsonObject program_formats(const QStringList &programs)
{
    QStringList arguments{QStringLiteral(QUILLMONT_TEST_SUPPORT "/format_programs.py")};
    for (const QString &program : programs)
        arguments << catalogs_dir + u'/' + program;
    QProcess process;
    process.start(QStringLiteral(QUILLMONT_PYTHON), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// An entry as both statements are compared: keys as text, exact.
QString entry_key(const QJsonObject &entry, bool text)
{
    const auto end = [&](const char *name) {
        const QJsonValue value = entry[QLatin1String(name)];
        if (value.isNull())
            return QString();
        return text ? value.toString() : QString::number(value.toDouble(), 'g', 17);
    };
    if (!entry[QStringLiteral("missing")].isNull())
        return QStringLiteral("missing ") + entry[QStringLiteral("missing")].toString() + QStringLiteral(" = ") + entry[QStringLiteral("label")].toString();
    return (entry[QStringLiteral("low")].toBool() ? QStringLiteral("LOW") : end("start")) + QStringLiteral(" - ")
           + (entry[QStringLiteral("high")].toBool() ? QStringLiteral("HIGH") : end("end")) + QStringLiteral(" = ") + entry[QStringLiteral("label")].toString();
}

QString entry_key(const FormatDefinition &format, const FormatEntry &entry)
{
    const QString label = QString::fromStdString(format.labels[entry.label].text);
    if (entry.missing)
        return QStringLiteral("missing ") + QString(QChar::fromLatin1(entry.missing)) + QStringLiteral(" = ") + label;
    const bool text = format.type == FormatType::text;
    const auto end = [&](double number, const std::string &chars) {
        return text ? QString::fromStdString(chars) : QString::number(number, 'g', 17);
    };
    return (entry.low ? QStringLiteral("LOW") : end(entry.start, entry.text_start)) + QStringLiteral(" - ")
           + (entry.high ? QStringLiteral("HIGH") : end(entry.end, entry.text_end)) + QStringLiteral(" = ") + label;
}

// Everything read of a catalog, as text: each format's entries and labels in stored order.
QString described(const FormatLibrary &library)
{
    QString text;
    for (const auto &[name, format] : library.formats) {
        text += QString::fromStdString(name) + u' ' + QString::number(int(format.type)) + u' '
                + QString::number(format.fuzz, 'g', 17) + u'\n';
        for (const FormatEntry &entry : format.entries)
            text += QStringLiteral("  ") + entry_key(format, entry) + u' ' + QString::number(entry.start_excluded)
                    + QString::number(entry.end_excluded) + u' ' + QString::number(entry.fuzzy_start, 'g', 17) + u' '
                    + QString::number(entry.fuzzy_end, 'g', 17) + u'\n';
        for (const FormatLabel &label : format.labels)
            text += QStringLiteral("  label ") + QString::fromStdString(label.text) + u'\n';
        if (format.other)
            text += QStringLiteral("  OTHER ") + QString::number(*format.other) + u'\n';
    }
    return text;
}

// `catalog` (little-endian, its members each in one link) with every integer and date the
// reader takes turned around, as a big-endian host would write it; keys stay, being
// big-endian in every layout.
std::vector<unsigned char> turned_big_endian(std::vector<unsigned char> catalog)
{
    const auto swap = [&](std::size_t at, std::size_t width) {
        std::reverse(catalog.begin() + static_cast<std::ptrdiff_t>(at), catalog.begin() + static_cast<std::ptrdiff_t>(at + width));
    };
    const auto uint_at = [&](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | catalog[at + width - 1 - i];
        return value;
    };
    const bool wide = catalog[32] == 0x33;
    const std::size_t pad = catalog[35] == 0x33 ? 4 : 0, word = wide ? 8 : 4;
    const std::size_t header = uint_at(196 + pad, 4), page = uint_at(200 + pad, 4);
    catalog[37] = 0;
    swap(196 + pad, 4);
    swap(200 + pad, 4);
    swap(204 + pad, word);
    const std::size_t index = header + page;
    // The 32-bit layouts' free slots (on the first index page, here), which point to the next
    // free slot rather than to a member.
    std::set<std::size_t> free;
    if (!wide) {
        for (std::size_t free_page = uint_at(index + 0x120, 4), offset = uint_at(index + 0x11e, 2); free_page != 0;) {
            const std::size_t record = index + offset;
            free.insert(record);
            free_page = uint_at(record + 4, 4);
            offset = uint_at(record + 8, 4);
        }
    }
    for (const std::size_t at : wide ? std::vector<std::size_t>{0x130, 0x158, 0x160, 0x188} : std::vector<std::size_t>{0x120, 0x134, 0x138, 0x14c})
        swap(index + at, word == 8 ? 8 : 4);
    if (!wide)
        swap(index + 0x11e, 2);
    const std::size_t record_size = wide ? 288 : 212 + pad;
    for (std::size_t record = index + (wide ? 1008 : 856 + 2 * pad);
         std::memcmp(&catalog[record], "XLSR", 4) == 0; record += record_size) {
        const std::size_t member = header + (uint_at(record + (wide ? 8 : 4), word) - 1) * page
                                   + uint_at(record + (wide ? 16 : 8), word);
        const bool is_member = catalog[record + 50 + pad + (wide ? 24 : 0)] == 'O' && !free.count(record);
        swap(record + (wide ? 8 : 4), word);
        swap(record + (wide ? 16 : 8), word);
        swap(record + (wide ? 32 : 20), 8);
        if (!is_member)
            continue;
        // The link header, then the block: type, counts, fuzz, OTHER, entries, labels.
        swap(member, 4);
        swap(member + (wide ? 8 : 4), 2);
        swap(member + (wide ? 10 : 6), 2);
        const std::size_t block = member + (wide ? 32 : 16);
        const std::size_t entries = uint_at(block + (wide ? 46 : 38 + pad), word);
        const std::size_t labels = uint_at(block + (wide ? 54 : 42 + pad), word);
        swap(block + 26 + pad, 2);
        swap(block + (wide ? 46 : 38 + pad), word);
        swap(block + (wide ? 54 : 42 + pad), word);
        swap(block + (wide ? 62 : 46 + 2 * pad), 8);
        swap(block + (wide ? 78 : 62 + 2 * pad), 2);
        const bool long_name = catalog[block + 2] & (wide ? 0x20 : 0x80);
        std::size_t at = block + (wide ? 158 : 106 + 5 * pad) + (long_name ? 32 : 0);
        for (std::size_t i = 0; i < entries + labels; ++i) {
            const std::size_t size = uint_at(at + 2, 2) + 6;
            const bool label = i >= entries;
            swap(at, 2);
            swap(at + 2, 2);
            if (label || catalog[at + 6] == 0x03)
                swap(at + 8, 2);
            if (!label)
                swap(at + 10 + pad, 4);
            at += size;
        }
    }
    return catalog;
}

// EPA TRI's catalog with `count` more free slots, on index pages added after its last page
// (each a copy of its first index page's 16-byte header, then records from 16, as later
// index pages are): the list of free slots runs through them first, then through the three
// slots it had. Its last page's index ends after its last record.
std::vector<unsigned char> with_free_index_pages(std::vector<unsigned char> catalog, std::size_t count)
{
    constexpr std::size_t header = 1024, page = 4096, record_size = 216, page_count_at = 208;
    constexpr std::size_t per_page = (page - 16) / record_size;
    const auto uint_at = [&](std::size_t at) {
        return std::uint64_t(catalog[at]) | std::uint64_t(catalog[at + 1]) << 8 | std::uint64_t(catalog[at + 2]) << 16
               | std::uint64_t(catalog[at + 3]) << 24;
    };
    const auto put = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        for (std::size_t i = 0; i < width; ++i)
            catalog[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    const std::size_t index = header + page;
    const std::uint64_t pages = uint_at(page_count_at);
    const std::uint64_t old_free_page = uint_at(index + 0x120), old_free_offset = uint_at(index + 0x11e) & 0xFFFF;
    const std::vector<unsigned char> slot(catalog.begin() + static_cast<std::ptrdiff_t>(index + old_free_offset),
                                          catalog.begin() + static_cast<std::ptrdiff_t>(index + old_free_offset + record_size));
    const std::size_t added = (count + per_page - 1) / per_page;
    catalog.resize(header + (pages + added) * page, 0);
    const auto place = [&](std::size_t i) { return std::pair<std::uint64_t, std::uint64_t>(pages + 1 + i / per_page, 16 + (i % per_page) * record_size); };
    for (std::size_t i = 0; i < count; ++i) {
        const auto [slot_page, slot_offset] = place(i);
        const std::size_t at = header + (slot_page - 1) * page + slot_offset;
        if (slot_offset == 16)
            std::copy(catalog.begin() + static_cast<std::ptrdiff_t>(index), catalog.begin() + static_cast<std::ptrdiff_t>(index + 16),
                      catalog.begin() + static_cast<std::ptrdiff_t>(at - 16));
        std::copy(slot.begin(), slot.end(), catalog.begin() + static_cast<std::ptrdiff_t>(at));
        const auto [next_page, next_offset] = i + 1 < count ? place(i + 1) : std::pair(old_free_page, old_free_offset);
        put(at + 4, 4, next_page);
        put(at + 8, 4, next_offset);
    }
    put(page_count_at, 4, pages + added);
    put(index + 0x120, 4, place(0).first);
    put(index + 0x11e, 2, place(0).second);
    put(index + 0x134, 4, place(count - 1).first);
    put(index + 0x138, 4, place(count - 1).second + record_size);
    return catalog;
}

// --- ReadStat's reading -------------------------------------------------------------------

struct ReadStatLabel
{
    std::string format;
    bool text = false;
    double number = 0;
    char missing = 0; // '.' for the ordinary missing value
    std::string chars;
    std::string label;
};

struct ReadStatReading
{
    std::vector<ReadStatLabel> labels;
    readstat_error_t result = READSTAT_OK;
};

int on_readstat_label(const char *format, readstat_value_t value, const char *label, void *ctx)
{
    ReadStatLabel read;
    read.format = format;
    read.label = label;
    if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
        read.text = true;
        read.chars = readstat_string_value(value);
        while (!read.chars.empty() && read.chars.back() == ' ')
            read.chars.pop_back();
    } else if (readstat_value_is_tagged_missing(value)) {
        read.missing = readstat_value_tag(value);
    } else if (readstat_value_is_system_missing(value)) {
        read.missing = '.';
    } else {
        read.number = readstat_double_value(value);
    }
    static_cast<ReadStatReading *>(ctx)->labels.push_back(read);
    return READSTAT_HANDLER_OK;
}

ReadStatReading readstat_reading(const QString &path)
{
    ReadStatReading reading;
    std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)> parser(readstat_parser_init(),
                                                                                &readstat_parser_free);
    readstat_set_value_label_handler(parser.get(), on_readstat_label);
    reading.result = readstat_parse_sas7bcat(parser.get(), QFile::encodeName(path).constData(), &reading);
    return reading;
}

// The number ReadStat reports for a negative key: SAS inverts every bit of one, ReadStat
// undoes only the sign.
double readstat_negative(double number)
{
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(number) ^ 0x7FFF'FFFF'FFFF'FFFF);
}

// The kind of difference one value ReadStat reports shows, or "" when it is our reading's too.
QString difference_of(const ReadStatLabel &read, const FormatLibrary &library, const FormatDefinition *&format)
{
    QString kind;
    format = library.find(read.format);
    if (!format) {
        // ReadStat takes 8 characters of a 64-bit catalog's long name.
        for (const auto &[name, candidate] : library.formats) {
            if (name.starts_with(read.format) && name.size() > 8)
                format = &candidate;
        }
        if (!format)
            return read.format.starts_with('@') ? QStringLiteral("informat reported as a format")
                                                : QStringLiteral("unexplained: a format we do not read");
        kind = QStringLiteral("long name cut to 8 characters");
    }
    const auto same_label = [&](const FormatEntry &entry) { return format->labels[entry.label].text == read.label; };
    for (const FormatEntry &entry : format->entries) {
        if (!same_label(entry))
            continue;
        if (read.missing) {
            if (entry.missing == read.missing)
                return kind;
            continue;
        }
        if (read.text) {
            if (entry.text_start == read.chars && entry.text_end == read.chars)
                return kind;
            if (entry.text_end == read.chars)
                return QStringLiteral("range reported by its end");
            if (entry.text_start == entry.text_end && entry.text_start.ends_with(read.chars))
                return QStringLiteral("variable-length key cut to the entry's last 16 bytes");
            continue;
        }
        const bool single = entry.start == entry.end && !entry.low && !entry.high;
        if (entry.missing)
            continue;
        if (single && entry.start == read.number)
            return kind;
        if (single && readstat_negative(read.number) == entry.start)
            return QStringLiteral("negative key misread");
        if (!single && (entry.start == read.number || (entry.low && read.number == -entry.start)))
            return QStringLiteral("range reported by its start");
        if (!single && (entry.end == read.number || (entry.high && read.number == -entry.end)))
            return QStringLiteral("range reported by its end");
        if (!single && (readstat_negative(read.number) == entry.start || readstat_negative(read.number) == entry.end))
            return QStringLiteral("negative range end misread");
    }
    // A label that none of the first entries (as many as there are labels) points to.
    if (format->other && format->labels[*format->other].text == read.label)
        return QStringLiteral("OTHER's label paired with the first entry");
    // ReadStat takes text without a declared character set for Windows-1252.
    if (QString::fromUtf8(read.label).toLatin1().toStdString() != read.label
        && QString::fromUtf8(QString::fromUtf8(read.label).toLatin1()).toStdString() != read.label) {
        ReadStatLabel as_stored = read;
        as_stored.label = QString::fromUtf8(read.label).toLatin1().toStdString();
        const QString kind_as_stored = difference_of(as_stored, library, format);
        if (!kind_as_stored.startsWith(QStringLiteral("unexplained")))
            return QStringLiteral("UTF-8 label taken for Windows-1252");
    }
    const FormatEntry &first = format->entries.front();
    if (read.text ? read.chars == first.text_start : read.number == first.start || readstat_negative(read.number) == first.start)
        return QStringLiteral("a value list's label paired with the first entry");
    if (read.text && std::any_of(format->entries.begin(), format->entries.end(), same_label))
        return QStringLiteral("text key read from the wrong bytes");
    return QStringLiteral("unexplained: ") + QString::fromStdString(read.format + " " + read.chars + " " + read.label)
           + u' ' + QString::number(read.number, 'g', 17);
}

// A plain scan of `format`'s entries in stored order, the reference the lookup's binary
// search must agree with.
const FormatLabel *scanned(const FormatDefinition &format, double value)
{
    for (bool fuzzy : {false, true}) {
        for (const FormatEntry &entry : format.entries) {
            if (entry.missing)
                continue;
            const double start = fuzzy && !entry.start_excluded ? entry.fuzzy_start : entry.start;
            const double end = fuzzy && !entry.end_excluded ? entry.fuzzy_end : entry.end;
            const bool after = entry.low || value > start || (value == start && !entry.start_excluded);
            const bool before = entry.high || value < end || (value == end && !entry.end_excluded);
            if (after && before)
                return &format.labels[entry.label];
        }
    }
    return format.other ? &format.labels[*format.other] : nullptr;
}

const FormatLabel *scanned(const FormatDefinition &format, std::string_view value)
{
    for (const FormatEntry &entry : format.entries) {
        const int from_start = entry.low ? 1 : compare_padded(value, entry.text_start);
        const int from_end = entry.high ? -1 : compare_padded(value, entry.text_end);
        if ((from_start > 0 || (from_start == 0 && !entry.start_excluded))
            && (from_end < 0 || (from_end == 0 && !entry.end_excluded)))
            return &format.labels[entry.label];
    }
    return format.other ? &format.labels[*format.other] : nullptr;
}

using format_entries::range;
using format_entries::text_range;

FormatDefinition format_of(FormatType type, std::vector<FormatEntry> entries, std::vector<std::string> labels)
{
    FormatDefinition format;
    format.type = type;
    format.entries = std::move(entries);
    for (std::string &text : labels)
        {
        FormatLabel label;
        label.text = std::move(text);
        format.labels.push_back(std::move(label));
    }
    return format;
}

} // namespace

Q_DECLARE_METATYPE(Patch)

class TestCatalogReader : public QObject
{
    Q_OBJECT

private slots:
    void reads_every_catalog_data();
    void reads_every_catalog();
    void agrees_with_programs_data();
    void agrees_with_programs();
    void differs_from_readstat_as_explained_data();
    void differs_from_readstat_as_explained();
    void lookup_agrees_with_a_scan();
    void refuses_what_does_not_add_up_data();
    void refuses_what_does_not_add_up();
    void reads_what_adds_up_data();
    void reads_what_adds_up();
    void reads_long_free_lists_data();
    void reads_long_free_lists();
    void takes_the_version_written_last_data();
    void takes_the_version_written_last();
    void reads_labels_naming_formats_data();
    void reads_labels_naming_formats();
    void widens_ranges_by_the_fuzz_data();
    void widens_ranges_by_the_fuzz();
    void reads_missing_keys_data();
    void reads_missing_keys();
    void both_ends_excluded();
    void reads_labels_of_every_kind();
    void skips_pictures_of_layouts_not_known();
    void decodes_in_the_character_set_named();
    void survives_damage();
    void reads_big_endian_data();
    void reads_big_endian();
    void applies_as_sas_data();
    void applies_as_sas();
    void applies_text_as_sas();
    void first_label_of_a_missing_value_wins_data();
    void first_label_of_a_missing_value_wins();
};

void TestCatalogReader::reads_every_catalog_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("formats");
    QTest::addColumn<QStringList>("skipped");
    // One format whose counts are known apart from the catalog (its program, SOURCES.md), or "".
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("labels");
    QTest::addColumn<bool>("other");

    const QStringList none;
    QTest::newRow("h198") << "Bearville101+richard.klein-csuglobal.edu/h198.sas7bcat" << 16 << none << "FSAFRD" << 7 << 7 << false;
    QTest::newRow("pyreadstat") << "Roche+pyreadstat/test_data/missing_data/missing_formats.sas7bcat" << 1 << none << "A" << 1 << 1 << false;
    QTest::newRow("UWJiangShao") << "UWJiangShao+survey_processing_HOBI_APR24/formats.sas7bcat" << 19 << none << "_1TO1_LONG" << 2 << 3 << true;
    QTest::newRow("IPEDS") << "blumjUNCW+IPEDS/formats.sas7bcat" << 205 << none << "" << 0 << 0 << false;
    QTest::newRow("carlosjesuscaro") << "carlosjesuscaro+masters_sascont/formats.sas7bcat" << 2 << none << "$EXTRA" << 1 << 2 << true;
    QTest::newRow("EPA TRI") << "chris-grace-3+ST445Final/EPA TRI/FormatCatalogs/formats.sas7bcat" << 1 << none << "" << 0 << 0 << false;
    QTest::newRow("chris-grace-3") << "chris-grace-3+ST445Final/formats.sas7bcat" << 3 << none << "CARCFMT" << 5 << 5 << false;
    QTest::newRow("decathinator") << "decathinator+DATA-550-SP24-ZHUANG/datasets/formats.sas7bcat" << 622 << none << "" << 0 << 0 << false;
    QTest::newRow("jacciz") << "jacciz+haven_label/format17.sas7bcat" << 134 << none << "" << 0 << 0 << false;
    QTest::newRow("joecmama") << "joecmama+SAS_0a/Data/formats.sas7bcat" << 6 << none << "$YESNO" << 5 << 3 << false;
    QTest::newRow("kSushi") << "kSushi+Base-SAS/formats.sas7bcat" << 3 << none << "$DEST" << 52 << 2 << false;
    // 87 members: 85 formats, an earlier version of $STYPEFMT still in the index, an informat.
    QTest::newRow("mariosegal") << "mariosegal+SAS/formats.sas7bcat" << 85
                                << QStringList{"$STYPEFMT (a version written earlier)", "@$TRANFMT (an informat)"}
                                << "$STYPEFMT" << 30 << 30 << false;
    QTest::newRow("melindahiggins2000") << "melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat" << 28 << none << "F1A" << 4 << 4 << false;
    QTest::newRow("owenjchen") << "owenjchen+sas_code/formats.sas7bcat" << 2 << none << "$EXTRA" << 1 << 2 << true;
    QTest::newRow("sajagmathur") << "sajagmathur+SAS-Base/formats.sas7bcat" << 2 << none << "$GENDERVAL" << 2 << 2 << false;
    QTest::newRow("windcloak") << "windcloak+TX_TrafficAccidents/formats.sas7bcat" << 12 << none << "$POP" << 9 << 9 << false;
}

void TestCatalogReader::reads_every_catalog()
{
    QFETCH(QString, catalog);
    QFETCH(int, formats);
    QFETCH(QStringList, skipped);
    QFETCH(QString, format);
    QFETCH(int, entries);
    QFETCH(int, labels);
    QFETCH(bool, other);
    REQUIRE_CATALOGS();

    READ_CATALOG(library, catalogs_dir + u'/' + catalog);
    QCOMPARE(int(library.formats.size()), formats);
    QStringList skipped_read;
    for (const std::string &name : library.skipped)
        skipped_read << QString::fromStdString(name);
    QCOMPARE(skipped_read, skipped);
    QVERIFY(library.not_applied.empty()); // every format of these catalogs is applied
    for (const auto &[name, definition] : library.formats) {
        QCOMPARE(definition.name, name);
        QCOMPARE(definition.type == FormatType::text, name.starts_with('$'));
        QVERIFY(!definition.entries.empty() || definition.other);
    }
    if (!format.isEmpty()) {
        const FormatDefinition *definition = library.find(format.toStdString());
        QVERIFY(definition);
        QCOMPARE(int(definition->entries.size()), entries);
        QCOMPARE(int(definition->labels.size()), labels);
        QCOMPARE(definition->other.has_value(), other);
    }
}

void TestCatalogReader::agrees_with_programs_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QStringList>("programs");
    // Keys a later version of the program adds, left out of the comparison.
    QTest::addColumn<QList<double>>("added");
    // Formats the program defines as the catalog holds them (a program may be an earlier or
    // later version, or define formats of other catalogs).
    QTest::addColumn<int>("agreeing");

    QTest::newRow("windcloak") << "windcloak+TX_TrafficAccidents/formats.sas7bcat" << QStringList{"windcloak+TX_TrafficAccidents/HW6formats.sas"} << QList<double>{} << 12;
    QTest::newRow("chris-grace-3") << "chris-grace-3+ST445Final/formats.sas7bcat" << QStringList{"chris-grace-3+ST445Final/FP02GraceC.sas"} << QList<double>{} << 2;
    QTest::newRow("h198") << "Bearville101+richard.klein-csuglobal.edu/h198.sas7bcat" << QStringList{"Bearville101+richard.klein-csuglobal.edu/hhs code.txt"} << QList<double>{} << 16;
    QTest::newRow("pyreadstat") << "Roche+pyreadstat/test_data/missing_data/missing_formats.sas7bcat" << QStringList{"Roche+pyreadstat/test_data/missing_data/missing_test.sas"} << QList<double>{} << 1;
    QTest::newRow("melindahiggins2000") << "melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat" << QStringList{"melindahiggins2000+N736Fall2017_HELPdataset/helpformats01.sas"} << QList<double>{} << 28;
    QTest::newRow("mariosegal") << "mariosegal+SAS/formats.sas7bcat" << QStringList{"mariosegal+SAS/Analysis Macro New.sas"} << QList<double>{} << 9;
    QTest::newRow("joecmama") << "joecmama+SAS_0a/Data/formats.sas7bcat" << QStringList{"joecmama+SAS_0a/Data/Programs used in book.sas"} << QList<double>{} << 2;
    QTest::newRow("sajagmathur") << "sajagmathur+SAS-Base/formats.sas7bcat" << QStringList{"sajagmathur+SAS-Base/Saving and using formats permanently.sas", "sajagmathur+SAS-Base/2.UserDefinedFormats.sas"} << QList<double>{} << 2;
    QTest::newRow("owenjchen") << "owenjchen+sas_code/formats.sas7bcat" << QStringList{"owenjchen+sas_code/pf05d07.sas", "owenjchen+sas_code/pf05s03.sas"} << QList<double>{} << 0;
    // $COUNTRY comes of a data set (CNTLIN=); the program's VALUE statement makes $EXTRA.
    QTest::newRow("carlosjesuscaro") << "carlosjesuscaro+masters_sascont/formats.sas7bcat" << QStringList{"carlosjesuscaro+masters_sascont/p210d01.sas"} << QList<double>{} << 1;
    QTest::newRow("UWJiangShao") << "UWJiangShao+survey_processing_HOBI_APR24/formats.sas7bcat" << QStringList{"UWJiangShao+survey_processing_HOBI_APR24/P03b_weights_recoded.sas"} << QList<double>{-9, -8} << 17;
}

void TestCatalogReader::agrees_with_programs()
{
    QFETCH(QString, catalog);
    QFETCH(QStringList, programs);
    QFETCH(QList<double>, added);
    QFETCH(int, agreeing);
    REQUIRE_CATALOGS();

    READ_CATALOG(library, catalogs_dir + u'/' + catalog);
    const QJsonObject defined = program_formats(programs);
    QVERIFY2(!defined.isEmpty(), "the programs' formats could not be read");
    int compared = 0, probes = 0;
    QStringList differing, wrong;
    for (auto it = defined.begin(); it != defined.end(); ++it) {
        const FormatDefinition *format = library.find(it.key().toStdString());
        if (!format)
            continue;
        const QJsonObject program = it.value().toObject();
        const bool text = program[QStringLiteral("type")] == QStringLiteral("C");
        // The same entries, labels and OTHER: the program is this catalog's version.
        QStringList in_program, in_catalog;
        QJsonArray entries;
        for (const QJsonValue entry : program[QStringLiteral("entries")].toArray()) {
            if (!text && added.contains(entry[QStringLiteral("start")].toDouble(NAN)))
                continue;
            entries.append(entry);
            in_program << entry_key(entry.toObject(), text);
        }
        for (const FormatEntry &entry : format->entries)
            in_catalog << entry_key(*format, entry);
        in_program.sort();
        in_catalog.sort();
        const QString other = format->other ? QString::fromStdString(format->labels[*format->other].text) : QString();
        if (in_program != in_catalog || other != program[QStringLiteral("other")].toString()) {
            differing << it.key();
            continue;
        }
        ++compared;
        // Each end the program excludes is excluded in the catalog; where the catalog excludes
        // one more, another entry holds that very value (SAS parts overlapping ranges so).
        const FormatLookup lookup(*format);
        for (const QJsonValue value : entries) {
            const QJsonObject entry = value.toObject();
            const QString key = entry_key(entry, text);
            const auto stored = std::find_if(format->entries.begin(), format->entries.end(),
                                             [&](const FormatEntry &e) { return entry_key(*format, e) == key; });
            QVERIFY(stored != format->entries.end());
            if (entry[QStringLiteral("sexcl")].toBool() && !stored->start_excluded)
                wrong << it.key() + QStringLiteral(": start of ") + key + QStringLiteral(" not excluded");
            if (entry[QStringLiteral("eexcl")].toBool() && !stored->end_excluded)
                wrong << it.key() + QStringLiteral(": end of ") + key + QStringLiteral(" not excluded");
        }
        for (const QJsonValue value : program[QStringLiteral("probes")].toArray()) {
            const QJsonArray probe = value.toArray();
            const QJsonValue input = probe[0];
            if (!text && added.contains(input.toDouble(NAN)))
                continue;
            const QString expected = probe[1].isNull() ? QStringLiteral("(none)") : probe[1].toString();
            QString got;
            if (input.isObject()) {
                const QString tag = input.toObject()[QStringLiteral("missing")].toString();
                got = text ? QStringLiteral("(a missing number given to a text format)")
                           : shown(lookup.missing(tag.front().toLatin1()));
                if (text)
                    continue;
            } else if (text) {
                got = shown(lookup.text(input.toString().toStdString()));
            } else {
                got = shown(lookup.number(input.toDouble()));
            }
            ++probes;
            if (got != expected)
                wrong << it.key() + QStringLiteral(" ") + QString::fromUtf8(QJsonDocument(QJsonArray{input}).toJson(QJsonDocument::Compact).trimmed())
                             + QStringLiteral(": ") + got + QStringLiteral(", SAS shows ") + expected;
        }
    }
    qInfo("%s: %d formats of the programs agree with the catalog (%d probes); differing: %s", qPrintable(catalog),
          compared, probes, qPrintable(differing.join(u' ')));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(compared, agreeing);
}

// Every catalog at hand, with the kinds of difference from ReadStat's reading that
// tests/readstat_differences.tsv lists for it (its rows for catalogs/...), each with its evidence.
void TestCatalogReader::differs_from_readstat_as_explained_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QStringList>("kinds");
    std::map<QString, QStringList> listed;
    QFile table(QStringLiteral(QUILLMONT_TEST_SOURCE "/readstat_differences.tsv"));
    QVERIFY2(table.open(QIODevice::ReadOnly | QIODevice::Text), "tests/readstat_differences.tsv is missing");
    while (!table.atEnd()) {
        const QStringList fields = QString::fromUtf8(table.readLine()).chopped(1).split(u'\t');
        if (fields.size() == 3 && fields[0].startsWith(QStringLiteral("catalogs/")))
            listed[fields[0].mid(9)] << fields[2];
    }
    QStringList catalogs;
    for (QDirIterator it(catalogs_dir, {QStringLiteral("*.sas7bcat")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        catalogs << QDir(catalogs_dir).relativeFilePath(it.next());
    catalogs.sort();
    for (const auto &[catalog, kinds] : listed)
        QVERIFY2(catalogs.contains(catalog) || catalogs.isEmpty(), qPrintable(catalog + " is listed but not at hand"));
    if (catalogs.isEmpty())
        QTest::newRow("no catalogs") << QString() << QStringList{}; // skips, or fails where all must run
    for (const QString &catalog : catalogs) {
        QStringList kinds = listed[catalog];
        kinds.sort();
        QTest::newRow(qPrintable(catalog)) << catalog << kinds;
    }
}

void TestCatalogReader::differs_from_readstat_as_explained()
{
    QFETCH(QString, catalog);
    QFETCH(QStringList, kinds);
    REQUIRE_CATALOGS();

    const QString path = catalogs_dir + u'/' + catalog;
    READ_CATALOG(library, path);
    const ReadStatReading reading = readstat_reading(path);
    std::set<QString> found;
    if (reading.result != READSTAT_OK)
        found.insert(QStringLiteral("refused: ") + QString::fromUtf8(readstat_error_message(reading.result)));
    std::map<const FormatDefinition *, std::set<std::string>> reported; // labels ReadStat gave each format
    for (const ReadStatLabel &read : reading.labels) {
        const FormatDefinition *format = nullptr;
        const QString kind = difference_of(read, library, format);
        if (!kind.isEmpty())
            found.insert(kind);
        if (format)
            reported[format].insert(read.label);
    }
    for (const auto &[name, format] : library.formats) {
        const auto labels = reported.find(&format);
        if (labels == reported.end()) {
            found.insert(QStringLiteral("format not reported"));
            continue;
        }
        std::set<std::uint32_t> used;
        for (const FormatEntry &entry : format.entries)
            used.insert(entry.label);
        if (format.entries.size() > labels->second.size() && format.entries.size() > used.size())
            found.insert(QStringLiteral("value list cut to as many values as labels"));
    }
    QStringList kinds_found(found.begin(), found.end());
    qInfo("%s: %s", qPrintable(catalog), qPrintable(kinds_found.join(QStringLiteral("; "))));
    QCOMPARE(kinds_found, kinds);
}

void TestCatalogReader::lookup_agrees_with_a_scan()
{
    REQUIRE_CATALOGS();
    QDir dir(catalogs_dir);
    std::size_t checked = 0;
    for (const QString &catalog : dir.entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QStringList paths;
        for (QDirIterator it(dir.filePath(catalog), {QStringLiteral("*.sas7bcat")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            paths << it.next();
        for (const QString &path : paths) {
            READ_CATALOG(library, path);
            for (const auto &[name, format] : library.formats) {
                const FormatLookup lookup(format);
                for (const FormatEntry &entry : format.entries) {
                    if (format.type == FormatType::text) {
                        for (const std::string &value : {entry.text_start, entry.text_end, entry.text_start + "0",
                                                         entry.text_end + " ", entry.text_end + "~"}) {
                            QCOMPARE(shown(lookup.text(value)), shown(scanned(format, value)));
                            ++checked;
                        }
                        continue;
                    }
                    if (entry.missing)
                        continue;
                    for (const double value : {entry.start, entry.end, (entry.start + entry.end) / 2, entry.start - 5e-13,
                                               entry.end + 5e-13, std::nextafter(entry.start, -HUGE_VAL),
                                               std::nextafter(entry.end, HUGE_VAL), entry.end + 0.5}) {
                        if (!std::isfinite(value))
                            continue;
                        QCOMPARE(shown(lookup.number(value)), shown(scanned(format, value)));
                        ++checked;
                    }
                }
            }
        }
    }
    qInfo("%zu values looked up", checked);
    QVERIFY(checked > 10000);
}

void TestCatalogReader::refuses_what_does_not_add_up_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QList<Patch>>("patches");
    QTest::addColumn<QString>("message");

    const QString owen = QStringLiteral("owenjchen+sas_code/formats.sas7bcat");
    const QString epa = QStringLiteral("chris-grace-3+ST445Final/EPA TRI/FormatCatalogs/formats.sas7bcat");
    const QString grace = QStringLiteral("chris-grace-3+ST445Final/formats.sas7bcat");
    QTest::newRow("not a catalog") << owen << QList<Patch>{{15, 1, 0x60}} << "it is not a SAS format catalog";
    QTest::newRow("more pages than the file") << owen << QList<Patch>{{208, 8, 5}} << "it is cut short: its header gives 5 pages of 4096 bytes, the file holds 4";
    QTest::newRow("index pointing outside the file") << owen << QList<Patch>{{owen_index + 1296 + 8, 8, 99}}
                                                     << "its index points to page 99, outside its 4 pages";
    QTest::newRow("index ending outside the file") << owen << QList<Patch>{{owen_index + 0x158, 8, 9}}
                                                   << "its index header says the index ends at page 9, offset 1872, outside the catalog's 4 pages";
    QTest::newRow("fewer members than the header says") << owen << QList<Patch>{{owen_index + 0x188, 8, 3}}
                                                        << "its index lists 2 members where its header says 3";
    QTest::newRow("index pointing past every page") << owen << QList<Patch>{{owen_index + 1296 + 16, 8, 0xFFFF'FFFF'FFFF'FFF0}}
                                                    << "a member's chain of links points to page 4, offset 18446744073709551600, outside the catalog's pages";
    QTest::newRow("chain that loops") << owen << QList<Patch>{{owen_country_link, 4, 4}, {owen_country_link + 8, 2, 32}}
                                      << "a member's chain of links loops at page 4, offset 32";
    QTest::newRow("link past its page") << owen << QList<Patch>{{owen_country_link + 10, 2, 5000}}
                                        << "a link of a member's chain at page 4, offset 32 runs past its page";
    QTest::newRow("label index past the labels") << owen << QList<Patch>{{owen_country_entry + 14, 4, 99}}
                                                 << "format $COUNTRY: an entry's label index 99 is past its 7 labels";
    QTest::newRow("OTHER past the labels") << owen << QList<Patch>{{owen_country + 78, 2, 9}}
                                           << "format $COUNTRY: its OTHER label index 8 is past its 7 labels";
    QTest::newRow("OTHER one past the labels") << owen << QList<Patch>{{owen_country + 78, 2, 8}}
                                               << "format $COUNTRY: its OTHER label index 7 is past its 7 labels";
    // A page begins with its header (32 bytes in the 64-bit layout, 16 in the 32-bit ones),
    // where no link can start.
    QTest::newRow("index pointing into a page header") << owen << QList<Patch>{{owen_country_record + 16, 8, 8}}
                                                       << "a member's chain of links points to page 4, offset 8, outside the catalog's pages";
    QTest::newRow("link pointing into a page header") << owen << QList<Patch>{{owen_country_link, 4, 4}, {owen_country_link + 8, 2, 16}}
                                                      << "a member's chain of links points to page 4, offset 16, outside the catalog's pages";
    QTest::newRow("index pointing into a page header, 32-bit") << grace << QList<Patch>{{grace_index + 1296 + 8, 4, 12}}
                                                               << "a member's chain of links points to page 4, offset 12, outside the catalog's pages";
    QTest::newRow("entry flags not known") << owen << QList<Patch>{{owen_country_entry + 7, 1, 0x40}}
                                           << "format $COUNTRY: an entry has flags not known (64)";
    QTest::newRow("numeric key in a text format") << owen << QList<Patch>{{owen_country_entry + 6, 1, 1}}
                                                  << "format $COUNTRY: an entry is of a kind not known (1, 16 bytes)";
    QTest::newRow("entry past its block") << owen << QList<Patch>{{owen_country_entry + 2, 2, 0x7fff}}
                                          << "format $COUNTRY: an entry runs past its block";
    QTest::newRow("free list that loops") << epa << QList<Patch>{{epa_index + 1728 + 4, 4, 2}, {epa_index + 1728 + 8, 4, 1296}}
                                          << "its list of free index slots loops at page 2, offset 1296";
    QTest::newRow("free list leaving the index") << epa << QList<Patch>{{epa_index + 0x11e, 2, 1300}}
                                                 << "its list of free index slots leads to page 2, offset 1300, where the index has no record";
    // Without its free list, the slots it frees are members again, one pointing nowhere.
    QTest::newRow("free slots taken for members") << epa << QList<Patch>{{epa_index + 0x120, 4, 0}}
                                                  << "its index points to page 0, outside its 25 pages";
}

void TestCatalogReader::refuses_what_does_not_add_up()
{
    QFETCH(QString, catalog);
    QFETCH(QList<Patch>, patches);
    QFETCH(QString, message);
    REQUIRE_CATALOGS();

    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + u'/' + catalog);
    QVERIFY(!bytes.empty());
    QCOMPARE(failure_of(bytes), QString()); // as it is, it reads
    patch_bytes(bytes, patches);
    QCOMPARE(failure_of(bytes), message);
}

void TestCatalogReader::reads_what_adds_up_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QList<Patch>>("patches");
    // Changes that leave what the catalog holds as it was: each reads as the catalog does.
    // An index may fill its last page to the page's very end.
    QTest::newRow("index ending at its page's end") << "owenjchen+sas_code/formats.sas7bcat"
                                                    << QList<Patch>{{owen_index + 0x160, 8, 4096}};
    QTest::newRow("index ending at its page's end, 32-bit") << "chris-grace-3+ST445Final/formats.sas7bcat"
                                                            << QList<Patch>{{grace_index + 0x138, 4, 4096}};
    QTest::newRow("index ending at its page's end, free slots")
        << "chris-grace-3+ST445Final/EPA TRI/FormatCatalogs/formats.sas7bcat" << QList<Patch>{{epa_index + 0x138, 4, 4096}};
}

void TestCatalogReader::reads_what_adds_up()
{
    QFETCH(QString, catalog);
    QFETCH(QList<Patch>, patches);
    REQUIRE_CATALOGS();

    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + u'/' + catalog);
    QVERIFY(!bytes.empty());
    READ_CATALOG(as_stored, bytes);
    patch_bytes(bytes, patches);
    READ_CATALOG(patched, bytes);
    QVERIFY(!as_stored.formats.empty());
    QCOMPARE(described(patched), described(as_stored));
}

void TestCatalogReader::reads_long_free_lists_data()
{
    QTest::addColumn<QList<Patch>>("patches");
    QTest::addColumn<QString>("message"); // the refusal, or "" where it reads as EPA TRI's catalog

    // 20,000 free slots on 1,112 index pages after EPA TRI's 25: slot i on page 26 + i / 18,
    // at 16 + 216 * (i % 18), its next slot's page at 4 and offset at 8.
    const auto page_of = [](int slot) { return quint64(26 + slot / 18); };
    const auto offset_of = [](int slot) { return quint64(16 + 216 * (slot % 18)); };
    const auto at = [&](int slot) { return qint64(1024 + (page_of(slot) - 1) * 4096 + offset_of(slot)); };
    QTest::newRow("as made") << QList<Patch>{} << "";
    QTest::newRow("looping far down the list") << QList<Patch>{{at(19999) + 4, 4, page_of(7)}, {at(19999) + 8, 4, offset_of(7)}}
                                               << "its list of free index slots loops at page 26, offset 1528";
    QTest::newRow("leading into a record") << QList<Patch>{{at(100) + 8, 4, offset_of(101) + 8}}
                                           << "its list of free index slots leads to page 31, offset 2400, where the index has no record";
    // The index said to end on page 1000: the slots after it are none of the index's.
    QTest::newRow("leading past the index's end") << QList<Patch>{{epa_index + 0x134, 4, 1000}, {epa_index + 0x138, 4, 4096}}
                                                  << "its list of free index slots leads to page 1001, offset 16, where the index has no record";
}

void TestCatalogReader::reads_long_free_lists()
{
    QFETCH(QList<Patch>, patches);
    QFETCH(QString, message);
    REQUIRE_CATALOGS();

    const std::vector<unsigned char> as_stored = file_bytes(catalogs_dir + QStringLiteral("/chris-grace-3+ST445Final/EPA TRI/FormatCatalogs/formats.sas7bcat"));
    QVERIFY(!as_stored.empty());
    std::vector<unsigned char> bytes = with_free_index_pages(as_stored, 20000);
    QCOMPARE(bytes.size(), as_stored.size() + 1112 * 4096);
    patch_bytes(bytes, patches);
    QCOMPARE(failure_of(bytes), message);
    if (!message.isEmpty())
        return;
    READ_CATALOG(original, as_stored);
    READ_CATALOG(with_free_slots, bytes);
    QCOMPARE(described(with_free_slots), described(original));
}

void TestCatalogReader::takes_the_version_written_last_data()
{
    QTest::addColumn<double>("country_written");
    QTest::addColumn<double>("extra_written");
    QTest::addColumn<int>("entries"); // of the version taken: $COUNTRY's 7, $EXTRA's 1
    // owenjchen's catalog (64-bit) with $EXTRA's block renamed $COUNTRY: two versions of one
    // format live in the index. Each record's time of creation is set against the order of
    // the times they were written, so that only the latter decides.
    const double t = 1864829191; // 2019-02-03, near the catalog's own times
    QTest::newRow("$COUNTRY's block written last") << t + 2 << t + 1 << 7;
    QTest::newRow("$EXTRA's block written last") << t + 1 << t + 2 << 1;
}

void TestCatalogReader::takes_the_version_written_last()
{
    QFETCH(double, country_written);
    QFETCH(double, extra_written);
    QFETCH(int, entries);
    REQUIRE_CATALOGS();

    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + QStringLiteral("/owenjchen+sas_code/formats.sas7bcat"));
    QVERIFY(!bytes.empty());
    QCOMPARE(std::string(reinterpret_cast<const char *>(&bytes[owen_extra + 8]), 8), std::string("$EXTRA  "));
    patch_bytes(bytes, {text_patch(owen_extra + 8, "$COUNTRY"), double_patch(owen_country_record + 32, country_written),
                        double_patch(owen_extra_record + 32, extra_written),
                        double_patch(owen_country_record + 24, extra_written),
                        double_patch(owen_extra_record + 24, country_written)});
    READ_CATALOG(library, bytes);
    QCOMPARE(library.formats.size(), std::size_t(1));
    QCOMPARE(int(library.formats.at("$COUNTRY").entries.size()), entries);

    // Written at the same time, neither is the format.
    patch_bytes(bytes, {double_patch(owen_extra_record + 32, country_written)});
    QCOMPARE(failure_of(bytes), QStringLiteral("format $COUNTRY is in its index twice, written at the same time"));
}

void TestCatalogReader::reads_labels_naming_formats_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("value"); // a text, or a number for a numeric format
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    // The label's width, decimals and name in the 32-bit layouts (64-bit: owenjchen's, above).
    // p210d01.sas: value $extra ' '='Unknown' other=[$country30.].
    QTest::newRow("32-bit, aligned: OTHER") << "carlosjesuscaro+masters_sascont/formats.sas7bcat" << "$EXTRA" << "XX"
                                            << "[$COUNTRY30.]" << "$COUNTRY" << 30;
    QTest::newRow("32-bit, aligned: not OTHER") << "carlosjesuscaro+masters_sascont/formats.sas7bcat" << "$EXTRA" << ""
                                                << "Unknown" << "" << 0;
    // MYDOLLAR: . and LOW - HIGH, each [DOLLAR24.] (SAS 9.3, without alignment).
    QTest::newRow("32-bit, SAS 9.3") << "mariosegal+SAS/formats.sas7bcat" << "MYDOLLAR" << "-1234.5" << "[DOLLAR24.]"
                                     << "DOLLAR" << 24;
}

void TestCatalogReader::reads_labels_naming_formats()
{
    QFETCH(QString, catalog);
    QFETCH(QString, format);
    QFETCH(QString, value);
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(int, width);
    REQUIRE_CATALOGS();

    READ_CATALOG(library, catalogs_dir + u'/' + catalog);
    const FormatDefinition *definition = library.find(format.toStdString());
    QVERIFY(definition);
    const FormatLookup lookup(*definition);
    const FormatLabel *found = definition->type == FormatType::text ? lookup.text(value.toStdString()) : lookup.number(value.toDouble());
    QCOMPARE(shown(found), label);
    QCOMPARE(found->kind, name.isEmpty() ? LabelKind::text : LabelKind::format_reference);
    QCOMPARE(QString::fromStdString(found->format_name), name);
    QCOMPARE(found->width, width);
    QCOMPARE(found->decimals, 0);
}

void TestCatalogReader::widens_ranges_by_the_fuzz_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    // FUZZ= 1E-12 (SAS's default) at both ends of each range that does not exclude them.
    const QString joecmama = QStringLiteral("joecmama+SAS_0a/Data/formats.sas7bcat");
    const QString melinda = QStringLiteral("melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat");
    // AGE: LOW - 29 'Less than 30', 30 - 50 '30 to 50', 51 - HIGH '51+'.
    QTest::newRow("just above LOW - 29") << joecmama << "AGE" << 29 + 5e-13 << "Less than 30";
    QTest::newRow("just above 30 - 50") << joecmama << "AGE" << 50 + 5e-13 << "30 to 50";
    QTest::newRow("just below 30 - 50") << joecmama << "AGE" << 30 - 5e-13 << "30 to 50";
    QTest::newRow("past the fuzz of 30 - 50") << joecmama << "AGE" << 50 + 2e-12 << "(none)";
    QTest::newRow("just below 51 - HIGH") << joecmama << "AGE" << 51 - 5e-13 << "51+";
    // TREAT: 0 'usual care', 1 'HELP clinic'.
    QTest::newRow("just above 1") << melinda << "TREAT" << 1 + 5e-13 << "HELP clinic";
    QTest::newRow("just below 0") << melinda << "TREAT" << -5e-13 << "usual care";
    QTest::newRow("past the fuzz of 1") << melinda << "TREAT" << 1 + 2e-12 << "(none)";
}

void TestCatalogReader::widens_ranges_by_the_fuzz()
{
    QFETCH(QString, catalog);
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, label);
    REQUIRE_CATALOGS();

    READ_CATALOG(library, catalogs_dir + u'/' + catalog);
    const FormatDefinition *definition = library.find(format.toStdString());
    QVERIFY(definition);
    QCOMPARE(definition->fuzz, 1e-12);
    QCOMPARE(shown(FormatLookup(*definition).number(value)), label);
    QCOMPARE(shown(scanned(*definition, value)), label);
}

void TestCatalogReader::reads_missing_keys_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("key"); // the missing value it is the key of, or the refusal
    // The two schemes of tags: the character, or 0 '_', 1 '.', 2 to 27 'A' to 'Z'.
    QTest::newRow("as stored: .A") << 2 << "A";
    QTest::newRow("0: ._") << 0 << "_";
    QTest::newRow("1: .") << 1 << ".";
    QTest::newRow("27: .Z") << 27 << "Z";
    QTest::newRow("'.'") << int('.') << ".";
    QTest::newRow("'_'") << int('_') << "_";
    QTest::newRow("'Q'") << int('Q') << "Q";
    QTest::newRow("'0' is none") << int('0') << "format A: an entry holds a key that is no number nor missing value";
}

void TestCatalogReader::reads_missing_keys()
{
    QFETCH(int, tag);
    QFETCH(QString, key);
    REQUIRE_CATALOGS();

    // The format A of pyreadstat's catalog maps .A: its one entry's four keys are at 22.
    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + QStringLiteral("/Roche+pyreadstat/test_data/missing_data/missing_formats.sas7bcat"));
    QVERIFY(!bytes.empty());
    const qint64 keys = 8192 + 3 * 4096 + 32 + 32 + 158 + 22;
    for (int i = 0; i < 4; ++i)
        patch_bytes(bytes, {{keys + 8 * i + 2, 1, quint64(tag)}});
    if (key.size() > 1) {
        QCOMPARE(failure_of(bytes), key);
        return;
    }
    READ_CATALOG(library, bytes);
    const FormatDefinition &format = library.formats.at("A");
    QCOMPARE(format.entries.at(0).missing, key.front().toLatin1());
    const FormatLookup lookup(format);
    for (const char other : {'.', 'A', 'Q', 'Z', '_'})
        QCOMPARE(shown(lookup.missing(other)), other == key.front().toLatin1() ? QStringLiteral("missing") : QStringLiteral("(none)"));
    QCOMPARE(shown(lookup.missing(0)), key == QStringLiteral(".") ? QStringLiteral("missing") : QStringLiteral("(none)"));
    QCOMPARE(shown(lookup.number(0)), QStringLiteral("(none)"));
}

void TestCatalogReader::both_ends_excluded()
{
    REQUIRE_CATALOGS();
    // CARCFMT: 0, 0 <-< 25, 25 -< 50, 50 -< 100, 100 - HIGH; its block is the second on page 4
    // (32-bit, aligned: 126 bytes of header, then 54-byte entries). The third made 25 <-< 50.
    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + QStringLiteral("/chris-grace-3+ST445Final/formats.sas7bcat"));
    const qint64 block = block_named(bytes, "CARCFMT ");
    QVERIFY(block > 0);
    const qint64 third = block + 126 + 2 * 54;
    QCOMPARE(int(bytes[static_cast<std::size_t>(third + 7)]), 0x08);
    patch_bytes(bytes, {{third + 7, 1, 0x0c}});

    READ_CATALOG(library, bytes);
    const FormatDefinition &format = library.formats.at("CARCFMT");
    QVERIFY(format.entries[2].start_excluded && format.entries[2].end_excluded);
    const FormatLookup lookup(format);
    QCOMPARE(shown(lookup.number(0)), QStringLiteral("cxf5712a"));
    QCOMPARE(shown(lookup.number(24.999)), QStringLiteral("cxf2f0f7"));
    QCOMPARE(shown(lookup.number(25)), QStringLiteral("(none)")); // excluded by both neighbours
    QCOMPARE(shown(lookup.number(25 + 1e-13)), QStringLiteral("cxcbc9e2"));
    QCOMPARE(shown(lookup.number(50)), QStringLiteral("cx9e9ac8"));
    QCOMPARE(shown(lookup.number(1e300)), QStringLiteral("cx756bb1"));
    QCOMPARE(shown(lookup.number(-1e-13)), QStringLiteral("cxf5712a")); // within the fuzz of 0
    QCOMPARE(shown(lookup.missing(0)), QStringLiteral("(none)"));     // HIGH takes no missing value
}

void TestCatalogReader::reads_labels_of_every_kind()
{
    REQUIRE_CATALOGS();
    // Labels that name another format: OTHER = [$COUNTRY30.] (64-bit), [COMMA12.] (SAS 9.3).
    READ_CATALOG(owen, catalogs_dir + QStringLiteral("/owenjchen+sas_code/formats.sas7bcat"));
    const FormatDefinition &extra = owen.formats.at("$EXTRA");
    QVERIFY(extra.other);
    const FormatLabel &country = extra.labels[*extra.other];
    QCOMPARE(country.kind, LabelKind::format_reference);
    QCOMPARE(country.format_name, std::string("$COUNTRY"));
    QCOMPARE(country.width, 30);
    QCOMPARE(country.text, std::string("[$COUNTRY30.]"));
    QCOMPARE(FormatLookup(extra).text("XX"), &country);
    QCOMPARE(shown(FormatLookup(extra).text("")), QStringLiteral("Unknown"));

    READ_CATALOG(mario, catalogs_dir + QStringLiteral("/mariosegal+SAS/formats.sas7bcat"));
    const FormatDefinition &comma = mario.formats.at("MYCOMMA");
    const FormatLabel *positive = FormatLookup(comma).number(1234.5);
    QVERIFY(positive);
    QCOMPARE(positive->kind, LabelKind::format_reference);
    QCOMPARE(positive->text, std::string("[COMMA12.]"));
    QCOMPARE(positive->format_name, std::string("COMMA"));
    QCOMPARE(positive->width, 12);
    QCOMPARE(positive->decimals, 0);
    // PICTURE templates: low -< 0 with the prefix "-$", 0 - 1E12 with "$".
    const FormatDefinition &dollars = mario.formats.at("PCTDOLL");
    QCOMPARE(dollars.type, FormatType::picture);
    const FormatLookup pictures(dollars);
    const FormatLabel *negative = pictures.number(-5);
    const FormatLabel *zero = pictures.number(0);
    QVERIFY(negative && zero);
    QCOMPARE(negative->kind, LabelKind::picture);
    QCOMPARE(negative->text, std::string("00,000,000,000,009.99"));
    QCOMPARE(negative->prefix, std::string("-$"));
    QCOMPARE(zero->text, std::string("00,000,000,000,009.99"));
    QCOMPARE(zero->prefix, std::string("$"));
    QCOMPARE(mario.formats.at("PCTFMT").labels.at(0).text, std::string("009.9 %"));
    QCOMPARE(mario.formats.at("PCTFMT").labels.at(0).multiplier, 10.0);
}

void TestCatalogReader::skips_pictures_of_layouts_not_known()
{
    REQUIRE_CATALOGS();
    // CARCFMT made a PICTURE format (member type 3, at 30 in a block of this layout): named
    // among the formats not applied, with its kind, the catalog's other formats read.
    std::vector<unsigned char> bytes = file_bytes(catalogs_dir + QStringLiteral("/chris-grace-3+ST445Final/formats.sas7bcat"));
    const qint64 block = block_named(bytes, "CARCFMT ");
    QVERIFY(block > 0);
    patch_bytes(bytes, {{block + 30, 2, 3}});
    READ_CATALOG(library, bytes);
    QCOMPARE(library.formats.size(), std::size_t(2));
    QCOMPARE(library.not_applied, (std::map<std::string, std::string, std::less<>>{{"CARCFMT", "PICTURE"}}));
    QVERIFY(library.skipped.empty());
}

void TestCatalogReader::decodes_in_the_character_set_named()
{
    REQUIRE_CATALOGS();
    // USE_HEATAPP_EASE_ 1: "f", U+FFFD as UTF-8 (EF BF BD), "cil"; the catalog declares no
    // character set, so it reads as UTF-8 where that is valid, as a data set's text does.
    const QString path = catalogs_dir + QStringLiteral("/decathinator+DATA-550-SP24-ZHUANG/datasets/formats.sas7bcat");
    READ_CATALOG(as_declared, path);
    QCOMPARE(as_declared.formats.at("USE_HEATAPP_EASE_").labels.at(0).text, std::string("f\xef\xbf\xbd" "cil"));
    FormatLibrary latin1;
    try {
        latin1 = read_format_library(path, "latin1");
    } catch (const ConversionError &error) {
        QFAIL(error.what());
    }
    QCOMPARE(latin1.formats.at("USE_HEATAPP_EASE_").labels.at(0).text, std::string("f\xc3\xaf\xc2\xbf\xc2\xbd" "cil"));
    QCOMPARE(latin1.formats.size(), as_declared.formats.size());
    try {
        read_format_library(path, "no such set");
        QFAIL("an unknown character set was accepted");
    } catch (const ConversionError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The format catalog ") + path
                                                      + QStringLiteral(" could not be read: Unknown character set: no such set"));
    }
}

void TestCatalogReader::survives_damage()
{
    REQUIRE_CATALOGS();
    // Bytes changed at random in each layout's catalogs: each reads or is refused with a
    // ConversionError, and what reads can be looked up; nothing else may happen.
    std::mt19937 random(29);
    int refused = 0, read = 0;
    for (const char *catalog : {"owenjchen+sas_code/formats.sas7bcat", "chris-grace-3+ST445Final/formats.sas7bcat",
                                "kSushi+Base-SAS/formats.sas7bcat", "jacciz+haven_label/format17.sas7bcat"}) {
        const std::vector<unsigned char> bytes = file_bytes(catalogs_dir + u'/' + QLatin1String(catalog));
        QVERIFY(!bytes.empty());
        for (int round = 0; round < 400; ++round) {
            std::vector<unsigned char> damaged = bytes;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i)
                damaged[random() % damaged.size()] = static_cast<unsigned char>(random());
            try {
                const FormatLibrary library = read_format_library(damaged);
                for (const auto &[name, format] : library.formats) {
                    const FormatLookup lookup(format);
                    for (const FormatEntry &entry : format.entries) {
                        lookup.number(entry.start);
                        lookup.text(entry.text_end);
                    }
                    lookup.missing('A');
                }
                ++read;
            } catch (const ConversionError &) {
                ++refused;
            }
        }
    }
    qInfo("%d damaged catalogs read, %d refused", read, refused);
    QVERIFY(refused > 0);
}

void TestCatalogReader::reads_big_endian_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QList<Patch>>("patches"); // made to the catalog before it is turned
    // No big-endian catalog is at hand: little-endian ones turned around, each layout.
    QTest::newRow("64-bit") << "owenjchen+sas_code/formats.sas7bcat" << QList<Patch>{};
    QTest::newRow("32-bit, aligned") << "chris-grace-3+ST445Final/formats.sas7bcat" << QList<Patch>{};
    QTest::newRow("32-bit, SAS 9.1") << "kSushi+Base-SAS/formats.sas7bcat" << QList<Patch>{};
    // Two members' slots freed, as SAS frees one (the slot still says 'O'; its pointer leads
    // to the next free slot, page 0 ending the list): one member is left.
    QTest::newRow("32-bit, aligned, free slots")
        << "chris-grace-3+ST445Final/formats.sas7bcat"
        << QList<Patch>{{grace_index + 0x11e, 2, 1080}, {grace_index + 0x120, 4, 2}, {grace_index + 0x14c, 4, 1},
                        {grace_index + 1080 + 4, 4, 2}, {grace_index + 1080 + 8, 4, 1512}, {grace_index + 1512 + 4, 4, 0}};
    QTest::newRow("32-bit, SAS 9.1, free slots")
        << "kSushi+Base-SAS/formats.sas7bcat"
        << QList<Patch>{{ksushi_index + 0x11e, 2, 1068}, {ksushi_index + 0x120, 4, 2}, {ksushi_index + 0x14c, 4, 1},
                        {ksushi_index + 1068 + 4, 4, 2}, {ksushi_index + 1068 + 8, 4, 1492}, {ksushi_index + 1492 + 4, 4, 0}};
}

void TestCatalogReader::reads_big_endian()
{
    QFETCH(QString, catalog);
    QFETCH(QList<Patch>, patches);
    REQUIRE_CATALOGS();
    std::vector<unsigned char> little = file_bytes(catalogs_dir + u'/' + catalog);
    QVERIFY(!little.empty());
    patch_bytes(little, patches);
    const std::vector<unsigned char> big = turned_big_endian(little);
    QVERIFY(big != little);
    READ_CATALOG(as_stored, little);
    READ_CATALOG(turned, big);
    QVERIFY(!as_stored.formats.empty());
    QCOMPARE(described(turned), described(as_stored));
    if (!patches.isEmpty())
        QCOMPARE(as_stored.formats.size(), std::size_t(1));
}

void TestCatalogReader::applies_as_sas_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    // LOW -< 0 'neg'; 0 'zero'; 1, 2, 3 'list' (a value list); 5 <-< 10 'open'; 10 - HIGH 'big';
    // and again 7 'shadowed' (a MULTILABEL format's second label for 7); OTHER 'other'.
    QTest::newRow("LOW") << -1e300 << "neg";
    QTest::newRow("just below 0") << -1e-9 << "neg";
    QTest::newRow("0") << 0.0 << "zero";
    QTest::newRow("0 within the fuzz") << 5e-13 << "zero";
    QTest::newRow("value list 1") << 1.0 << "list";
    QTest::newRow("value list 3") << 3.0 << "list";
    QTest::newRow("between the list's values") << 1.5 << "other";
    QTest::newRow("excluded start") << 5.0 << "other";
    QTest::newRow("just after an excluded start") << 5.0 + 1e-13 << "open";
    QTest::newRow("the first label of two") << 7.0 << "open";
    QTest::newRow("excluded end: the next range's start") << 10.0 << "big";
    QTest::newRow("HIGH") << 1e300 << "big";
}

void TestCatalogReader::applies_as_sas()
{
    QFETCH(double, value);
    QFETCH(QString, label);

    FormatEntry low = range(-std::numeric_limits<double>::max(), 0, 0, false, true);
    low.low = true;
    FormatEntry zero = range(0, 0, 1);
    zero.fuzzy_start = -1e-12;
    zero.fuzzy_end = 1e-12;
    FormatEntry high = range(10, std::numeric_limits<double>::max(), 4);
    high.high = true;
    FormatEntry dot;
    dot.missing = '.';
    dot.label = 1;
    FormatDefinition ordered = format_of(FormatType::numeric,
                                         {low, zero, range(1, 1, 2), range(2, 2, 2), range(3, 3, 2),
                                          range(5, 10, 3, true, true), high},
                                         {"neg", "zero", "list", "open", "big", "other", "shadowed"});
    ordered.other = 5;
    // The same with a range that overlaps: the scan in stored order gives the first label.
    FormatDefinition overlapping = ordered;
    overlapping.entries.push_back(range(7, 7, 6));
    for (const FormatDefinition *format : {&ordered, &overlapping}) {
        const FormatLookup lookup(*format);
        QCOMPARE(shown(lookup.number(value)), label);
        QCOMPARE(shown(lookup.missing(0)), QStringLiteral("other")); // LOW takes no missing value
        QCOMPARE(shown(lookup.missing('A')), QStringLiteral("other"));
    }
    FormatDefinition with_dot = ordered;
    with_dot.entries.insert(with_dot.entries.begin(), dot);
    const FormatLookup lookup(with_dot);
    QCOMPARE(shown(lookup.number(value)), label);
    QCOMPARE(shown(lookup.missing(0)), QStringLiteral("zero"));
    QCOMPARE(shown(lookup.missing('.')), QStringLiteral("zero"));
    QCOMPARE(shown(lookup.missing('A')), QStringLiteral("other")); // only its own key
}

void TestCatalogReader::applies_text_as_sas()
{
    // '' 'blank'; 'A', 'B' 'list'; 'M' - 'P' 'range'; 'X' <- HIGH 'high'; no OTHER.
    FormatEntry high = text_range("X", "", 3);
    high.high = true;
    high.start_excluded = true;
    const FormatDefinition format = format_of(FormatType::text,
                                              {text_range("", "", 0), text_range("A", "A", 1), text_range("B", "B", 1),
                                               text_range("M", "P", 2), high},
                                              {"blank", "list", "range", "high"});
    const FormatLookup lookup(format);
    const std::vector<std::pair<std::string, QString>> probes{
        {"", "blank"},       {"   ", "blank"},   {"A", "list"},     {"A  ", "list"},  {"B", "list"},
        {" A", "(none)"},    {"a", "high"}, // byte order: after "X"
            {"AB", "(none)"},  {"M", "range"},   {"MZZ", "range"},
        {"P", "range"},      {"P ", "range"},    {"P\t", "range"},  {"PA", "(none)"}, {"X", "(none)"},
        {"X ", "(none)"},    {"XA", "high"},     {"\xc3\xa9", "high"}};
    for (const auto &[value, label] : probes)
        QCOMPARE(QString::fromStdString(value) + u' ' + shown(lookup.text(value)), QString::fromStdString(value) + u' ' + label);
    // Blank padding orders "P\t" before "P" and "PA" after it.
    QVERIFY(compare_padded("P\t", "P") < 0);
    QVERIFY(compare_padded("PA", "P ") > 0);
    QCOMPARE(compare_padded("P  ", "P"), 0);
}

void TestCatalogReader::first_label_of_a_missing_value_wins_data()
{
    QTest::addColumn<char>("tag");
    QTest::newRow(".") << '.';
    QTest::newRow(".A") << 'A';
    QTest::newRow(".Z") << 'Z';
    QTest::newRow("._") << '_';
}

void TestCatalogReader::first_label_of_a_missing_value_wins()
{
    QFETCH(char, tag);
    // A MULTILABEL format's two labels for one missing value, a number between them: the
    // first in stored order is the one shown.
    FormatEntry first, second;
    first.missing = second.missing = tag;
    first.label = 0;
    second.label = 2;
    const FormatDefinition format = format_of(FormatType::numeric, {first, range(1, 1, 1), second}, {"first", "one", "second"});
    const FormatLookup lookup(format);
    QCOMPARE(shown(lookup.missing(tag)), QStringLiteral("first"));
    QCOMPARE(shown(lookup.missing(tag == '.' ? 0 : tag)), QStringLiteral("first"));
    QCOMPARE(shown(lookup.missing(tag == 'B' ? 'C' : 'B')), QStringLiteral("(none)"));
    QCOMPARE(shown(lookup.number(1)), QStringLiteral("one"));
}

QTEST_GUILESS_MAIN(TestCatalogReader)
#include "test_catalog_reader.moc"
