// libFuzzer target: arbitrary bytes read as a SAS format catalog (.sas7bcat), the file that
// quillmont-convert's --formats names, through ReadStat's catalog parser. Whatever the bytes,
// reading must end in a catalog or a ConversionError: never another exception, a crash, a
// leak, a hang or a runaway allocation. Each format read is then asked for the labels of a
// few values, as labelling a table does.

#include "conversion/core/conversion_error.h"
#include "conversion/read/catalog/format_catalog.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One folder for the whole run (in TMPDIR, a tmpfs under `make fuzz`).
    static const QTemporaryDir dir;
    static const QString input = dir.filePath(QStringLiteral("formats.sas7bcat"));

    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    FormatCatalog catalog;
    try {
        catalog = read_format_catalog(input);
    } catch (const ConversionError &) {
        return 0; // a refused catalog is a correct outcome; anything else thrown escapes
    }
    for (const auto &[name, format] : catalog.formats) {
        for (const double value : {0.0, 1.0, -7.0, 1e-13, std::nan("")})
            (void)format.number_label(value);
        (void)format.text_label("");
        (void)format.text_label(name);
    }
    return 0;
}
