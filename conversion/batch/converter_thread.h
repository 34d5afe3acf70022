// The batch worker: converts a list of files one after another on its own thread and
// reports through signals, delivered to the window by queued connections.
#pragma once

#include "conversion/batch/convert_file.h"

#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <csignal>
#include <functional>

/// Runs one batch. Construct it with its own copies of the paths and the folder, connect
/// progress, status and finished (in that order), and file_failed where failures are counted
/// or listed, then start() it.
///
/// A file whose workbook this batch has already written from another input fails, naming
/// that input, and the earlier workbook stays.
///
/// With options.single_workbook every file goes into that one workbook (StudyWorkbook),
/// written once at the end, after the last file's status; a failure to write it is reported
/// as a failure of every file it held.
///
/// Note on `finished`: QThread has a finished() signal of its own, emitted once the thread
/// has ended. This class declares its own `finished`, emitted by run() as its last act, so
/// the thread may still be ending when it arrives. Connect by member pointer:
/// &ConverterThread::finished is the batch's end, &QThread::finished the thread's.
class ConverterThread : public QThread
{
    Q_OBJECT

public:
    /// The signals that ask a batch to stop (Ctrl-C, `kill`, a logout). They are blocked on
    /// the batch's thread and every thread it starts, so that their handlers run elsewhere.
    static constexpr std::array<int, 3> stop_signal_numbers{SIGINT, SIGTERM, SIGHUP};

    /// How one file is converted: convert_file, or a stand-in for tests.
    using ConvertFunction = std::function<void(const QString &path, const QString &output_dir)>;

    /// Stores the batch, converted with `options`; starts nothing. The thread object has no
    /// parent. `convert`, when given, replaces convert_file (and the options).
    ConverterThread(QStringList files, QString output_dir, ConvertOptions options = {},
                    ConvertFunction convert = nullptr);
    /// Asks the batch to stop after the file in hand and waits for the thread to end.
    ~ConverterThread() override;

    /// Asks the batch to stop after the file in hand: its workbook is completed (or not
    /// written at all) and no further file is started. Safe from any thread.
    void request_stop();

signals:
    /// Share of the list handled so far, 0 to 100, sent after each file.
    void progress(int percent);
    /// "Processing: <name>", "Error: <name> - <message>", and last "Conversion complete!"
    /// (or "Conversion stopped." when a stop request left files unconverted).
    void status(const QString &text);
    /// The batch is over; sent after the closing status.
    void finished();
    /// The file at `path` (as listed) failed with `message`; sent just before its "Error: "
    /// status line, so that a listener can tell failures apart without reading status text.
    void file_failed(const QString &path, const QString &message);

protected:
    void run() override;

private:
    const QStringList files;
    const QString output_dir;
    const ConvertOptions options;
    const ConvertFunction convert;
    std::atomic<bool> stop_requested{false};
};
