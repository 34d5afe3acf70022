#include "conversion/converter_thread.h"

#include "conversion/convert_file.h"
#include "conversion/paths.h"
#include "conversion/read/format_catalog.h"
#include "conversion/status_text.h"

#include <exception>
#include <new>

ConverterThread::ConverterThread(QStringList files, QString output_dir, ConvertOptions options,
                                 ConvertFunction convert)
    : QThread(nullptr), files(std::move(files)), output_dir(std::move(output_dir)), options(std::move(options)),
      convert(convert)
{
}

ConverterThread::~ConverterThread()
{
    request_stop();
    wait();
}

void ConverterThread::request_stop()
{
    stop_requested = true;
}

void ConverterThread::run()
{
    // The catalog is read once for the whole batch; when it cannot be, every file fails
    // with its reason and none is converted.
    ConvertOptions batch_options = options;
    std::exception_ptr catalog_failure;
    if (!convert && !options.format_catalog.isEmpty()) {
        try {
            batch_options.read.formats = read_format_catalog(options.format_catalog);
        } catch (...) {
            catalog_failure = std::current_exception();
        }
    }
    const qsizetype total = files.size();
    qsizetype idx = 0;
    for (; idx < total && !stop_requested; ++idx) {
        const QString &path = files[idx];
        const QString name = paths::base_name(path);
        QString failure;
        bool failed = true;
        try {
            emit status(status_text::processing(name));
            if (catalog_failure)
                std::rethrow_exception(catalog_failure);
            if (convert)
                convert(path, output_dir);
            else
                convert_file(path, output_dir, batch_options);
            failed = false;
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("Not enough memory to convert this file");
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (failed)
            emit status(status_text::error(name, failure));
        // Division first, then the multiplication, truncated: 100 files report 28 twice.
        emit progress(static_cast<int>(static_cast<double>(idx + 1) / static_cast<double>(total) * 100));
    }
    // A batch cut short by a stop request must not claim to be complete.
    const bool stopped_early = idx < total;
    emit status(QLatin1String(stopped_early ? status_text::stopped : status_text::complete));
    emit finished();
}
