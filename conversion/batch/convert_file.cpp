#include "conversion/batch/convert_file.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/file_digest.h"
#include "conversion/core/paths.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/catalog/format_listing.h"
#include "conversion/read/catalog/user_formats.h"
#include "conversion/read/file_kind.h"

#include <QFile>

#include <ctime>
#include <sys/stat.h>

QString workbook_path(const QString &path, const QString &output_dir)
{
    return paths::join(output_dir, paths::stem(paths::base_name(path)) + QStringLiteral(".xlsx"));
}

bool is_format_catalog(const QString &path)
{
    return paths::extension(path).toLower() == QLatin1String(".sas7bcat");
}

SasFormat input_format(const QString &path)
{
    const QString extension = paths::extension(path).toLower();
    if (extension == QLatin1String(".sas7bdat"))
        return SasFormat::sas7bdat;
    if (extension == QLatin1String(".xpt"))
        return SasFormat::xport;
    throw ConversionError("Unsupported file type: " + extension.toStdString());
}

namespace {

// What identifies the file's content at a moment, to tell whether it changed meanwhile.
struct FileState
{
    struct timespec modified{};
    off_t size = -1;
    ino_t inode = 0;
    bool operator==(const FileState &other) const
    {
        return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
               && size == other.size && inode == other.inode;
    }
};

FileState state_of(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_mtim, info.st_size, info.st_ino};
}

// A format catalog as an input: the listing of its formats, and what its header says of it.
DataTable read_catalog(const QString &path, const ConvertOptions &options, DataSetHeader &header,
                       std::size_t &formats)
{
    const FormatLibrary library = read_format_library(path, options.read.encoding, &header);
    formats = library.formats.size() + library.not_applied.size();
    return format_listing(library);
}

} // namespace

DataTable read_input(const QString &path, const ConvertOptions &options, DataSetContents *contents,
                     DataSetHeader *header)
{
    const bool catalog = is_format_catalog(path);
    const SasFormat format = catalog ? SasFormat::sas7bdat : input_format(path);
    // Before anything opens it: a named pipe would hold the batch until a writer came.
    if (const std::optional<std::string> special = special_file(QFile::encodeName(path).constData()))
        throw ConversionError("This is " + *special + ", not a SAS file");
    DataSetHeader own_header;
    DataSetHeader &read_header = header ? *header : own_header;
    std::size_t formats = 0;
    const auto read = [&] {
        if (catalog)
            return read_catalog(path, options, read_header, formats);
        ReadReport report;
        DataTable table = read_sas_file(path, format, options.read, &report);
        read_header = std::move(report.header);
        return table;
    };
    if (!contents || !options.contents)
        return read();
    const FileState before = state_of(path);
    const FileDigest digest = digest_file(path);
    DataTable table = read();
    if (!(state_of(path) == before) || before.size != static_cast<off_t>(digest.size))
        throw ConversionError("The file changed while it was read; its size and SHA-256 would not be those read");
    std::vector<std::string> labelled;
    for (const Column &column : table.columns) {
        const FormatDefinition *format = applied_user_format(column, options.read.formats);
        labelled.push_back(format ? format->name : std::string());
    }
    *contents = describe_data_set(table, read_header, path.toStdString(), digest, labelled, options.workbook.display);
    contents->read_encoding = options.read.encoding;
    contents->formats = formats;
    return table;
}

ConversionFacts conversion_facts(const ConvertOptions &options)
{
    return {"Quillmont " QUILLMONT_VERSION, options.command_options, static_cast<std::int64_t>(std::time(nullptr))};
}

void convert_file(const QString &path, const QString &output_dir, const ConvertOptions &options)
{
    if (!options.contents) {
        write_workbook(read_input(path, options), workbook_path(path, output_dir), options.workbook);
        return;
    }
    DataSetContents described;
    const DataTable table = read_input(path, options, &described);
    described.sheet = "Sheet1";
    ContentsTable contents;
    contents.add(described);
    contents.add_conversion(conversion_facts(options));
    if (!options.read.formats.empty())
        contents.formats = format_listing(options.read.formats);
    write_workbook(table, workbook_path(path, output_dir), options.workbook, &contents);
}
