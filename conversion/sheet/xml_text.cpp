#include "conversion/sheet/xml_text.h"

#include <array>

namespace xml_text {

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when `text` holds _xHHHH_ at `i`.
bool escape_at(std::string_view text, std::size_t i)
{
    return text.size() - i >= 7 && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3])
           && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

void append_code(std::string &out, unsigned code)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const char escape[] = {'_', 'x', digits[code >> 12 & 15], digits[code >> 8 & 15],
                           digits[code >> 4 & 15], digits[code & 15], '_'};
    out.append(escape, sizeof escape);
}

// Bytes that may need more than a copy: controls, markup, the escape's underscore, and the
// lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> special_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    for (unsigned char c : {'&', '<', '>', '_'})
        table[c] = true;
    table[0xEF] = true;
    return table;
}();

bool is_special(unsigned char c)
{
    return special_bytes[c];
}

} // namespace

void append_escaped(std::string &out, std::string_view text)
{
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!is_special(c))
            continue;
        std::string_view replacement;
        unsigned code = 0x10000; // none
        std::size_t consumed = 1;
        switch (c) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '\t':
        case '\n': continue;
        case '_':
            if (!escape_at(text, i))
                continue;
            replacement = "_x005F_";
            break;
        case 0xEF: // U+FFFE and U+FFFF are EF BF BE and EF BF BF
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0xBF
                || (static_cast<unsigned char>(text[i + 2]) & 0xFE) != 0xBE)
                continue;
            code = static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF;
            consumed = 3;
            break;
        default: // the remaining controls, carriage return among them
            code = c;
            break;
        }
        out.append(text.substr(run, i - run));
        if (code != 0x10000)
            append_code(out, code);
        else
            out.append(replacement);
        // For "_", only the underscore is replaced; the rest is copied as it stands.
        run = c == '_' ? i + 1 : i + consumed;
        i += consumed - 1;
    }
    out.append(text.substr(run));
}

void append_attribute(std::string &out, std::string_view text)
{
    std::string escaped;
    append_escaped(escaped, text);
    for (const char c : escaped) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // A reader turns a tab or line feed in an attribute into a space, but not their references.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c; break;
        }
    }
}

bool needs_space_preserve(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

} // namespace xml_text
