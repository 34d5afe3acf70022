#include "conversion/read/sas_reader.h"

#include "conversion/core/conversion_error.h"
#include "conversion/read/file_kind.h"
#include "conversion/read/readstat/reading.h"
#include "conversion/read/sas7bdat/preparation.h"
#include "conversion/read/sas7bdat/row_ranges.h"
#include "conversion/read/xport/record_parts.h"
#include "conversion/read/xport/record_structure.h"

#include <QFile>

#include <limits>
#include <optional>

namespace {

DataTable read_table(const QByteArray &native_path, SasFormat format, const ReadOptions &options, ReadReport *report)
{
    DataSetHeader library; // a transport file's release and host, as its first headers give them
    FileView view;
    int row_limit = 0;
    if (format == SasFormat::xport) {
        const std::optional<xport::StatedObservations> stated = xport::check_whole(native_path.constData(), &library);
        // ReadStat holds back blank observations until one that is not blank follows, and
        // drops those at the end. Where the header counts them they are observations: the
        // parser is shown zeros after the last, so that it delivers them, and stops there.
        const bool ends_blank = stated && stated->ends_blank && stated->count <= std::numeric_limits<int>::max();
        if (ends_blank) {
            view.end = static_cast<off_t>(stated->start + stated->count * stated->length);
            view.appended = static_cast<off_t>(stated->length);
            row_limit = static_cast<int>(stated->count);
        } else if (std::optional<RecordPartsReading> parts = read_xport_in_parts(
                       native_path.constData(), options.parts_threshold, options.parts, options.encoding)) {
            if (report) {
                report->part_records = std::move(parts->part_records);
                report->header = std::move(parts->header);
                report->header.release = library.release;
                report->header.host = library.host;
            }
            return std::move(parts->table);
        }
    }
    Reading reading(format, view, options.encoding);
    bool to_read = true;
    if (format == SasFormat::sas7bdat) {
        ShownFile shown = prepare_sas7bdat(native_path.constData(), reading.context.header);
        if (std::optional<RangesReading> ranges =
                read_sas7bdat_in_ranges(native_path.constData(), shown, reading.context.header, options.parts_threshold,
                                        options.parts, options.encoding)) {
            if (report) {
                report->part_records = std::move(ranges->range_records);
                report->header = std::move(ranges->header);
            }
            return std::move(ranges->table);
        }
        to_read = shown.has_variables; // else nothing for ReadStat to read
        if (to_read)
            reading.show(std::move(shown));
    }
    if (to_read)
        reading.run(native_path.constData(), row_limit);
    // ReadStat cannot make room for no variables at all; such a file is an empty table.
    if (format == SasFormat::xport && reading.failed_on_no_variables()
        && xport::describes_no_variables(native_path.constData()))
        reading.accept_no_variables();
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
    const QByteArray native_path = QFile::encodeName(path);
    // A file of another kind is named for what it is, rather than by how the reader failed or
    // by an empty table: ReadStat's data set reader takes a format catalog for a data set
    // without variables.
    const auto throw_if_other_kind = [&] {
        const FileKind expected = format == SasFormat::xport ? FileKind::xport : FileKind::sas7bdat;
        if (std::optional<std::string> other = file_kind_mismatch(native_path.constData(), expected))
            throw ConversionError(*other);
    };
    DataTable table;
    try {
        table = read_table(native_path, format, options, report);
    } catch (const ConversionError &) {
        throw_if_other_kind();
        throw;
    }
    if (table.columns.empty())
        throw_if_other_kind();
    apply_user_formats(table, options.formats);
    return table;
}
