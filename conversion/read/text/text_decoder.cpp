#include "conversion/read/text/text_decoder.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/utf8.h"
#include "conversion/read/text/sas_encoding_tables.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_ascii(std::string_view text)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

void append_utf8(std::string &out, char16_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// A converter from one character set to UTF-8, closed with its owner.
struct TextDecoder::Iconv
{
    explicit Iconv(iconv_t cd) : cd(cd) {}
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    ~Iconv() { iconv_close(cd); }

    static std::unique_ptr<Iconv> open(const char *from)
    {
        const iconv_t cd = iconv_open("UTF-8", from);
        return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : std::make_unique<Iconv>(cd);
    }

    iconv_t cd;
};

TextDecoder::TextDecoder(const SasEncoding &encoding) : encoding_(encoding)
{
    const char *from = encoding.decoding == Decoding::iconv ? encoding.iconv_name
                       : encoding.decoding == Decoding::undeclared ? "WINDOWS-1252"
                                                                   : nullptr;
    if (from && !(iconv_ = Iconv::open(from)))
        throw ConversionError(std::string("This system cannot decode the character set ") + from);
}

std::optional<TextDecoder> TextDecoder::named(std::string_view name)
{
    if (name.empty())
        return std::nullopt; // to iconv, the locale's character set
    if (const SasEncoding *known = sas_encoding_named(name))
        return TextDecoder(*known);
    TextDecoder decoder;
    decoder.encoding_.decoding = Decoding::iconv;
    decoder.iconv_ = Iconv::open(std::string(name).c_str());
    if (!decoder.iconv_)
        return std::nullopt;
    // Only ASCII-based character sets keep ASCII as it is; glibc's own names for EBCDIC and
    // the stateful ISO 2022 sets are many, so no value takes the short road.
    decoder.encoding_.ascii_compatible = false;
    return decoder;
}

TextDecoder TextDecoder::for_unknown_code(int code)
{
    TextDecoder decoder;
    decoder.unknown_code_ = code;
    return decoder;
}

TextDecoder TextDecoder::declared(int code)
{
    if (const SasEncoding *encoding = sas_encoding_for_code(code))
        return TextDecoder(*encoding);
    return for_unknown_code(code);
}

TextDecoder::TextDecoder(TextDecoder &&) noexcept = default;
TextDecoder &TextDecoder::operator=(TextDecoder &&) noexcept = default;
TextDecoder::~TextDecoder() = default;

std::string_view TextDecoder::decode(std::string_view raw)
{
    if (encoding_.ascii_compatible && is_ascii(raw))
        return raw;
    if (unknown_code_ >= 0)
        throw ConversionError("The file's text is in a character set this reader does not know (code "
                              + std::to_string(unknown_code_)
                              + " in its header); quillmont-convert --encoding NAME reads it as NAME");
    switch (encoding_.decoding) {
    case Decoding::utf8:
        buffer_.clear();
        utf8::append_valid(buffer_, raw);
        return buffer_;
    case Decoding::undeclared:
        // An invalid byte costs U+FFFD's three bytes instead of one, so the repaired text is
        // as long as the stored one only when that was valid UTF-8.
        buffer_.clear();
        utf8::append_valid(buffer_, raw);
        return buffer_.size() == raw.size() ? raw : decode_with_iconv(raw);
    case Decoding::iconv:
        return decode_with_iconv(raw);
    case Decoding::single_byte:
        return decode_single_byte(raw);
    case Decoding::double_byte:
        return decode_double_byte(raw);
    }
    return raw;
}

std::string_view TextDecoder::decode_with_iconv(std::string_view raw)
{
    const iconv_t cd = iconv_->cd;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state for each value
    buffer_.resize(raw.size() * 4 + 16);
    char *in = const_cast<char *>(raw.data());
    std::size_t in_left = raw.size();
    std::size_t done = 0;
    const auto convert = [&](char **from, std::size_t *from_left) {
        for (;;) {
            char *out = buffer_.data() + done;
            std::size_t out_left = buffer_.size() - done;
            const std::size_t result = iconv(cd, from, from_left, &out, &out_left);
            done = static_cast<std::size_t>(out - buffer_.data());
            if (result != static_cast<std::size_t>(-1))
                return 0;
            if (errno != E2BIG)
                return errno;
            buffer_.resize(buffer_.size() * 2);
        }
    };
    while (in_left > 0) {
        const int error = convert(&in, &in_left);
        if (error == 0)
            break;
        // A sequence that does not decode (EILSEQ), or one cut short by the end (EINVAL):
        // U+FFFD for its first byte, and on from the next.
        if (buffer_.size() - done < replacement.size())
            buffer_.resize(buffer_.size() * 2);
        std::memcpy(buffer_.data() + done, replacement.data(), replacement.size());
        done += replacement.size();
        if (in_left == 0)
            break; // glibc's UHC reports some sequences after taking them
        ++in;
        --in_left;
    }
    convert(nullptr, nullptr); // what the converter still holds back
    buffer_.resize(done);
    return buffer_;
}

std::string_view TextDecoder::decode_single_byte(std::string_view raw)
{
    buffer_.clear();
    for (const char c : raw)
        append_utf8(buffer_, encoding_.single_byte->chars[static_cast<unsigned char>(c)]);
    return buffer_;
}

std::string_view TextDecoder::decode_double_byte(std::string_view raw)
{
    const sas_encoding_tables::DoubleByteTable &table = *encoding_.double_byte;
    const std::size_t row_length = table.last_trail - table.first_trail + 1;
    buffer_.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        const char16_t single = table.single[byte];
        if (single != sas_encoding_tables::lead_byte) {
            append_utf8(buffer_, single);
            continue;
        }
        // A lead byte: a pair with the next byte, or U+FFFD for the lead byte alone.
        char16_t pair = sas_encoding_tables::no_character;
        if (i + 1 < raw.size()) {
            const auto trail = static_cast<unsigned char>(raw[i + 1]);
            if (trail >= table.first_trail && trail <= table.last_trail) {
                pair = table.rows[static_cast<std::size_t>(table.row_of_lead[byte]) * row_length + trail
                                  - table.first_trail];
            }
        }
        append_utf8(buffer_, pair);
        if (pair != sas_encoding_tables::no_character)
            ++i;
    }
    return buffer_;
}
