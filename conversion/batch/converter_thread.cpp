#include "conversion/batch/converter_thread.h"

#include "conversion/batch/batch_workbooks.h"
#include "conversion/batch/convert_file.h"
#include "conversion/batch/status_text.h"
#include "conversion/batch/study_workbook.h"
#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"

#include <QSet>

#include <csignal>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <pthread.h>

ConverterThread::ConverterThread(QStringList files, QString output_dir, ConvertOptions options,
                                 ConvertFunction convert)
    : QThread(nullptr), files(std::move(files)), output_dir(std::move(output_dir)), options(std::move(options)),
      convert(std::move(convert))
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

namespace {

// Runs `step`; returns nothing when it succeeds, else what made it fail.
std::optional<QString> failure_of(const std::function<void()> &step)
{
    try {
        step();
        return {};
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Not enough memory to convert this file");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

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
    const bool one_workbook = !options.single_workbook.isEmpty();
    std::optional<StudyWorkbook> study;
    std::optional<QString> study_failure; // why the one workbook could not even be started
    if (one_workbook)
        study_failure = failure_of([&] { study.emplace(options.single_workbook, options); });
    // Base names that more than one input has: their failures name the input in full.
    QSet<QString> shared_names;
    {
        QSet<QString> seen;
        for (const QString &path : files) {
            if (const QString name = paths::base_name(path); seen.contains(name))
                shared_names.insert(name);
            else
                seen.insert(name);
        }
    }
    const auto fail = [&](const QString &path, const QString &failure) {
        const QString name = paths::base_name(path);
        const QString message = shared_names.contains(name)
                                    ? status_text::message_naming(path, failure)
                                    : failure;
        emit file_failed(path, message);
        emit status(status_text::error(name, message));
    };
    QStringList converted; // into the one workbook
    BatchWorkbooks written;
    qsizetype idx = 0;
    for (; idx < total && !stop_requested; ++idx) {
        const QString &path = files[idx];
        const QString name = paths::base_name(path);
        emit status(status_text::processing(name));
        const std::optional<QString> failure = failure_of([&] {
            if (one_workbook) {
                if (!study)
                    throw ConversionError(study_failure.value_or(QString()).toStdString());
                study->add(path);
                return;
            }
            const QString workbook = workbook_path(path, output_dir);
            written.check(path, workbook);
            if (convert)
                convert(path, output_dir);
            else
                convert_file(path, output_dir, options);
            written.add(path, workbook);
        });
        if (failure) {
            if (study)
                study->add_failure(path, *failure);
            fail(path, *failure);
        } else if (one_workbook) {
            converted.push_back(path);
        }
        // Division first, then the multiplication, truncated: 100 files report 28 twice.
        emit progress(static_cast<int>(static_cast<double>(idx + 1) / static_cast<double>(total) * 100));
    }
    // A batch cut short by a stop request must not claim to be complete.
    const bool stopped_early = idx < total;
    if (study) {
        for (qsizetype rest = idx; rest < total; ++rest)
            study->add_not_started(files[rest]);
        // Written once, at the end: when that fails, no input was converted after all.
        if (const std::optional<QString> failure = failure_of([&] { study->commit(); })) {
            for (const QString &path : converted) {
                fail(path, *failure);
            }
        }
    }
    // Once per batch, not per file: the same format is missing from every data set that uses it.
    if (const std::vector<std::string> missing = options.read.formats.names_not_found(); !missing.empty()) {
        QStringList names;
        for (const std::string &name : missing)
            names.push_back(QString::fromStdString(name));
        emit status(status_text::formats_not_found(names));
    }
    for (const auto &[name, kind] : options.read.formats.formats_not_applied())
        emit status(status_text::format_not_applied(QString::fromStdString(name), QString::fromStdString(kind)));
    emit status(QLatin1String(stopped_early ? status_text::stopped : status_text::complete));
    emit finished();
}
