#include "conversion/convert_file.h"

#include "conversion/conversion_error.h"
#include "conversion/paths.h"

QString workbook_path(const QString &path, const QString &output_dir)
{
    return paths::join(output_dir, paths::stem(paths::base_name(path)) + QStringLiteral(".xlsx"));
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

void convert_file(const QString &path, const QString &output_dir, const ConvertOptions &options)
{
    const DataTable table = read_sas_file(path, input_format(path), options.read);
    write_workbook(table, workbook_path(path, output_dir), options.workbook);
}
