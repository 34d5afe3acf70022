#include "conversion/read/catalog/catalog_reader.h"

#include "conversion/core/ascii.h"
#include "conversion/core/conversion_error.h"
#include "conversion/read/catalog/catalog_layout.h"
#include "conversion/read/file_kind.h"
#include "conversion/read/catalog/catalog_facts.h"
#include "conversion/read/formats/format_names.h"
#include "conversion/read/text/sas_encodings.h"
#include "conversion/read/text/text_decoder.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

using Bytes = std::span<const unsigned char>;

// Member types of a block: what its entries' keys and its labels are.
constexpr std::uint64_t numeric_member = 1;
constexpr std::uint64_t picture_member = 3;
constexpr std::uint64_t text_member = 11;

// Entries: a value entry's kind, and its flags.
constexpr unsigned char value_entry = 4;
constexpr unsigned char label_entry = 5;
constexpr unsigned char number_key = 0x01;     // start, end, and both widened by the fuzz
constexpr unsigned char long_text_key = 0x03;  // one value, its length given
constexpr unsigned char text_key = 0x0a;       // one value of up to 16 bytes
constexpr unsigned char text_range_key = 0x0b; // two values of 16 bytes
constexpr unsigned char flag_low = 0x01;
constexpr unsigned char flag_high = 0x02;
constexpr unsigned char flag_start_excluded = 0x04;
constexpr unsigned char flag_end_excluded = 0x08;

// Labels' kinds.
constexpr unsigned char plain_label = 6;
constexpr unsigned char informat_label = 7;
constexpr unsigned char reference_label = 9;
constexpr unsigned char picture_label = 12;

std::string_view trimmed(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// A name as stored, in capitals, without the blanks or NULs that pad it.
std::string stored_name(std::string_view name)
{
    return ascii_upper(trimmed(name));
}

std::string_view chars(Bytes bytes, std::size_t at, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char *>(bytes.data() + at), size);
}

// A number as a catalog keeps it: big-endian in every layout, a number from 0 up with its sign
// bit set and a negative one with every bit inverted, so that the bytes sort as the numbers.
// A missing value keeps its tag in the third byte, the other bytes 0 before it and 0xFF after.
struct Key
{
    double value = 0;
    char missing = 0;
};

std::optional<Key> key_at(Bytes bytes, std::size_t at)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | bytes[at + i];
    if ((bits | 0xFF00'0000'0000) == 0xFFFF'FFFF'FFFF) {
        // Two schemes of tags: the character itself, or 0 '_', 1 '.', 2 to 27 'A' to 'Z'.
        const auto tag = static_cast<unsigned char>(bits >> 40);
        if (tag == '.' || tag == 1)
            return Key{0, '.'};
        if (tag == '_' || tag == 0)
            return Key{0, '_'};
        if (tag >= 'A' && tag <= 'Z')
            return Key{0, static_cast<char>(tag)};
        if (tag >= 2 && tag <= 27)
            return Key{0, static_cast<char>('A' + tag - 2)};
        return std::nullopt;
    }
    bits = (bits >> 63) ? bits ^ 0x8000'0000'0000'0000 : ~bits;
    const double value = std::bit_cast<double>(bits);
    if (std::isnan(value))
        return std::nullopt;
    return Key{value, 0};
}

class BlockReader
{
public:
    BlockReader(const sas7bcat::CatalogFile &file, Bytes block, TextDecoder &text)
        : file_(file), layout_(file.layout()), fields_(sas7bcat::fields_of(layout_)), block_(block), text_(text)
    {
        need(0, fields_.block_payload);
    }

    // The member's name as stored: "@" first for an informat, "$" for text.
    std::string name()
    {
        std::string_view name = chars(block_, 8, 8);
        if (has_long_name()) {
            need(fields_.block_payload, 32);
            name = chars(block_, fields_.block_payload, 32);
        }
        return stored_name(text_.decode(name));
    }

    std::uint64_t type() { return file_.uint_at(block_, fields_.block_type, 2); }

    FormatDefinition format(std::string name, std::uint64_t type)
    {
        FormatDefinition format;
        format.name = std::move(name);
        format.type = type == text_member ? FormatType::text
                      : type == picture_member ? FormatType::picture
                                               : FormatType::numeric;
        const std::uint64_t entries = file_.uint_at(block_, fields_.block_entry_count, layout_.word());
        const std::uint64_t labels = file_.uint_at(block_, fields_.block_label_count, layout_.word());
        format.fuzz = std::bit_cast<double>(file_.uint_at(block_, fields_.block_fuzz, 8));
        format.default_width = static_cast<int>(file_.uint_at(block_, fields_.block_default_width, 2));
        const std::uint64_t other = file_.uint_at(block_, fields_.block_other, 2);
        if (entries > block_.size() || labels > block_.size())
            fail(format.name, "its counts of entries and labels exceed its block");
        std::size_t at = fields_.block_payload + (has_long_name() ? 32 : 0);
        format.entries.reserve(entries);
        for (std::uint64_t i = 0; i < entries; ++i)
            format.entries.push_back(entry(format, at));
        format.labels.reserve(labels);
        for (std::uint64_t i = 0; i < labels; ++i)
            format.labels.push_back(label(format, at));
        for (const FormatEntry &entry : format.entries) {
            if (entry.label >= labels)
                fail(format.name, "an entry's label index " + std::to_string(entry.label) + " is past its "
                                      + std::to_string(labels) + " labels");
        }
        if (other > labels)
            fail(format.name, "its OTHER label index " + std::to_string(other - 1) + " is past its "
                                  + std::to_string(labels) + " labels");
        if (other > 0)
            format.other = static_cast<std::uint32_t>(other - 1);
        return format;
    }

private:
    bool has_long_name() const { return (block_[2] & fields_.long_name_flag) != 0; }

    void need(std::size_t at, std::size_t size) const
    {
        if (at > block_.size() || size > block_.size() - at)
            throw ConversionError("a member's block is shorter than its fields");
    }

    [[noreturn]] static void fail(const std::string &format, const std::string &what)
    {
        throw ConversionError("format " + format + ": " + what);
    }

    std::string decoded(std::string_view raw) { return std::string(text_.decode(raw)); }

    // The entry at `at`, which moves past it.
    FormatEntry entry(const FormatDefinition &format, std::size_t &at)
    {
        const std::size_t key_at_offset = fields_.entry_key;
        if (at + key_at_offset > block_.size() || file_.uint_at(block_, at, 2) != value_entry)
            fail(format.name, "an entry is missing from its block");
        const std::size_t size = static_cast<std::size_t>(file_.uint_at(block_, at + 2, 2)) + 6;
        if (size < key_at_offset || size > block_.size() - at)
            fail(format.name, "an entry runs past its block");
        const Bytes bytes = block_.subspan(at, size);
        at += size;

        FormatEntry entry;
        const unsigned char kind = bytes[6];
        const unsigned char flags = bytes[7];
        if (flags & ~(flag_low | flag_high | flag_start_excluded | flag_end_excluded))
            fail(format.name, "an entry has flags not known (" + std::to_string(flags) + ")");
        entry.low = flags & flag_low;
        entry.high = flags & flag_high;
        entry.start_excluded = flags & flag_start_excluded;
        entry.end_excluded = flags & flag_end_excluded;
        entry.label = static_cast<std::uint32_t>(file_.uint_at(bytes, fields_.entry_label, 4));
        const Bytes key = bytes.subspan(key_at_offset);
        const bool text = format.type == FormatType::text;
        if (kind == number_key && !text && key.size() == 32) {
            std::optional<Key> ends[4];
            for (std::size_t i = 0; i < 4; ++i) {
                ends[i] = key_at(key, 8 * i);
                if (!ends[i])
                    fail(format.name, "an entry holds a key that is no number nor missing value");
            }
            if (ends[0]->missing != ends[1]->missing)
                fail(format.name, "an entry's range runs from a missing value to a number");
            entry.missing = ends[0]->missing;
            entry.start = ends[0]->value;
            entry.end = ends[1]->value;
            entry.fuzzy_start = ends[2]->value;
            entry.fuzzy_end = ends[3]->value;
            if (entry.low)
                entry.start = entry.fuzzy_start = -std::numeric_limits<double>::max();
            if (entry.high)
                entry.end = entry.fuzzy_end = std::numeric_limits<double>::max();
        } else if (kind == text_key && text && key.size() == 16) {
            entry.text_start = decoded(trimmed_blanks(chars(key, 0, 16)));
            entry.text_end = entry.text_start;
        } else if (kind == text_range_key && text && key.size() == 32) {
            entry.text_start = decoded(trimmed_blanks(chars(key, 0, 16)));
            entry.text_end = decoded(trimmed_blanks(chars(key, 16, 16)));
        } else if (kind == long_text_key && text) {
            // A zero byte, the value, and zeros to the entry's end.
            const std::size_t length = static_cast<std::size_t>(file_.uint_at(bytes, 8, 2));
            if (key.empty() || key[0] != 0 || length + 1 > key.size()
                || std::any_of(key.begin() + 1 + length, key.end(), [](unsigned char b) { return b != 0; }))
                fail(format.name, "a long character key is not laid out as known");
            entry.text_start = decoded(trimmed_blanks(chars(key, 1, length)));
            entry.text_end = entry.text_start;
        } else {
            fail(format.name, "an entry is of a kind not known (" + std::to_string(kind) + ", "
                                  + std::to_string(key.size()) + " bytes)");
        }
        return entry;
    }

    static std::string_view trimmed_blanks(std::string_view text)
    {
        const std::size_t end = text.find_last_not_of(' ');
        return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }

    // The label at `at`, which moves past it.
    FormatLabel label(const FormatDefinition &format, std::size_t &at)
    {
        if (at + 10 > block_.size() || file_.uint_at(block_, at, 2) != label_entry)
            fail(format.name, "a label is missing from its block");
        const std::size_t size = static_cast<std::size_t>(file_.uint_at(block_, at + 2, 2)) + 6;
        if (size < 10 || size > block_.size() - at)
            fail(format.name, "a label runs past its block");
        const Bytes bytes = block_.subspan(at, size);
        at += size;

        FormatLabel label;
        const unsigned char kind = bytes[6];
        const std::size_t length = static_cast<std::size_t>(file_.uint_at(bytes, 8, 2));
        if ((kind == plain_label || kind == informat_label) && format.type != FormatType::picture) {
            if (10 + length > size)
                fail(format.name, "a label's text runs past its entry");
            label.text = decoded(trimmed_blanks(chars(bytes, 10, length))); // blanks at the end do not count in SAS
        } else if (kind == reference_label && format.type != FormatType::picture) {
            // The width where a plain label has its length, the decimals before it (0xFF for
            // none given), the format's name in 32 bytes, as every catalog at hand with such
            // labels shows (one of each layout).
            const std::size_t name_at = fields_.reference_name;
            if (name_at + 32 > size)
                fail(format.name, "a label naming another format runs past its entry");
            label.kind = LabelKind::format_reference;
            label.format_name = stored_name(text_.decode(chars(bytes, name_at, 32)));
            label.width = static_cast<int>(length);
            label.decimals = bytes[7] == 0xFF ? 0 : bytes[7];
            label.text = "[" + label.format_name + (label.width ? std::to_string(label.width) : std::string()) + "."
                         + (label.decimals ? std::to_string(label.decimals) : std::string()) + "]";
        } else if (kind == picture_label && format.type == FormatType::picture) {
            label.kind = LabelKind::picture;
            picture(format, bytes, label);
        } else {
            fail(format.name, "a label is of a kind not known (" + std::to_string(kind) + ")");
        }
        return label;
    }

    // A picture's template: its length and the prefix's at 18 and 14, the multiplier at 26,
    // the template from 35, the prefix after it; as seen in the layout without alignment.
    void picture(const FormatDefinition &format, Bytes bytes, FormatLabel &label)
    {
        if (bytes.size() < 35)
            fail(format.name, "a PICTURE template runs past its entry");
        const std::size_t prefix = static_cast<std::size_t>(file_.uint_at(bytes, 14, 2));
        const std::size_t length = static_cast<std::size_t>(file_.uint_at(bytes, 18, 2));
        if (length + prefix > bytes.size() - 35)
            fail(format.name, "a PICTURE template runs past its entry");
        label.multiplier = std::bit_cast<double>(file_.uint_at(bytes, 26, 8));
        label.text = decoded(chars(bytes, 35, length));
        label.prefix = decoded(chars(bytes, 35 + length, prefix));
    }

    const sas7bcat::CatalogFile &file_;
    const sas7bcat::Layout &layout_;
    sas7bcat::Fields fields_;
    Bytes block_;
    TextDecoder &text_;
};

TextDecoder catalog_decoder(unsigned char code, const std::string &encoding)
{
    if (!encoding.empty()) {
        if (std::optional<TextDecoder> named = TextDecoder::named(encoding))
            return std::move(*named);
        throw ConversionError("Unknown character set: " + encoding);
    }
    return TextDecoder::declared(code);
}

FormatLibrary read_library(std::vector<unsigned char> bytes, const std::string &encoding)
{
    const sas7bcat::CatalogFile file(std::move(bytes));
    TextDecoder text = catalog_decoder(file.layout().encoding, encoding);
    FormatLibrary library;
    std::map<std::string, double> modified; // of each format read, when it was written
    for (const sas7bcat::MemberPointer member : file.members()) {
        const std::vector<unsigned char> block = file.member_block(member);
        BlockReader reader(file, block, text);
        std::string name = reader.name();
        const std::uint64_t type = reader.type();
        if (name.starts_with('@')) {
            library.skipped.push_back(name + " (an informat)");
            continue;
        }
        // A format of a kind not known, and a PICTURE in a layout whose templates are known
        // only without alignment, are named as formats not applied: their labels not guessed,
        // their variables showing their values, never taken for formats the catalog lacks.
        if (type != numeric_member && type != text_member && type != picture_member) {
            library.not_applied.insert_or_assign(name, "member type " + std::to_string(type));
            continue;
        }
        if (type == picture_member && (file.layout().aligned || file.layout().wide)) {
            library.not_applied.insert_or_assign(name, "PICTURE");
            continue;
        }
        if ((type == text_member) != name.starts_with('$'))
            throw ConversionError("format " + name + ": its name and its type (" + std::to_string(type) + ") disagree");
        // A format written anew can leave its former version live in the index too: the one
        // written last is the format, the other is named among the members skipped.
        FormatDefinition format = reader.format(name, type);
        const auto [same_name, inserted] = modified.emplace(name, member.modified);
        if (!inserted) {
            if (same_name->second == member.modified)
                throw ConversionError("format " + name + " is in its index twice, written at the same time");
            library.skipped.push_back(name + " (a version written earlier)");
            if (same_name->second > member.modified)
                continue;
            same_name->second = member.modified;
        }
        library.formats.insert_or_assign(std::move(name), std::move(format));
    }
    return library;
}

} // namespace

const FormatDefinition *FormatLibrary::find(std::string_view format) const
{
    if (format.empty())
        return nullptr;
    const auto found = formats.find(format_name(format));
    return found == formats.end() ? nullptr : &found->second;
}

FormatLibrary read_format_library(std::span<const unsigned char> bytes, const std::string &encoding)
{
    return read_library(std::vector<unsigned char>(bytes.begin(), bytes.end()), encoding);
}

FormatLibrary read_format_library(const QString &path, const std::string &encoding, DataSetHeader *header)
{
    const std::string name = path.toStdString();
    const QByteArray native_path = QFile::encodeName(path);
    // Found by stat(), before anything opens it: a named pipe would wait for a writer.
    if (const std::optional<std::string> special = special_file(native_path.constData()))
        throw ConversionError("The format catalog " + name + " could not be read: this is " + *special + ", not a format catalog");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError("The format catalog " + name + " could not be read: " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConversionError("The format catalog " + name + " could not be read: " + file.errorString().toStdString());
    try {
        FormatLibrary library = read_library(std::vector<unsigned char>(data.begin(), data.end()), encoding);
        if (header)
            take_sas7bcat_facts(*header, std::span(reinterpret_cast<const unsigned char *>(data.constData()),
                                                   static_cast<std::size_t>(data.size())));
        return library;
    } catch (const ConversionError &error) {
        // A file of another kind is named for what it is rather than by how the reading failed.
        if (std::optional<std::string> other = file_kind_mismatch(native_path.constData(), FileKind::sas7bcat)) {
            (*other)[0] = static_cast<char>(std::tolower(static_cast<unsigned char>((*other)[0])));
            throw ConversionError("The format catalog " + name + " could not be read: " + *other);
        }
        throw ConversionError("The format catalog " + name + " could not be read: " + error.what());
    }
}
