// quillmont-convert: the window's batch from a terminal. Runs one ConverterThread over the
// files in the order given. Standard output carries the status lines ("Processing: ...", the
// closing line) and then a one-line summary; standard error carries the error lines, so that
// failures stay in sight when standard output goes to a file or a pipe.
//
// Exit codes: 0 every file converted, 1 some file failed, 2 usage error, 130 interrupted by
// Ctrl-C; 128 + N when ended at once by signal N (SIGHUP 129, SIGPIPE 141, SIGTERM 143).

#include "conversion/converter_thread.h"
#include "conversion/package/temporary_files.h"
#include "conversion/read/format_catalog.h"
#include "conversion/read/text_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;

// What the signal handler reaches, which can only be process-wide: the worker that the
// first Ctrl-C asks to stop (set while a batch runs), and how many Ctrl-Cs came.
std::atomic<ConverterThread *> running_batch{nullptr};
std::atomic<int> interrupts{0};

void on_signal(int signal_number)
{
    // The first Ctrl-C lets the file in hand finish and starts no other.
    if (signal_number == SIGINT && interrupts.fetch_add(1) == 0) {
        if (ConverterThread *batch = running_batch.load())
            batch->request_stop();
        return;
    }
    // A second Ctrl-C, SIGTERM, SIGHUP or a closed standard output ends the process now. The
    // workbook in hand is only a temporary file until complete: remove it, and every
    // workbook is either as it was or whole.
    remove_temporary_files();
    _exit(128 + signal_number);
}

// Prints `reason` as the one line of a usage error and gives its exit code.
int usage_error(const QString &reason, bool point_to_help = true)
{
    std::fprintf(stderr, "quillmont-convert: %s%s\n", qUtf8Printable(reason), point_to_help ? " (see --help)" : "");
    return exit_usage;
}

// What the command line asks for.
struct Options
{
    QStringList files;
    QString output_dir;
    ConvertOptions convert;
};

// An option is declared in the first block, read in the second and checked in the third;
// nothing else knows the command line. Returns -1 when the batch may run, otherwise the
// exit code once help, the version or a usage error has been printed. Nothing is read here
// but the format catalog and the answers to whether the output folder and each input exist
// and are folders.
int read_options(Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts SAS data sets (.sas7bdat) and transport files (.xpt) into Excel workbooks (.xlsx),\n"
                       "one workbook per file, named after it, in the output folder (which must exist).\n"
                       "Status lines and a closing summary go to standard output, error lines to standard error.\n"
                       "Exit status: 0 all converted, 1 some file failed, 2 usage error, 130 interrupted by Ctrl-C,\n"
                       "128+N ended at once by signal N (a second Ctrl-C, SIGTERM, SIGHUP, a closed output)."));
    // Our own help option: Qt's adds --help-all, which lists nothing of ours.
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays this help and exits."));
    parser.addOption(help_option);
    parser.addVersionOption();
    const QCommandLineOption output_option({QStringLiteral("o"), QStringLiteral("output-dir")},
                                           QStringLiteral("Folder to write the workbooks into."),
                                           QStringLiteral("DIR"));
    parser.addOption(output_option);
    const QCommandLineOption encoding_option(
        QStringLiteral("encoding"),
        QStringLiteral("Read every file's text in this character set instead of the one it declares: "
                       "SAS's name (wlatin1, shift-jis, ...) or any that iconv knows."),
        QStringLiteral("NAME"));
    parser.addOption(encoding_option);
    const QCommandLineOption header_option(
        QStringLiteral("header"),
        QStringLiteral("The header: names (the default), labels (a variable without one keeps its name), or both "
                       "(a row of names above a row of labels)."),
        QStringLiteral("WHAT"), QStringLiteral("names"));
    parser.addOption(header_option);
    const QCommandLineOption formats_option(
        QStringLiteral("formats"),
        QStringLiteral("A SAS format catalog (.sas7bcat), read before the batch: values that its formats map are "
                       "written as their labels, all others as they are. A format's single values are applied; its "
                       "ranges, LOW, HIGH and OTHER are not."),
        QStringLiteral("CATALOG"));
    parser.addOption(formats_option);
    const QCommandLineOption missing_option(
        QStringLiteral("missing"),
        QStringLiteral("Special missing values .A to .Z and ._: empty cells (empty, the default), or their letters "
                       "as text (codes). A format's label for one comes first."),
        QStringLiteral("HOW"), QStringLiteral("empty"));
    parser.addOption(missing_option);
    const QCommandLineOption display_option(
        QStringLiteral("display"),
        QStringLiteral("How numbers, dates and times look: plain (the default: numbers as the spreadsheet's General "
                       "shows them, dates and times in ISO 8601) or sas (as SAS shows them under their display "
                       "formats: 00042, 12.3%, 1,234.57, 01JAN2019). The values are the same."),
        QStringLiteral("LOOK"), QStringLiteral("plain"));
    parser.addOption(display_option);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("SAS files to convert, in order."),
                                 QStringLiteral("FILE..."));

    if (!parser.parse(QCoreApplication::arguments()))
        return usage_error(parser.errorText());
    if (parser.isSet(help_option)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    options.files = parser.positionalArguments();
    options.output_dir = parser.value(output_option);
    options.convert.read.encoding = parser.value(encoding_option).toStdString();
    const QString header = parser.value(header_option);
    const QString missing = parser.value(missing_option);
    const QString catalog = parser.value(formats_option);
    const QString display = parser.value(display_option);

    if (options.output_dir.isEmpty())
        return usage_error(QStringLiteral("no output folder given; use -o DIR"));
    if (options.files.isEmpty())
        return usage_error(QStringLiteral("no input files given"));
    if (parser.isSet(encoding_option) && !TextDecoder::named(options.convert.read.encoding))
        return usage_error(QStringLiteral("unknown character set: ") + parser.value(encoding_option));
    // The folder is never created, so a missing one would fail every file in turn.
    const QFileInfo output(options.output_dir);
    if (!output.exists())
        return usage_error(QStringLiteral("the output folder does not exist: ") + options.output_dir, false);
    if (!output.isDir())
        return usage_error(QStringLiteral("the output folder is not a folder: ") + options.output_dir, false);
    for (const QString &file : options.files) {
        if (QFileInfo(file).isDir())
            return usage_error(file + QStringLiteral(" is a folder, not a SAS file; name the files in it"), false);
    }
    WorkbookOptions &workbook = options.convert.workbook;
    if (header == QLatin1String("labels"))
        workbook.header = HeaderRows::labels;
    else if (header == QLatin1String("both"))
        workbook.header = HeaderRows::both;
    else if (header != QLatin1String("names"))
        return usage_error(QStringLiteral("--header takes names, labels or both, not \"%1\"").arg(header));
    if (missing == QLatin1String("codes"))
        workbook.special_missing = SpecialMissing::letter;
    else if (missing != QLatin1String("empty"))
        return usage_error(QStringLiteral("--missing takes empty or codes, not \"%1\"").arg(missing));
    if (display == QLatin1String("sas"))
        workbook.display = DisplayLook::sas;
    else if (display != QLatin1String("plain"))
        return usage_error(QStringLiteral("--display takes plain or sas, not \"%1\"").arg(display));
    // Read once, here: a catalog that does not read would otherwise fail every file in turn.
    if (parser.isSet(formats_option)) {
        if (catalog.isEmpty())
            return usage_error(QStringLiteral("--formats needs a format catalog (.sas7bcat)"));
        try {
            options.convert.read.formats = read_format_catalog(catalog, options.convert.read.encoding);
        } catch (const std::exception &error) { // ConversionError, or no memory for it
            QString reason = QString::fromUtf8(error.what());
            if (!reason.isEmpty())
                reason[0] = reason[0].toLower();
            return usage_error(reason, false);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmont-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMONT_VERSION));

    Options options;
    if (const int exit_code = read_options(options); exit_code >= 0)
        return exit_code;

    const bool show_progress = ::isatty(STDERR_FILENO) == 1;
    const auto clear_progress = [show_progress] {
        if (show_progress)
            std::fputs("\r\033[K", stderr);
    };
    const qsizetype total = options.files.size();
    qsizetype handled = 0;
    qsizetype failed = 0;
    // A failure is announced just before its error line, which therefore goes to stderr.
    bool error_line_next = false;

    ConverterThread batch(options.files, options.output_dir, options.convert);
    QObject::connect(&batch, &ConverterThread::progress, &app, [&](int percent) {
        ++handled;
        if (show_progress)
            std::fprintf(stderr, "\r%3d%%", percent);
    });
    QObject::connect(&batch, &ConverterThread::status, &app, [&](const QString &text) {
        clear_progress();
        std::fprintf(error_line_next ? stderr : stdout, "%s\n", qUtf8Printable(text));
        std::fflush(stdout);
        error_line_next = false;
    });
    QObject::connect(&batch, &ConverterThread::finished, &app, clear_progress);
    QObject::connect(&batch, &ConverterThread::file_failed, &app, [&] {
        ++failed;
        error_line_next = true;
    });
    // The loop ends when the thread itself has ended, after every queued signal was handled.
    QObject::connect(&batch, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    running_batch = &batch;
    // An interrupted call is restarted: the first Ctrl-C must not fail the file in hand.
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal_number, &action, nullptr);

    // The batch's thread starts with the stop signals blocked, as it keeps them (see
    // ConverterThread), so none reaches it before it has blocked them itself.
    sigset_t stop_signals;
    sigset_t unblocked;
    sigemptyset(&stop_signals);
    for (const int signal_number : ConverterThread::stop_signal_numbers)
        sigaddset(&stop_signals, signal_number);
    pthread_sigmask(SIG_BLOCK, &stop_signals, &unblocked);
    batch.start();
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    app.exec();
    batch.wait();
    running_batch = nullptr;

    QString summary = QStringLiteral("Converted %1 of %2 %3; %4 failed")
                          .arg(handled - failed)
                          .arg(total)
                          .arg(total == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                          .arg(failed);
    if (handled < total)
        summary += QStringLiteral(", %1 not started").arg(total - handled);
    std::printf("%s.\n", qUtf8Printable(summary));
    std::fflush(stdout);

    if (interrupts.load() > 0)
        return exit_interrupted;
    return failed > 0 ? exit_failed : 0;
}
