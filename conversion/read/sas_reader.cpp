#include "conversion/read/sas_reader.h"

#include "conversion/read/readstat_reading.h"
#include "conversion/read/xport_halves.h"
#include "conversion/read/xport_layout.h"

#include <QFile>

#include <optional>

namespace {

DataTable read_table(const QByteArray &native_path, SasFormat format, const ReadOptions &options, ReadReport *report)
{
    DataSetHeader library; // a transport file's release and host, as its first headers give them
    if (format == SasFormat::xport) {
        xport::check_whole(native_path.constData(), &library);
        if (std::optional<HalvesReading> halves = read_xport_in_halves(native_path.constData(), options.halves_threshold, options.encoding)) {
            if (report) {
                report->first_half_records = halves->first_half_records;
                report->header = std::move(halves->header);
                report->header.release = library.release;
                report->header.host = library.host;
            }
            return std::move(halves->table);
        }
    }
    Reading reading(format, {}, options.encoding);
    reading.run(native_path.constData());
    reading.throw_failure();
    if (report) {
        report->header = std::move(reading.context.header);
        report->header.lengths = reading.context.widths;
        if (format == SasFormat::xport) {
            report->header.release = library.release;
            report->header.host = library.host;
        }
    }
    return reading.take_table();
}

} // namespace

DataTable read_sas_file(const QString &path, SasFormat format, const ReadOptions &options, ReadReport *report)
{
    if (report)
        *report = {};
    DataTable table = read_table(QFile::encodeName(path), format, options, report);
    apply_user_formats(table, options.formats);
    return table;
}
