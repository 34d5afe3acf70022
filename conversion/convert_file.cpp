#include "conversion/convert_file.h"

#include "conversion/conversion_error.h"
#include "conversion/paths.h"

QString workbook_path(const QString &path, const QString &output_dir)
{
    return paths::join(output_dir, paths::stem(paths::base_name(path)) + QStringLiteral(".xlsx"));
}

void convert_file(const QString &path, const QString &output_dir, const ConvertOptions &options)
{
    const QString extension = paths::extension(path).toLower();
    SasFormat format;
    if (extension == QLatin1String(".sas7bdat"))
        format = SasFormat::sas7bdat;
    else if (extension == QLatin1String(".xpt"))
        format = SasFormat::xport;
    else
        throw ConversionError("Unsupported file type: " + extension.toStdString());

    const DataTable table = read_sas_file(path, format, options.read);
    write_workbook(table, workbook_path(path, output_dir), options.workbook);
}
