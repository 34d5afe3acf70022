#include "conversion/read/format_catalog.h"

#include "conversion/conversion_error.h"
#include "conversion/read/input_file.h"
#include "conversion/read/readstat_reading.h"
#include "conversion/read/sas_formats.h"
#include "conversion/utf8.h"

#include <QFile>

#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

namespace {

struct CatalogReading
{
    FormatCatalog catalog;
    std::string reader_message;
    std::exception_ptr failure; // an exception must not cross ReadStat's C frames
};

// A text of the catalog (ReadStat decodes it from the catalog's encoding), as text takes the
// same road as a variable's name.
std::string catalog_text(const char *raw)
{
    std::string text;
    utf8::append_valid(text, raw ? raw : "");
    return text;
}

int on_value_label(const char *format, readstat_value_t value, const char *label, void *ctx)
{
    auto *reading = static_cast<CatalogReading *>(ctx);
    try {
        UserFormat &user_format = reading->catalog.formats[format_name(catalog_text(format))];
        std::string text = catalog_text(label);
        if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING)
            user_format.add_text(catalog_text(readstat_string_value(value)), std::move(text));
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

using Parser = std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)>;

} // namespace

double catalog_number(double reported)
{
    if (!std::signbit(reported))
        return reported;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(reported) ^ 0x7FFF'FFFF'FFFF'FFFF);
}

FormatCatalog read_format_catalog(const QString &path)
{
    const std::string name = path.toStdString();
    Parser parser(readstat_parser_init(), readstat_parser_free);
    if (!parser)
        throw std::bad_alloc();
    InputFile file;
    file.attach(parser.get());
    CatalogReading reading;
    readstat_set_value_label_handler(parser.get(), on_value_label);
    readstat_set_error_handler(parser.get(), on_error);
    const readstat_error_t result = readstat_parse_sas7bcat(parser.get(), QFile::encodeName(path).constData(), &reading);
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    if (result != READSTAT_OK)
        throw ConversionError("The format catalog " + name + " could not be read: "
                              + readstat_failure_text(result, file, reading.reader_message));
    if (reading.catalog.formats.empty())
        throw ConversionError("The format catalog " + name + " holds no formats");
    return std::move(reading.catalog);
}
