#include "conversion/read/catalog/format_catalog.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/unique_fd.h"
#include "conversion/read/file_kind.h"
#include "conversion/read/format_names.h"
#include "conversion/read/input_file.h"
#include "conversion/read/readstat_errors.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/text/sas_encodings.h"
#include "conversion/read/text/text_decoder.h"

#include <QFile>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

struct CatalogReading
{
    FormatCatalog catalog;
    std::optional<TextDecoder> text; // names, values and labels, as stored, into UTF-8
    std::string reader_message;
    std::exception_ptr failure; // an exception must not cross ReadStat's C frames

    std::string decoded(const char *raw) { return std::string(text->decode(raw ? raw : "")); }
};

int on_value_label(const char *format, readstat_value_t value, const char *label, void *ctx)
{
    auto *reading = static_cast<CatalogReading *>(ctx);
    try {
        UserFormat &user_format = reading->catalog.formats[format_name(reading->decoded(format))];
        std::string text = reading->decoded(label);
        if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING)
            user_format.add_text(reading->decoded(readstat_string_value(value)), std::move(text));
        else if (readstat_value_is_tagged_missing(value))
            user_format.add_missing(readstat_value_tag(value), std::move(text));
        else if (readstat_value_is_system_missing(value))
            user_format.add_missing(0, std::move(text));
        else
            user_format.add_number(catalog_number(readstat_double_value(value)), std::move(text));
        return READSTAT_HANDLER_OK;
    } catch (...) {
        reading->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

void on_error(const char *message, void *ctx)
{
    if (message)
        static_cast<CatalogReading *>(ctx)->reader_message = message;
}

// The decoder of the catalog's text: the character set `encoding` names, else the one whose
// code the catalog's header holds where a data set's does. Throws ConversionError for a name
// not known.
TextDecoder catalog_decoder(const char *native_path, const std::string &encoding)
{
    if (!encoding.empty()) {
        if (std::optional<TextDecoder> named = TextDecoder::named(encoding))
            return std::move(*named);
        throw ConversionError("Unknown character set: " + encoding);
    }
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    unsigned char code = 0;
    if (!fd || ::pread(fd.get(), &code, 1, sas7bdat::encoding_offset) != 1)
        return TextDecoder(undeclared_encoding()); // ReadStat's own opening reports why
    if (const SasEncoding *declared = sas_encoding_for_code(code))
        return TextDecoder(*declared);
    return TextDecoder::for_unknown_code(code);
}

using Parser = std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)>;

} // namespace

double catalog_number(double reported)
{
    if (!std::signbit(reported))
        return reported;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(reported) ^ 0x7FFF'FFFF'FFFF'FFFF);
}

namespace {

FormatCatalog read_catalog(const QString &path, const QByteArray &native_path, const std::string &encoding)
{
    const std::string name = path.toStdString();
    Parser parser(readstat_parser_init(), readstat_parser_free);
    if (!parser)
        throw std::bad_alloc();
    CatalogReading reading;
    reading.text = catalog_decoder(native_path.constData(), encoding);
    // Text as stored, as for a data set: the header shown to ReadStat declares UTF-8, which
    // it does not convert, and the decoder does the rest.
    InputFile file;
    file.set_patches({{sas7bdat::encoding_offset, 20}});
    file.attach(parser.get());
    readstat_set_file_character_encoding(parser.get(), "UTF-8");
    readstat_set_value_label_handler(parser.get(), on_value_label);
    readstat_set_error_handler(parser.get(), on_error);
    const readstat_error_t result = readstat_parse_sas7bcat(parser.get(), native_path.constData(), &reading);
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    if (result != READSTAT_OK)
        throw ConversionError("The format catalog " + name + " could not be read: "
                              + readstat_failure_text(result, file, reading.reader_message));
    if (reading.catalog.formats.empty())
        throw ConversionError("The format catalog " + name + " holds no formats");
    return std::move(reading.catalog);
}

} // namespace

FormatCatalog read_format_catalog(const QString &path, const std::string &encoding)
{
    const QByteArray native_path = QFile::encodeName(path);
    if (const std::optional<std::string> special = special_file(native_path.constData())) {
        throw ConversionError("The format catalog " + path.toStdString() + " could not be read: this is " + *special
                              + ", not a format catalog");
    }
    try {
        return read_catalog(path, native_path, encoding);
    } catch (const ConversionError &) {
        std::optional<std::string> other = file_kind_mismatch(native_path.constData(), FileKind::sas7bcat);
        if (!other)
            throw;
        (*other)[0] = static_cast<char>(std::tolower(static_cast<unsigned char>((*other)[0])));
        throw ConversionError("The format catalog " + path.toStdString() + " could not be read: " + *other);
    }
}
