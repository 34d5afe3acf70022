// quillmont-convert: the window's batch from a terminal. Runs one ConverterThread over the
// files in the order given and prints each status line on stdout.
//
// Exit codes: 0 every file converted, 1 some file failed, 2 usage error, 130 interrupted.

#include "conversion/converter_thread.h"
#include "conversion/status_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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

int usage_error(const QString &reason)
{
    std::fprintf(stderr, "quillmont-convert: %s (see --help)\n", qUtf8Printable(reason));
    return exit_usage;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmont-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMONT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts SAS data sets (.sas7bdat) and transport files (.xpt) into Excel workbooks (.xlsx),\n"
                       "one workbook per file, named after it, in the output folder (which must exist).\n"
                       "Exit status: 0 all converted, 1 some file failed, 2 usage error, 130 interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption output_option({QStringLiteral("o"), QStringLiteral("output-dir")},
                                           QStringLiteral("Folder to write the workbooks into."),
                                           QStringLiteral("DIR"));
    parser.addOption(output_option);
    const QCommandLineOption header_option(
        QStringLiteral("header"),
        QStringLiteral("The header: names (the default), labels (a variable without one keeps its name), or both "
                       "(a row of names above a row of labels)."),
        QStringLiteral("WHAT"), QStringLiteral("names"));
    parser.addOption(header_option);
    const QCommandLineOption formats_option(
        QStringLiteral("formats"),
        QStringLiteral("A SAS format catalog (.sas7bcat): values that its formats map are written as their labels, "
                       "all others as they are. A format's single values are applied; its ranges, LOW, HIGH and "
                       "OTHER are not. A catalog that does not read fails every file."),
        QStringLiteral("CATALOG"));
    parser.addOption(formats_option);
    const QCommandLineOption missing_option(
        QStringLiteral("missing"),
        QStringLiteral("Special missing values .A to .Z and ._: empty cells (empty, the default), or their letters "
                       "as text (codes). A format's label for one comes first."),
        QStringLiteral("HOW"), QStringLiteral("empty"));
    parser.addOption(missing_option);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("SAS files to convert, in order."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(QCoreApplication::arguments()))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList files = parser.positionalArguments();
    const QString output_dir = parser.value(output_option);
    if (output_dir.isEmpty())
        return usage_error(QStringLiteral("no output folder given; use -o DIR"));
    if (files.isEmpty())
        return usage_error(QStringLiteral("no input files given"));

    ConvertOptions options;
    const QString header = parser.value(header_option);
    if (header == QLatin1String("labels"))
        options.workbook.header = HeaderRows::labels;
    else if (header == QLatin1String("both"))
        options.workbook.header = HeaderRows::both;
    else if (header != QLatin1String("names"))
        return usage_error(QStringLiteral("--header takes names, labels or both, not \"%1\"").arg(header));
    const QString missing = parser.value(missing_option);
    if (missing == QLatin1String("codes"))
        options.workbook.special_missing = SpecialMissing::letter;
    else if (missing != QLatin1String("empty"))
        return usage_error(QStringLiteral("--missing takes empty or codes, not \"%1\"").arg(missing));
    if (parser.isSet(formats_option) && parser.value(formats_option).isEmpty())
        return usage_error(QStringLiteral("--formats needs a format catalog (.sas7bcat)"));
    options.format_catalog = parser.value(formats_option);

    const bool show_progress = ::isatty(STDERR_FILENO) == 1;
    bool any_failed = false;

    ConverterThread batch(files, output_dir, options);
    QObject::connect(&batch, &ConverterThread::progress, &app, [&](int percent) {
        if (show_progress)
            std::fprintf(stderr, "\r%3d%%", percent);
    });
    QObject::connect(&batch, &ConverterThread::status, &app, [&](const QString &text) {
        if (status_text::is_error(text))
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
