#include "support/sas_fixture.h"

#include <QFile>

#include <readstat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace fixture {

namespace {

ssize_t write_bytes(const void *data, size_t len, void *ctx)
{
    return static_cast<ssize_t>(std::fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

} // namespace

Variable numbers(std::string name, std::vector<Value> values, std::string format)
{
    return {std::move(name), std::move(format), std::move(values), 0};
}

Variable texts(std::string name, std::vector<std::string> values)
{
    std::size_t width = 1;
    std::vector<Value> cells;
    for (std::string &v : values) {
        width = std::max(width, v.size());
        cells.emplace_back(std::move(v));
    }
    return {std::move(name), {}, std::move(cells), width};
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
