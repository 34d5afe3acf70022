#include "conversion/converter_thread.h"

#include "conversion/batch_workbooks.h"
#include "conversion/convert_file.h"
#include "conversion/paths.h"
#include "conversion/status_text.h"

#include <csignal>
#include <exception>
#include <new>
#include <pthread.h>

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
    // The stop signals go to the thread that waits for them, never to this one or to the
    // helpers it starts (they inherit its mask): a handler run here could interrupt a system
    // call, and an open() of a network file that fails with EINTR would fail the file in hand.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (const int signal_number : stop_signal_numbers)
        sigaddset(&stop_signals, signal_number);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const qsizetype total = files.size();
    BatchWorkbooks written;
    qsizetype idx = 0;
    for (; idx < total && !stop_requested; ++idx) {
        const QString &path = files[idx];
        const QString name = paths::base_name(path);
        QString failure;
        bool failed = true;
        try {
            emit status(status_text::processing(name));
            const QString workbook = workbook_path(path, output_dir);
            written.check(path, workbook);
            if (convert)
                convert(path, output_dir);
            else
                convert_file(path, output_dir, options);
            failed = false;
            written.add(path, workbook);
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("Not enough memory to convert this file");
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (failed) {
            emit file_failed(path, failure);
            emit status(status_text::error(name, failure));
        }
        // Division first, then the multiplication, truncated: 100 files report 28 twice.
        emit progress(static_cast<int>(static_cast<double>(idx + 1) / static_cast<double>(total) * 100));
    }
    // A batch cut short by a stop request must not claim to be complete.
    const bool stopped_early = idx < total;
    emit status(QLatin1String(stopped_early ? status_text::stopped : status_text::complete));
    emit finished();
}
