// quillmont-convert: the window's batch from a terminal. Runs one ConverterThread over the
// files in the order given. Standard output carries the status lines ("Processing: ...", the
// closing line) and then a one-line summary; standard error carries the error lines, so that
// failures stay in sight when standard output goes to a file or a pipe.
//
// Exit codes: 0 every file converted, 1 some file failed, 2 usage error, 130 interrupted by
// Ctrl-C; 128 + N when ended at once by signal N (SIGHUP 129, SIGPIPE 141, SIGTERM 143).

#include "conversion/batch/batch_workbooks.h"
#include "conversion/batch/converter_thread.h"
#include "conversion/core/conversion_error.h"
#include "conversion/core/paths.h"
#include "conversion/package/atomic_file.h"
#include "conversion/package/temporary_files.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/file_kind.h"
#include "conversion/read/text/text_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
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

// A message as the rest of a line that starts with the program's name: its first capital
// lowered.
QString as_reason(QString message)
{
    if (!message.isEmpty())
        message[0] = message[0].toLower();
    return message;
}

// An option's name as typed: "-o" or "--output-dir".
QString as_typed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The number of single-character edits that turn `a` into `b`.
qsizetype edit_distance(const QString &a, const QString &b)
{
    std::vector<qsizetype> row(static_cast<std::size_t>(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] = std::min({above + 1, row[static_cast<std::size_t>(j) - 1] + 1,
                                                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The parse error of `parser` as one reason: for an unknown option, its name and the known
// long option nearest to it, read from the help so that every option declared is a candidate.
QString parse_error_reason(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return as_reason(parser.errorText()).chopped(parser.errorText().endsWith(u'.') ? 1 : 0);
    const QString &name = unknown.first();
    QString reason = QStringLiteral("unknown option ") + as_typed(name);
    if (name.size() < 3)
        return reason;
    QString nearest;
    qsizetype best = std::max<qsizetype>(2, name.size() / 3) + 1;
    QRegularExpressionMatchIterator listed =
        QRegularExpression(QStringLiteral("^ +(?:-\\S, )?--([a-z0-9-]+)"), QRegularExpression::MultilineOption)
            .globalMatch(parser.helpText());
    while (listed.hasNext()) {
        const QString known = listed.next().captured(1);
        const qsizetype distance = known.startsWith(name) ? 1 : edit_distance(name, known);
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    if (!nearest.isEmpty())
        reason += QStringLiteral("; did you mean --") + nearest + u'?';
    return reason;
}

// The first option given more than once with different values, as `--header is given twice,
// as "labels" and as "both"`; empty when there is none. Every option that takes a value takes
// one only, but --formats, whose catalogs are searched in turn: the same value again is
// harmless, another is a contradiction. The options of `word_options` take words, in any
// case, so "SAS" and "sas" are one value.
QString repeated_option_reason(const QCommandLineParser &parser, const QStringList &word_options)
{
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String("formats"))
            continue;
        const Qt::CaseSensitivity sensitivity = word_options.contains(name) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const QStringList values = parser.values(name);
        for (const QString &value : values) {
            if (value.compare(values.first(), sensitivity) != 0) {
                return QStringLiteral("%1 is given twice, as \"%2\" and as \"%3\"").arg(as_typed(name), values.first(), value);
            }
        }
    }
    return {};
}

// Whether the paths `a` and `b` lead to one file: the same device and inode where both exist
// (another spelling, a symbolic link or a hard link to it), the same absolute path where
// neither does.
bool same_file(const QString &a, const QString &b)
{
    BatchWorkbooks::FileId a_id;
    BatchWorkbooks::FileId b_id;
    const bool a_exists = BatchWorkbooks::system_file_id(a, a_id);
    const bool b_exists = BatchWorkbooks::system_file_id(b, b_id);
    if (a_exists || b_exists)
        return a_exists && b_exists && a_id == b_id;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// What the command line asks for.
struct Options
{
    QStringList files;
    QString output_dir;
    ConvertOptions convert;
};

// The options given, as the Contents sheet records them: "--header both --contents".
QString command_options(const QCommandLineParser &parser)
{
    QStringList given;
    QHash<QString, qsizetype> seen; // an option given again (--formats) with its value that time
    for (const QString &name : parser.optionNames()) {
        given << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        if (const QString value = parser.values(name).value(seen[name]++); !value.isEmpty())
            given.back() += u' ' + value;
    }
    given.removeDuplicates();
    return given.join(u' ');
}

// An option is declared in the first block, read in the second and checked in the third;
// nothing else knows the command line. An option that takes one of a few words names them as
// its value ("a|b|c"), which --help shows and the shell's completion offers. Returns -1 when
// the batch may run, otherwise the exit code once help, the version or a usage error has
// been printed. Nothing is read here but the format catalog and what kind of file each input
// is; a file is created in the output folder and removed, to learn that it takes one.
int read_options(Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts SAS data sets (.sas7bdat) and transport files (.xpt) into Excel workbooks (.xlsx),\n"
                       "one workbook per file, named after it, in the output folder (which must exist),\n"
                       "or all into one workbook (--workbook).\n"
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
        QStringLiteral("names|labels|both"), QStringLiteral("names"));
    parser.addOption(header_option);
    const QCommandLineOption formats_option(
        QStringLiteral("formats"),
        QStringLiteral("A SAS format catalog (.sas7bcat), read before the batch: values are written as the labels "
                       "its formats give them, as SAS applies them (values, ranges, LOW, HIGH, OTHER, special "
                       "missing values), all others as they are. Give it more than once to search several "
                       "catalogs in turn; a format comes from the first that has it."),
        QStringLiteral("CATALOG"));
    parser.addOption(formats_option);
    const QCommandLineOption missing_option(
        QStringLiteral("missing"),
        QStringLiteral("Special missing values .A to .Z and ._: empty cells (empty, the default), or their letters "
                       "as text (codes). A format's label for one comes first."),
        QStringLiteral("empty|codes"), QStringLiteral("empty"));
    parser.addOption(missing_option);
    const QCommandLineOption split_rows_option(
        QStringLiteral("split-rows"),
        QStringLiteral("A data set with more records than a sheet holds (1,048,575) continues on further sheets "
                       "(Sheet1, Sheet2, ...), each with the header. This is the default; the option is accepted "
                       "and changes nothing."));
    parser.addOption(split_rows_option);
    const QCommandLineOption workbook_option(
        QStringLiteral("workbook"),
        QStringLiteral("Every file into this one workbook, in place of -o: a first sheet \"Datasets\" lists the "
                       "files, then a sheet for each data set, named after its file."),
        QStringLiteral("FILE.xlsx"));
    parser.addOption(workbook_option);
    const QCommandLineOption contents_option(
        QStringLiteral("contents"),
        QStringLiteral("A last sheet \"Contents\" documents each data set: its file (size, SHA-256), what its "
                       "header says, a row per variable, and this conversion."));
    parser.addOption(contents_option);
    const QCommandLineOption display_option(
        QStringLiteral("display"),
        QStringLiteral("How numbers, dates and times look: plain (the default: numbers as the spreadsheet's General "
                       "shows them, dates and times in ISO 8601) or sas (as SAS shows them under their display "
                       "formats: 00042, 12.3%, 1,234.57, 01Jan2019). The values are the same."),
        QStringLiteral("plain|sas"), QStringLiteral("plain"));
    parser.addOption(display_option);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("SAS files to convert, in order; a format catalog (.sas7bcat) becomes the "
                                                "listing of its formats."),
                                 QStringLiteral("FILE..."));

    if (QCoreApplication::arguments().size() < 2) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(parser.helpText().section(u'\n', 0, 0)));
        return usage_error(QStringLiteral("no files or output folder given"));
    }
    if (!parser.parse(QCoreApplication::arguments()))
        return usage_error(parse_error_reason(parser));
    const QStringList word_options{header_option.names().constFirst(), missing_option.names().constFirst(),
                                   display_option.names().constFirst()};
    if (const QString repeated = repeated_option_reason(parser, word_options); !repeated.isEmpty())
        return usage_error(repeated);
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
    const QStringList catalogs = parser.values(formats_option);
    options.convert.single_workbook = parser.value(workbook_option);
    options.convert.contents = parser.isSet(contents_option);
    options.convert.command_options = command_options(parser).toStdString();
    const QString display = parser.value(display_option);

    if (parser.isSet(workbook_option) && parser.isSet(output_option))
        return usage_error(QStringLiteral("--workbook names the one workbook to write; give it or -o DIR, not both"));
    if (parser.isSet(workbook_option) && options.convert.single_workbook.isEmpty())
        return usage_error(QStringLiteral("--workbook needs the name of the workbook to write"));
    // The one workbook's folder stands in for the output folder in the checks below.
    if (parser.isSet(workbook_option))
        options.output_dir = QFileInfo(options.convert.single_workbook).absolutePath();
    if (parser.isSet(workbook_option) && QFileInfo(options.convert.single_workbook).isDir())
        return usage_error(options.convert.single_workbook + QStringLiteral(" is a folder; --workbook names a file"),
                           false);
    // A slip of the shell, `--workbook *.xpt`, makes an input the workbook's name: it would be
    // replaced. So the workbook is an .xlsx file, and none of the inputs under any name.
    if (parser.isSet(workbook_option)) {
        const QString &workbook = options.convert.single_workbook;
        if (paths::extension(workbook).toLower() != QLatin1String(".xlsx"))
            return usage_error(QStringLiteral("--workbook takes the name of an .xlsx workbook, not \"%1\"").arg(workbook));
        for (const QString &file : options.files) {
            if (same_file(file, workbook))
                return usage_error(QStringLiteral("the workbook %1 would replace the input %2; give --workbook a name of "
                                                  "its own").arg(workbook, file),
                                   false);
        }
    }
    if (options.output_dir.isEmpty())
        return usage_error(QStringLiteral("no output folder given; use -o DIR, or --workbook FILE.xlsx for one workbook"));
    if (options.files.isEmpty())
        return usage_error(QStringLiteral("no input files given"));
    if (parser.isSet(encoding_option) && !TextDecoder::named(options.convert.read.encoding))
        return usage_error(QStringLiteral("unknown character set: ") + parser.value(encoding_option));
    // The folder is never created, and one that cannot take a workbook would fail every file
    // in turn: a file is created in it and removed, as each workbook's will be.
    try {
        AtomicFile trial(options.output_dir + QStringLiteral("/.quillmont-convert"));
    } catch (const ConversionError &error) {
        return usage_error(as_reason(QString::fromUtf8(error.what())), false);
    }
    // Found by stat(), as a named pipe must not be opened: it would wait for a writer.
    for (const QString &file : options.files) {
        const std::optional<std::string> special = special_file(QFile::encodeName(file).constData());
        if (special == "a folder")
            return usage_error(file + QStringLiteral(" is a folder, not a SAS file; name the files in it"), false);
        if (special)
            return usage_error(file + QStringLiteral(" is %1, not a SAS file").arg(QString::fromStdString(*special)), false);
    }
    WorkbookOptions &workbook = options.convert.workbook;
    // The words of an option, in any case ("--display SAS").
    const auto is = [](const QString &value, const char *word) {
        return value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    if (is(header, "labels"))
        workbook.header = HeaderRows::labels;
    else if (is(header, "both"))
        workbook.header = HeaderRows::both;
    else if (!is(header, "names"))
        return usage_error(QStringLiteral("--header takes names, labels or both, not \"%1\"").arg(header));
    if (is(missing, "codes"))
        workbook.special_missing = SpecialMissing::letter;
    else if (!is(missing, "empty"))
        return usage_error(QStringLiteral("--missing takes empty or codes, not \"%1\"").arg(missing));
    if (is(display, "sas")) {
        workbook.display = DisplayLook::sas;
        options.convert.read.formats.labels_in_format_width = true;
    }
    else if (!is(display, "plain"))
        return usage_error(QStringLiteral("--display takes plain or sas, not \"%1\"").arg(display));
    // Read once, here: a catalog that does not read would otherwise fail every file in turn.
    if (parser.isSet(formats_option)) {
        for (const QString &catalog : catalogs) {
            if (catalog.isEmpty())
                return usage_error(QStringLiteral("--formats needs a format catalog (.sas7bcat)"));
            try {
                FormatLibrary library = read_format_library(catalog, options.convert.read.encoding);
                if (library.formats.empty() && library.not_applied.empty())
                    return usage_error(QStringLiteral("the format catalog %1 holds no formats").arg(catalog), false);
                options.convert.read.formats.add(std::move(library));
            } catch (const std::exception &error) { // ConversionError, or no memory for it
                return usage_error(as_reason(QString::fromUtf8(error.what())), false);
            }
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
