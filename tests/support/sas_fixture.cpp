#include "support/sas_fixture.h"

#include <QFile>

#include <readstat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fixture {

namespace {

ssize_t write_bytes(const void *data, size_t len, void *ctx)
{
    return static_cast<ssize_t>(std::fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

ssize_t append_bytes(const void *data, size_t len, void *ctx)
{
    static_cast<std::string *>(ctx)->append(static_cast<const char *>(data), len);
    return static_cast<ssize_t>(len);
}

// The key to hand ReadStat's catalog writer so that it stores the bytes SAS stores for
// `value`. The writer stores a key negated; SAS stores a number from 0 up with its sign bit
// set, a negative one with every bit inverted, and a missing value as the inverted bits of
// its NaN (the byte after the first two: 0 for ._, 1 for ., 2 to 27 for .A to .Z).
double sas_catalog_key(const Value &value)
{
    std::uint64_t stored = 0;
    if (const auto *m = std::get_if<Missing>(&value)) {
        const std::uint64_t tag = m->tag == '_' ? 0 : m->tag ? static_cast<std::uint64_t>(m->tag - 'A' + 2) : 1;
        stored = tag << 40 | 0xFF'FFFF'FFFF;
    } else {
        const double number = std::get<double>(value);
        stored = std::signbit(number) ? ~std::bit_cast<std::uint64_t>(number)
                                      : std::bit_cast<std::uint64_t>(number) | std::uint64_t(1) << 63;
    }
    return -std::bit_cast<double>(stored);
}

// ReadStat's catalog writer points the index entries of every format but the first 16 bytes
// too early (each block on the page has a 16-byte link header before it); points them right.
void fix_block_pointers(std::string &catalog)
{
    const auto int32_at = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, catalog.data() + at, 4);
        return static_cast<std::size_t>(v);
    };
    const std::size_t header_size = int32_at(196), page_size = int32_at(200);
    const std::size_t index = header_size + page_size + 856, blocks = header_size + 3 * page_size;
    std::int16_t block = 16;
    for (std::size_t entry = index; catalog.compare(entry, 4, "XLSR") == 0; entry += 212) {
        std::memcpy(catalog.data() + entry + 8, &block, 2);
        std::int16_t length;
        std::memcpy(&length, catalog.data() + blocks + block + 6, 2);
        block = static_cast<std::int16_t>(block + 16 + length);
    }
}

} // namespace

Variable numbers(std::string name, std::vector<Value> values, std::string format)
{
    return {std::move(name), std::move(format), std::move(values), 0, {}};
}

Variable labelled(Variable variable, std::string label)
{
    variable.label = std::move(label);
    return variable;
}

Variable texts(std::string name, std::vector<std::string> values)
{
    std::size_t width = 1;
    std::vector<Value> cells;
    for (std::string &v : values) {
        width = std::max(width, v.size());
        cells.emplace_back(std::move(v));
    }
    return {std::move(name), {}, std::move(cells), width, {}};
}

bool write(const QString &path, Format format, const std::vector<Variable> &variables, std::string *error)
{
    const auto fail = [&](readstat_error_t e) {
        if (error)
            *error = readstat_error_message(e);
        return false;
    };
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(QFile::encodeName(path).constData(), "wb"),
                                                       &std::fclose);
    if (!file)
        return fail(READSTAT_ERROR_OPEN);
    std::unique_ptr<readstat_writer_t, decltype(&readstat_writer_free)> writer(readstat_writer_init(),
                                                                               &readstat_writer_free);
    readstat_set_data_writer(writer.get(), write_bytes);

    std::vector<readstat_variable_t *> handles;
    for (const Variable &v : variables) {
        readstat_variable_t *h = v.text_width > 0
                                     ? readstat_add_variable(writer.get(), v.name.c_str(), READSTAT_TYPE_STRING, v.text_width)
                                     : readstat_add_variable(writer.get(), v.name.c_str(), READSTAT_TYPE_DOUBLE, 8);
        if (!v.format.empty())
            readstat_variable_set_format(h, v.format.c_str());
        if (!v.label.empty())
            readstat_variable_set_label(h, v.label.c_str());
        handles.push_back(h);
    }
    const long rows = variables.empty() ? 0 : static_cast<long>(variables.front().values.size());
    if (format == Format::sas7bdat_compressed)
        readstat_writer_set_compression(writer.get(), READSTAT_COMPRESS_ROWS);
    if (format == Format::sas7bdat_32bit)
        readstat_writer_set_file_format_is_64bit(writer.get(), 0);
    if (format == Format::xport5)
        readstat_writer_set_file_format_version(writer.get(), 5);
    readstat_error_t e = format == Format::xport || format == Format::xport5
                             ? readstat_begin_writing_xport(writer.get(), file.get(), rows)
                             : readstat_begin_writing_sas7bdat(writer.get(), file.get(), rows);
    if (e != READSTAT_OK)
        return fail(e);
    for (long row = 0; row < rows; ++row) {
        if ((e = readstat_begin_row(writer.get())) != READSTAT_OK)
            return fail(e);
        for (std::size_t i = 0; i < variables.size(); ++i) {
            const Value &value = variables[i].values.at(static_cast<std::size_t>(row));
            if (const auto *m = std::get_if<Missing>(&value))
                e = m->tag ? readstat_insert_tagged_missing_value(writer.get(), handles[i], m->tag)
                           : readstat_insert_missing_value(writer.get(), handles[i]);
            else if (const auto *d = std::get_if<double>(&value))
                e = readstat_insert_double_value(writer.get(), handles[i], *d);
            else
                e = readstat_insert_string_value(writer.get(), handles[i], std::get<std::string>(value).c_str());
            if (e != READSTAT_OK)
                return fail(e);
        }
        if ((e = readstat_end_row(writer.get())) != READSTAT_OK)
            return fail(e);
    }
    if ((e = readstat_end_writing(writer.get())) != READSTAT_OK)
        return fail(e);
    return std::fflush(file.get()) == 0;
}

} // namespace fixture

namespace fixture {

bool write_catalog(const QString &path, const std::vector<CatalogFormat> &formats, std::string *error)
{
    std::unique_ptr<readstat_writer_t, decltype(&readstat_writer_free)> writer(readstat_writer_init(),
                                                                               &readstat_writer_free);
    std::string bytes;
    readstat_set_data_writer(writer.get(), append_bytes);
    for (const CatalogFormat &format : formats) {
        const bool text = format.name.starts_with('$');
        readstat_label_set_t *set = readstat_add_label_set(writer.get(), text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                                           format.name.c_str());
        for (const auto &[value, label] : format.entries) {
            if (text)
                readstat_label_string_value(set, std::get<std::string>(value).c_str(), label.c_str());
            else
                readstat_label_double_value(set, sas_catalog_key(value), label.c_str());
        }
    }
    readstat_error_t e = readstat_begin_writing_sas7bcat(writer.get(), &bytes);
    if (e == READSTAT_OK)
        e = readstat_end_writing(writer.get());
    if (e != READSTAT_OK) {
        if (error)
            *error = readstat_error_message(e);
        return false;
    }
    fix_block_pointers(bytes);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

bool write_big(const QString &path)
{
    std::vector<Value> values;
    for (int i = 0; i < 400000; ++i)
        values.emplace_back(i * 1.0000001);
    return write(path, Format::sas7bdat, {numbers("A", values), numbers("B", values, "DATETIME20")});
}

} // namespace fixture
