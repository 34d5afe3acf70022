// For test_text_decoding.py: decodes samples as the reader does. "decode_text list" prints
// the character sets known, one a line: code, SAS's name, and how each is decoded. Otherwise
// each line of stdin, "CODE HEX", is decoded from a fresh state and printed as the hex of its
// UTF-8, or as "! MESSAGE" when decoding refuses it.
#include "conversion/core/conversion_error.h"
#include "conversion/read/text/sas_encodings.h"
#include "conversion/read/text/text_decoder.h"

#include <QByteArray>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == "list") {
        for (const SasEncoding &e : sas_encodings()) {
            const char *how = e.decoding == Decoding::iconv         ? e.iconv_name
                              : e.decoding == Decoding::utf8        ? "utf-8"
                              : e.decoding == Decoding::undeclared  ? "undeclared"
                              : e.decoding == Decoding::single_byte ? "single-byte table"
                                                                    : "double-byte table";
            std::printf("%d\t%s\t%s\n", e.code, e.name, how);
        }
        return 0;
    }
    std::map<int, TextDecoder> decoders;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const int code = std::stoi(line.substr(0, space));
        const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(line.substr(space + 1)));
        try {
            auto at = decoders.find(code);
            if (at == decoders.end()) {
                const SasEncoding *encoding = sas_encoding_for_code(code);
                at = decoders.emplace(code, encoding ? TextDecoder(*encoding) : TextDecoder::for_unknown_code(code)).first;
            }
            const std::string_view text = at->second.decode(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
            std::cout << QByteArray(text.data(), static_cast<qsizetype>(text.size())).toHex().toStdString() << '\n';
        } catch (const ConversionError &error) {
            std::cout << "! " << error.what() << '\n';
        }
    }
    return 0;
}
