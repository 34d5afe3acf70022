#include "conversion/read/sas_reader.h"

#include "conversion/read/readstat_reading.h"
#include "conversion/read/xport_halves.h"

#include <QFile>

#include <optional>

DataTable read_sas_file(const QString &path, SasFormat format, const ReadOptions &options, ReadReport *report)
{
    const QByteArray native_path = QFile::encodeName(path);
    if (report)
        *report = {};
    if (format == SasFormat::xport) {
        if (std::optional<HalvesReading> halves = read_xport_in_halves(native_path.constData(), options.halves_threshold, options.encoding)) {
            if (report)
                report->first_half_records = halves->first_half_records;
            return std::move(halves->table);
        }
    }
    Reading reading(format, {}, options.encoding);
    reading.run(native_path.constData());
    reading.throw_failure();
    return reading.take_table();
}
