// quillmont-convert: the window's batch from a terminal. Runs one ConverterThread over the
// files in the order given and prints each status line on stdout.
//
// Exit codes: 0 every file converted, 1 some file failed, 2 usage error, 130 interrupted.

#include "conversion/converter_thread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;

// The worker that the first Ctrl-C asks to stop; set while a batch runs.
std::atomic<ConverterThread *> running_batch{nullptr};
std::atomic<int> interrupts{0};

void on_interrupt(int)
{
    // First Ctrl-C: finish the file in hand. Second: leave at once; workbooks are replaced
    // atomically, so none is left half written.
    if (interrupts.fetch_add(1) > 0)
        _exit(exit_interrupted);
    if (ConverterThread *batch = running_batch.load())
        batch->request_stop();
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
};

// An option is declared in the first block, read in the second and checked in the third;
// nothing else knows the command line. Returns -1 when the batch may run, otherwise the
// exit code once help, the version or a usage error has been printed. Nothing is read here
// but the answers to whether the output folder and each input exist and are folders.
int read_options(Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts SAS data sets (.sas7bdat) and transport files (.xpt) into Excel workbooks (.xlsx),\n"
                       "one workbook per file, named after it, in the output folder (which must exist).\n"
                       "Exit status: 0 all converted, 1 some file failed, 2 usage error, 130 interrupted."));
    // Our own help option: Qt's adds --help-all, which lists nothing of ours.
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays this help and exits."));
    parser.addOption(help_option);
    parser.addVersionOption();
    const QCommandLineOption output_option({QStringLiteral("o"), QStringLiteral("output-dir")},
                                           QStringLiteral("Folder to write the workbooks into."),
                                           QStringLiteral("DIR"));
    parser.addOption(output_option);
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

    if (options.output_dir.isEmpty())
        return usage_error(QStringLiteral("no output folder given; use -o DIR"));
    if (options.files.isEmpty())
        return usage_error(QStringLiteral("no input files given"));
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
    bool any_failed = false;

    ConverterThread batch(options.files, options.output_dir);
    QObject::connect(&batch, &ConverterThread::progress, &app, [&](int percent) {
        if (show_progress)
            std::fprintf(stderr, "\r%3d%%", percent);
    });
    QObject::connect(&batch, &ConverterThread::status, &app, [&](const QString &text) {
        if (text.startsWith(QLatin1String("Error: ")))
            any_failed = true;
        if (show_progress)
            std::fputs("\r\033[K", stderr);
        std::printf("%s\n", qUtf8Printable(text));
        std::fflush(stdout);
    });
    QObject::connect(&batch, &ConverterThread::finished, &app, [&] {
        if (show_progress)
            std::fputs("\r\033[K", stderr);
    });
    // The loop ends when the thread itself has ended, after every queued signal was handled.
    QObject::connect(&batch, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    running_batch = &batch;
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    batch.start();
    app.exec();
    batch.wait();
    running_batch = nullptr;

    if (interrupts.load() > 0)
        return exit_interrupted;
    return any_failed ? exit_failed : 0;
}
