// Turns the text of a SAS file, as stored, into UTF-8: one value at a time, each decoded from
// a fresh state (so that no character is held back into the next value), and each byte
// sequence that does not decode replaced by U+FFFD on its own.
#pragma once

#include "conversion/read/text/sas_encodings.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// The decoder of one character set. Not shared between threads.
class TextDecoder
{
public:
    /// A decoder for `encoding`. Throws ConversionError when glibc's iconv has no converter
    /// by the name the encoding gives.
    explicit TextDecoder(const SasEncoding &encoding);

    /// A decoder for the character set called `name`: SAS's name for one of sas_encodings()
    /// (any case), or else a name that glibc's iconv knows. Nothing when it is neither.
    static std::optional<TextDecoder> named(std::string_view name);

    /// A decoder for a file that declares a character set by a code not known: ASCII is
    /// read as ASCII, and the first other byte throws ConversionError naming `code`.
    static TextDecoder for_unknown_code(int code);

    /// A decoder for the character set a file's header declares by `code`: the one of
    /// sas_encodings() of that code, or for_unknown_code(). Throws as the constructor does.
    static TextDecoder declared(int code);

    TextDecoder(TextDecoder &&) noexcept;
    TextDecoder &operator=(TextDecoder &&) noexcept;
    ~TextDecoder();

    /// `raw` as valid UTF-8: `raw` itself when it is that already as stored (ASCII, for one),
    /// else a view of a buffer that the next call reuses.
    std::string_view decode(std::string_view raw);

private:
    struct Iconv;

    TextDecoder() = default;
    std::string_view decode_with_iconv(std::string_view raw);
    std::string_view decode_single_byte(std::string_view raw);
    std::string_view decode_double_byte(std::string_view raw);

    SasEncoding encoding_{0, "", Decoding::undeclared};
    int unknown_code_ = -1;
    std::unique_ptr<Iconv> iconv_; // for Decoding::iconv, and Windows-1252 for Decoding::undeclared
    std::string buffer_;
};
