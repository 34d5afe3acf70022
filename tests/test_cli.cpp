// quillmont-convert run for real: its output lines, exit codes, and the workbooks it leaves.

#include "support/cli_run.h"
#include "support/files.h"
#include "support/sas_fixture.h"
#include "support/shared_catalogs.h"
#include "support/scoped_mount.h"
#include "support/workbook.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using cli::Run;
using cli::run;
using files::entries;
using files::write_all;

class TestCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString in(const QString &name) const { return dir.filePath(QStringLiteral("in/") + name); }

    // Converts the input `name` with `options` into `out` and reads its workbook back; a run
    // that did not convert it leaves its output as the error.
    workbook::Contents converted(const QString &name, const QStringList &options, const QTemporaryDir &out) const
    {
        const Run r = run(options + QStringList{"-o", out.path(), in(name)});
        if (r.exit_code != 0 || r.out.value(1) != QLatin1String("Conversion complete!")) {
            workbook::Contents failed;
            failed.error = r.out.join(u'\n') + r.err;
            return failed;
        }
        return workbook::read(out.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".xlsx")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        QVERIFY(fixture::write(in("dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(fixture::write(in("ae.xpt"), fixture::Format::xport, {fixture::texts("T", {"x"})}));
        QVERIFY(write_all(in("lb.sas7bdat"), "not a SAS file"));
        // No regular files: opening the pipes would wait for a writer.
        QVERIFY(::mkfifo(QFile::encodeName(in("pipe.xpt")).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(in("pipe.sas7bcat")).constData(), 0600) == 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), in("null.xpt")));
        // Inputs whose workbooks share a name, each holding its own value.
        QVERIFY(QDir().mkpath(dir.filePath("in/study2")));
        QVERIFY(fixture::write(in("study2/dm.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {2.0})}));
        QVERIFY(fixture::write(in("visit.sas7bdat"), fixture::Format::sas7bdat, {fixture::numbers("X", {3.0})}));
        QVERIFY(fixture::write(in("visit.xpt"), fixture::Format::xport, {fixture::numbers("X", {4.0})}));

        using fixture::Missing;
        for (const auto &[suffix, format] : {std::pair{".sas7bdat", fixture::Format::sas7bdat},
                                             std::pair{".xpt", fixture::Format::xport}}) {
            QVERIFY(fixture::write(in("labels") + suffix, format,
                                   {fixture::labelled(fixture::texts("USUBJID", {"S-001", "S-002"}), "Unique Subject Identifier"),
                                    fixture::numbers("AGE", {34.0, 71.0}),
                                    fixture::labelled(fixture::numbers("HEIGHT", {180.0, Missing{}}),
                                                      "H\u00f6he <cm> & \"x\" _x0041_")}));
            QVERIFY(fixture::write(in("missing") + suffix, format,
                                   {fixture::numbers("SCORE", {Missing{'A'}, Missing{'_'}, Missing{}, 7.0}),
                                    fixture::numbers("DAY", {Missing{'B'}, Missing{}, Missing{'Z'}, 0.0}, "DATE9.")}));
            // Formats of the real catalogs that formats() gives: DRINKSTATUS (0 no, 1 yes), $COUNTRY
            // (US, ZA ...) and A (.A missing); NOTINF is in none of them.
            fixture::Variable answer = fixture::texts("ANSWER", {"US", "ZA", "XX", "", "US ", ""});
            answer.format = "$COUNTRY2.";
            QVERIFY(fixture::write(in("coded") + suffix, format,
                                   {fixture::numbers("SEX", {0.0, 1.0, 3.0, Missing{'A'}, Missing{'_'}, Missing{}}, "DRINKSTATUS."),
                                    answer,
                                    fixture::numbers("OTHER", {1.0, 2.0, 3.0, Missing{'A'}, Missing{'_'}, Missing{}}, "A."),
                                    fixture::numbers("LOST", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, "NOTINF.")}));
        }
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no folder") << QStringList{"a.xpt"} << "no output folder given";
        QTest::newRow("empty folder") << QStringList{"-o", "", "a.xpt"} << "no output folder given";
        QTest::newRow("no file") << QStringList{"-o", "/tmp"} << "no input files given";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "-o", "/tmp", "a.xpt"}
                                        << "quillmont-convert: unknown option --frobnicate (see --help)";
        QTest::newRow("misspelt option") << QStringList{"--fromats", "f.sas7bcat", "-o", "/tmp", "a.xpt"}
                                         << "unknown option --fromats; did you mean --formats? (see --help)";
        QTest::newRow("option cut short") << QStringList{"--output", "/tmp", "a.xpt"}
                                          << "unknown option --output; did you mean --output-dir?";
        QTest::newRow("unknown short option") << QStringList{"-x", "-o", "/tmp", "a.xpt"} << "unknown option -x (see";
        QTest::newRow("no value") << QStringList{"a.xpt", "-o"} << "quillmont-convert: missing value after '-o' (see";
        // Every option that takes a value takes one: a second, different one is refused, by
        // either of the option's names; the same one again is harmless (see repeated_options).
        QTest::newRow("header twice") << QStringList{"--header", "labels", "-o", "/tmp", "--header", "both", "a.xpt"}
                                      << "--header is given twice, as \"labels\" and as \"both\"";
        QTest::newRow("folder twice") << QStringList{"-o", "/tmp", "--output-dir=/var/tmp", "a.xpt"}
                                      << "is given twice, as \"/tmp\" and as \"/var/tmp\"";
        QTest::newRow("unknown header") << QStringList{"--header", "title", "-o", "/tmp", "a.xpt"}
                                        << "--header takes names, labels or both, not \"title\"";
        QTest::newRow("unknown missing") << QStringList{"--missing", "letters", "-o", "/tmp", "a.xpt"}
                                         << "--missing takes empty or codes, not \"letters\"";
        QTest::newRow("unknown display") << QStringList{"--display", "excel", "-o", "/tmp", "a.xpt"}
                                         << "--display takes plain or sas, not \"excel\"";
        QTest::newRow("no catalog") << QStringList{"--formats", "", "-o", "/tmp", "a.xpt"}
                                    << "--formats needs a format catalog (.sas7bcat)";
        // A catalog is read before the batch: one that does not read would fail every file.
        QTest::newRow("missing catalog")
            << QStringList{"--formats", in("none.sas7bcat"), "-o", "/tmp", in("dm.sas7bdat")}
            << "the format catalog " + in("none.sas7bcat") + " could not be read: "
                   + QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("data set as catalog")
            << QStringList{"--formats", in("dm.sas7bdat"), "-o", "/tmp", in("dm.sas7bdat")}
            << "the format catalog " + in("dm.sas7bdat")
                   + " could not be read: this is a SAS data set (.sas7bdat), not a format catalog\n";
        QTest::newRow("input is a folder")
            << QStringList{"-o", dir.path(), in("dm.sas7bdat"), dir.filePath("in/")}
            << dir.filePath("in/") + " is a folder, not a SAS file";
        QTest::newRow("input is a named pipe")
            << QStringList{"-o", dir.path(), in("dm.sas7bdat"), in("pipe.xpt")} << in("pipe.xpt") + " is a named pipe, not a SAS file\n";
        QTest::newRow("input is a device")
            << QStringList{"-o", dir.path(), in("null.xpt")} << in("null.xpt") + " is a character device, not a SAS file\n";
        QTest::newRow("catalog is a named pipe")
            << QStringList{"--formats", in("pipe.sas7bcat"), "-o", dir.path(), in("dm.sas7bdat")}
            << "the format catalog " + in("pipe.sas7bcat") + " could not be read: this is a named pipe, not a format catalog\n";
        QTest::newRow("help-all") << QStringList{"--help-all"} << "unknown option --help-all (see --help)";
        QTest::newRow("unknown character set")
            << QStringList{"--encoding", "klingon", "-o", "/tmp", "a.xpt"} << "unknown character set: klingon";
        QTest::newRow("empty character set") << QStringList{"--encoding=", "-o", "/tmp", "a.xpt"}
                                             << "unknown character set: ";
    }

    void usage_errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const Run r = run(arguments);
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.startsWith("quillmont-convert: "), qPrintable(r.err));
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no such folder"))));
    }

    // No arguments at all: the usage line, and where to read more.
    void no_arguments()
    {
        const Run r = run({});
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.errors.size(), 2);
        QVERIFY2(r.errors[0].startsWith("Usage: "), qPrintable(r.err));
        QVERIFY2(r.errors[0].contains("[options]"), qPrintable(r.err));
        QVERIFY2(r.errors[1].startsWith("quillmont-convert: ") && r.errors[1].endsWith("(see --help)"), qPrintable(r.err));
    }

    // An option given again with the same value, by either name, converts as given once; a
    // word is the same word in any case.
    void repeated_options()
    {
        QTemporaryDir out;
        const Run r = run({"--header", "labels", "-o", out.path(), "--header=labels", "--output-dir", out.path(),
                           in("labels.xpt")});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        QCOMPARE(workbook::read(out.filePath("labels.xlsx")).at("A1").value, QString("Unique Subject Identifier"));
        const Run words = run({"--display", "SAS", "--display", "sas", "--header", "Labels", "--header", "labels",
                               "--missing", "CODES", "--missing", "codes", "-o", out.path(), in("missing.xpt")});
        QVERIFY2(words.exit_code == 0, qPrintable(words.err));
        QCOMPARE(workbook::read(out.filePath("missing.xlsx")).at("A2").value, QString("A"));
    }

    // An output folder that cannot take a workbook is found by trying, before any input is
    // read, and named for what stands at its path: missing, a file, beyond a folder the user
    // may not enter, on a read-only file system, without the right to write (as a user, since
    // permissions do not stop root), or on a file system that takes no files (/proc). The
    // folder is never created, and nothing is left in it.
    void output_folder_unusable_data()
    {
        QTest::addColumn<QString>("folder"); // @: a folder of the test's own
        QTest::addColumn<QString>("setup");  // what is done to it first
        QTest::addColumn<QString>("reason"); // %1: the folder
        QTest::newRow("missing") << "@/no such folder" << "" << "the output folder does not exist: %1";
        QTest::newRow("a file") << "@/file" << "" << "the output folder is not a folder: %1";
        QTest::newRow("beyond a file") << "@/file/out" << ""
                                       << "the output folder does not exist: %1 (a part of its path is a file)";
        QTest::newRow("read-only file system") << "" << "read-only mount"
                                               << "the output folder is not writable: %1 (" + QString::fromLocal8Bit(std::strerror(EROFS)) + ")";
        QTest::newRow("no write permission") << "@/locked" << "0555"
                                             << "the output folder is not writable: %1 (" + QString::fromLocal8Bit(std::strerror(EACCES)) + ")";
        QTest::newRow("beyond a folder that cannot be entered")
            << "@/closed/out" << "0600 above" << "the output folder cannot be reached: %1 (" + QString::fromLocal8Bit(std::strerror(EACCES)) + ")";
        QTest::newRow("a file system that takes no files") << "/proc" << ""
                                                           << "the output folder is not writable: %1 (its file system takes no new files)";
    }

    void output_folder_unusable()
    {
        QFETCH(QString, folder);
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QTemporaryDir local;
        QVERIFY(::chmod(QFile::encodeName(local.path()).constData(), 0755) == 0);
        folder.replace(u'@', local.path());
        QVERIFY(write_all(local.filePath("file"), "not a folder"));
        std::unique_ptr<ScopedMount> mount;
        if (setup == QLatin1String("read-only mount")) {
            mount = std::make_unique<ScopedMount>(QStringLiteral("ro"));
            if (!mount->ok())
                QSKIP(qPrintable(mount->error()));
            folder = mount->path();
        }
        const bool unprivileged = setup.startsWith(u'0');
        if (unprivileged) {
            if (!cli::unprivileged_unavailable().isEmpty())
                QSKIP(qPrintable(cli::unprivileged_unavailable()));
            QVERIFY(QDir().mkpath(folder));
            const QString changed = setup.endsWith(QLatin1String("above")) ? QFileInfo(folder).path() : folder;
            QVERIFY(::chmod(QFile::encodeName(changed).constData(), setup.left(4).toUInt(nullptr, 8)) == 0);
        }
        if (!QFileInfo(folder).isDir() && folder.startsWith(QLatin1String("/proc")))
            QSKIP("/proc is not mounted here");
        const QStringList before = entries(local.path());
        // A catalog that does not exist: it is read after the folder is checked, so its
        // error would show if the check came later.
        const Run r = run({"-o", folder, "--formats", in("none.sas7bcat"), in("dm.sas7bdat")}, unprivileged);
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, "quillmont-convert: " + reason.arg(folder) + "\n");
        QCOMPARE(entries(local.path()), before);
        if (QFileInfo(folder).isDir() && !folder.startsWith(QLatin1String("/proc")))
            QCOMPARE(entries(folder), QStringList{});
    }

    // Help lists only options that work: each one it names is known to the parser.
    void help_and_version()
    {
        const Run help = run({"--help"});
        QCOMPARE(help.exit_code, 0);
        QCOMPARE(run({"-h"}).out, help.out);
        const QString text = help.out.join(u'\n');
        QVERIFY(text.contains("--output-dir"));
        QRegularExpressionMatchIterator listed = QRegularExpression(QStringLiteral("--[a-z-]+")).globalMatch(text);
        QVERIFY(listed.hasNext());
        while (listed.hasNext()) {
            const QString option = listed.next().captured();
            const Run r = run({option});
            QVERIFY2(!r.err.contains("Unknown option"), qPrintable(option + ": " + r.err));
        }
        for (const char *option : {"--header", "--formats", "--missing", "--display"})
            QVERIFY2(text.contains(option), option);
        QVERIFY2(text.simplified().contains("each with the header. This is the default"), qPrintable(text));
        const Run version = run({"--version"});
        QCOMPARE(version.exit_code, 0);
        QVERIFY(version.out.value(0).startsWith("quillmont-convert "));
    }

    // Status lines in order on stdout, then the summary; error lines on stderr, and nothing
    // else there when it is not a terminal; exit 1 when a file failed. The long option works
    // as the short one.
    void batch_lines_and_exit_codes_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("workbooks");
        QTest::newRow("all converted")
            << QStringList{"dm.sas7bdat", "ae.xpt"}
            << QStringList{"Processing: dm.sas7bdat", "Processing: ae.xpt", "Conversion complete!",
                           "Converted 2 of 2 files; 0 failed."}
            << QStringList{} << 0 << QStringList{"ae.xlsx", "dm.xlsx"};
        QTest::newRow("one file")
            << QStringList{"ae.xpt"}
            << QStringList{"Processing: ae.xpt", "Conversion complete!", "Converted 1 of 1 file; 0 failed."}
            << QStringList{} << 0 << QStringList{"ae.xlsx"};
        QTest::newRow("one refused")
            << QStringList{"notes.csv", "dm.sas7bdat"}
            << QStringList{"Processing: notes.csv", "Processing: dm.sas7bdat", "Conversion complete!",
                           "Converted 1 of 2 files; 1 failed."}
            << QStringList{"Error: notes.csv - Unsupported file type: .csv"} << 1 << QStringList{"dm.xlsx"};
        QTest::newRow("every file failing")
            << QStringList{"notes.csv", "table.txt"}
            << QStringList{"Processing: notes.csv", "Processing: table.txt", "Conversion complete!",
                           "Converted 0 of 2 files; 2 failed."}
            << QStringList{"Error: notes.csv - Unsupported file type: .csv",
                           "Error: table.txt - Unsupported file type: .txt"}
            << 1 << QStringList{};
        QTest::newRow("same file twice")
            << QStringList{"dm.sas7bdat", "dm.sas7bdat"}
            << QStringList{"Processing: dm.sas7bdat", "Processing: dm.sas7bdat", "Conversion complete!",
                           "Converted 2 of 2 files; 0 failed."}
            << QStringList{} << 0 << QStringList{"dm.xlsx"};
    }

    void batch_lines_and_exit_codes()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, errors);
        QFETCH(int, exit_code);
        QFETCH(QStringList, workbooks);
        QTemporaryDir out;
        QStringList arguments{"--output-dir", out.path()};
        for (const QString &f : files)
            arguments << in(f);
        const Run r = run(arguments);
        QCOMPARE(r.out, lines);
        QCOMPARE(r.errors, errors);
        QCOMPARE(r.exit_code, exit_code);
        QCOMPARE(entries(out.path()), workbooks);
    }

    // A damaged file leaves the workbook of the same name untouched; the next file converts.
    void damaged_file_keeps_workbook()
    {
        QTemporaryDir out;
        QVERIFY(write_all(out.filePath("lb.xlsx"), "previous"));
        const Run r = run({"-o", out.path(), in("lb.sas7bdat"), in("dm.sas7bdat")});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out.size(), 4);
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors[0].startsWith("Error: lb.sas7bdat - "), qPrintable(r.err));
        QFile kept(out.filePath("lb.xlsx"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("previous"));
        QCOMPARE(entries(out.path()), (QStringList{"dm.xlsx", "lb.xlsx"}));
    }

    // Two inputs that would write the same workbook in one batch: the later one fails, naming
    // the earlier, whose workbook stays; in either order. Where both have the same base name,
    // the error line keeps it and its message names the failed input in full.
    void same_workbook_twice_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("value"); // the first input's
        QTest::newRow("same name, two folders") << "dm.sas7bdat" << "study2/dm.sas7bdat" << "dm.xlsx" << "1.0";
        QTest::newRow("two folders, the other way") << "study2/dm.sas7bdat" << "dm.sas7bdat" << "dm.xlsx" << "2.0";
        QTest::newRow("data set, then transport file") << "visit.sas7bdat" << "visit.xpt" << "visit.xlsx" << "3.0";
        QTest::newRow("transport file, then data set") << "visit.xpt" << "visit.sas7bdat" << "visit.xlsx" << "4.0";
    }

    void same_workbook_twice()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, workbook);
        QFETCH(QString, value);
        QTemporaryDir out;
        const Run r = run({"-o", out.path(), in(first), in(second), in("ae.xpt")});
        QCOMPARE(r.exit_code, 1);
        const bool same_name = QFileInfo(first).fileName() == QFileInfo(second).fileName();
        QCOMPARE(r.errors, QStringList{"Error: " + QFileInfo(second).fileName() + " - "
                                       + (same_name ? in(second) + ": " : QString()) + "Its workbook would replace "
                                       + workbook + ", written from " + in(first) + " earlier in this batch"});
        QCOMPARE(r.out.value(r.out.size() - 1), QStringLiteral("Converted 2 of 3 files; 1 failed."));
        QCOMPARE(entries(out.path()), (QStringList{"ae.xlsx", workbook}));
        QCOMPARE(workbook::read(out.filePath(workbook)).at("A2").value, value);
    }

    // Inputs given by relative paths: the clash names the later and the earlier input alike,
    // as they were given.
    void same_workbook_twice_named_as_given()
    {
        QTemporaryDir out;
        const Run r = run({"-o", out.path(), "in/dm.sas7bdat", "in/study2/dm.sas7bdat"}, false, dir.path());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.errors, QStringList{"Error: dm.sas7bdat - in/study2/dm.sas7bdat: Its workbook would replace dm.xlsx, "
                                       "written from in/dm.sas7bdat earlier in this batch"});
    }

    // -o into the inputs' own folder: a workbook is named <stem>.xlsx, and an input that ends
    // in .xlsx itself is refused by its extension before anything is written; so no workbook
    // replaces an input, whatever the case of the names or the extensions stacked in them.
    void output_beside_inputs()
    {
        QTemporaryDir here;
        const QStringList inputs{"ae.xpt", "x.xlsx.xpt", "DM.XPT", "lb.xlsx"};
        QMap<QString, QByteArray> before;
        for (const QString &name : inputs) {
            const QString path = here.filePath(name);
            if (name.endsWith(QLatin1String(".xlsx")))
                QVERIFY(write_all(path, "a workbook, given as an input"));
            else
                QVERIFY(fixture::write(path, fixture::Format::xport, {fixture::numbers("X", {1.0})}));
            before[name] = files::read_all(path);
        }
        QStringList arguments{"-o", here.path()};
        for (const QString &name : inputs)
            arguments << here.filePath(name);
        const Run r = run(arguments);
        QCOMPARE(r.errors, QStringList{"Error: lb.xlsx - Unsupported file type: .xlsx"});
        QCOMPARE(r.exit_code, 1);
        for (const QString &name : inputs)
            QVERIFY2(files::read_all(here.filePath(name)) == before[name], qPrintable(name));
        QStringList left = entries(here.path());
        left.sort();
        QStringList expected = inputs + QStringList{"ae.xlsx", "x.xlsx.xlsx", "DM.xlsx"};
        expected.sort();
        QCOMPARE(left, expected);
    }

    // --header: the names (as without it), the labels (a variable without one keeps its
    // name), or both, names above labels; the frozen rows and the used range follow. Labels
    // are text like any other: escaped, and read back as written.
    void header_rows_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("header"); // each header row, its cells joined by "|"
        QTest::addColumn<QString>("frozen");
        QTest::addColumn<QString>("dimension");
        const QString names = "USUBJID|AGE|HEIGHT";
        const QString labels = "Unique Subject Identifier|AGE|H\u00f6he <cm> & \"x\" _x0041_";
        // Under the names, a variable without a label has an empty label cell.
        const QString labels_below = "Unique Subject Identifier||H\u00f6he <cm> & \"x\" _x0041_";
        for (const QString input : {"labels.sas7bdat", "labels.xpt"}) {
            const QByteArray tag = input.toUtf8() + " ";
            QTest::newRow(tag + "default") << input << QStringList{} << QStringList{names} << "A2" << "A1:C3";
            QTest::newRow(tag + "names") << input << QStringList{"--header", "names"} << QStringList{names} << "A2" << "A1:C3";
            // What --split-rows asked for is the default; the option is still taken.
            QTest::newRow(tag + "--split-rows") << input << QStringList{"--split-rows"} << QStringList{names} << "A2" << "A1:C3";
            QTest::newRow(tag + "labels") << input << QStringList{"--header", "labels"} << QStringList{labels} << "A2" << "A1:C3";
            QTest::newRow(tag + "both") << input << QStringList{"--header", "both"} << QStringList{names, labels_below}
                                        << "A3" << "A1:C4";
            QTest::newRow(tag + "Labels, in capitals") << input << QStringList{"--header", "Labels"} << QStringList{labels}
                                                       << "A2" << "A1:C3";
            QTest::newRow(tag + "BOTH, in capitals") << input << QStringList{"--header", "BOTH"}
                                                     << QStringList{names, labels_below} << "A3" << "A1:C4";
        }
    }

    void header_rows()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, options);
        QFETCH(QStringList, header);
        QFETCH(QString, frozen);
        QFETCH(QString, dimension);
        QTemporaryDir out;
        const workbook::Contents book = converted(input, options, out);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.frozen, frozen);
        QCOMPARE(book.dimension, dimension);
        for (int row = 1; row <= header.size(); ++row) {
            const QStringList texts = header[row - 1].split(u'|');
            for (int column = 1; column <= texts.size(); ++column) {
                const workbook::Cell cell = book.at(workbook::ref(row, column));
                QCOMPARE(cell.value, texts[column - 1]);
                QCOMPARE(cell.kind, texts[column - 1].isEmpty() ? QString() : QString("s"));
                QVERIFY(cell.bold || texts[column - 1].isEmpty());
            }
        }
        const int first = int(header.size()) + 1;
        QCOMPARE(book.at(workbook::ref(first, 1)).value, QString("S-001"));
        QCOMPARE(book.at(workbook::ref(first + 1, 2)).value, QString("71.0"));
        QVERIFY(!book.at(workbook::ref(first, 1)).bold);
        QCOMPARE(book.last_row(), first + 1);
    }

    // --missing codes: a special missing value shows as its letter, in date columns too; the
    // ordinary missing value stays empty, as every missing value does without the option.
    void missing_codes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("shown"); // SCORE then DAY, record by record; "" empty
        const QStringList codes{"A", "B", "_", "", "", "Z", "7.0", "1960-01-01T00:00:00"};
        const QStringList empty{"", "", "", "", "", "", "7.0", "1960-01-01T00:00:00"};
        for (const QString input : {"missing.sas7bdat", "missing.xpt"}) {
            const QByteArray tag = input.toUtf8() + " ";
            QTest::newRow(tag + "codes") << input << QStringList{"--missing", "codes"} << codes;
            QTest::newRow(tag + "CODES, in capitals") << input << QStringList{"--missing", "CODES"} << codes;
            QTest::newRow(tag + "empty") << input << QStringList{"--missing", "empty"} << empty;
            QTest::newRow(tag + "default") << input << QStringList{} << empty;
        }
    }

    void missing_codes()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, options);
        QFETCH(QStringList, shown);
        QTemporaryDir out;
        const workbook::Contents book = converted(input, options, out);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        for (int i = 0; i < shown.size(); ++i) {
            const workbook::Cell cell = book.at(workbook::ref(2 + i / 2, 1 + i % 2));
            QCOMPARE(cell.value, shown[i]);
            if (shown[i].size() == 1)
                QCOMPARE(cell.kind, QString("s"));
        }
    }

    // A column of dates reads alike from top to bottom: a date before the workbook's calendar
    // (1582), written as text, shows in the case the number format shows the dates around it
    // ("01Jan2019" above "01Jan1582", not SAS's "01JAN1582") and is aligned to the right as
    // they are.
    void dates_beyond_the_workbook_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("code");     // the number format of the date a workbook holds
        QTest::addColumn<QString>("text_1582"); // the text of 1582-01-01 (at 12:34:56)
        QTest::newRow("DATE9.") << "DATE9." << QStringList{"--display", "sas"} << "ddmmmyyyy" << "01Jan1582";
        QTest::newRow("DATE7.") << "DATE7." << QStringList{"--display", "sas"} << "ddmmmyy" << "01Jan82";
        QTest::newRow("DATETIME20.") << "DATETIME20." << QStringList{"--display", "sas"} << "ddmmmyyyy:hh:mm:ss"
                                     << "01Jan1582:12:34:56";
        QTest::newRow("DATE9., plain look") << "DATE9." << QStringList{} << "yyyy-mm-dd" << "1582-01-01";
        QTest::newRow("DATE9., --display SAS") << "DATE9." << QStringList{"--display", "SAS"} << "ddmmmyyyy" << "01Jan1582";
    }

    void dates_beyond_the_workbook()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, options);
        QFETCH(QString, code);
        QFETCH(QString, text_1582);
        constexpr double day_2019 = 21550; // 2019-01-01
        constexpr double day_1582 = -138061;
        const bool date_time = format.startsWith("DATETIME");
        const double scale = date_time ? 86400 : 1;
        const double noon = date_time ? 45296 : 0;
        QTemporaryDir out;
        const QString input = out.filePath("dates.xpt");
        QVERIFY(fixture::write(input, fixture::Format::xport,
                               {fixture::numbers("D", {day_2019 * scale, day_1582 * scale + noon, day_2019 * scale},
                                                 format.toStdString())}));
        const Run r = run(options + QStringList{"-o", out.path(), input});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        const workbook::Contents book = workbook::read(out.filePath("dates.xlsx"));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        for (const QString ref : {"A2", "A4"}) {
            QCOMPARE(book.at(ref).kind, QString("d"));
            QCOMPARE(book.at(ref).format, code);
        }
        const workbook::Cell early = book.at("A3");
        QCOMPARE(early.kind, QString("s"));
        QCOMPARE(early.value, text_1582);
        QCOMPARE(early.horizontal, QString("right"));
    }

    // --formats, given once per catalog, the first that has a format giving it: values that a
    // format gives a label show as it, others as they are, and variables whose format no
    // catalog holds are untouched and named once. A format's label for a special missing
    // value comes before the letter of --missing codes; --header both moves the records down a
    // row. Three real catalogs (skipped without the shared test data).
    void formats_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("first_row");
        QTest::addColumn<QStringList>("shown"); // SEX, ANSWER, OTHER, record by record; "" empty
        const QString catalogs = QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs/");
        const QStringList given{"--formats", catalogs + "melindahiggins2000+N736Fall2017_HELPdataset/formats.sas7bcat",
                                "--formats", catalogs + "owenjchen+sas_code/formats.sas7bcat",
                                "--formats", catalogs + "Roche+pyreadstat/test_data/missing_data/missing_formats.sas7bcat"};
        const QStringList labelled{"no", "United States", "1.0", "yes", "South Africa", "2.0", "3.0", "XX", "3.0",
                                   "", "", "missing", "", "United States", "", "", "", ""};
        QStringList coded = labelled;
        coded[9] = "A";
        coded[12] = "_";
        coded[14] = "_";
        for (const QString input : {"coded.sas7bdat", "coded.xpt"}) {
            const QByteArray tag = input.toUtf8() + " ";
            QTest::newRow(tag + "formats") << input << given << 2 << labelled;
            QTest::newRow(tag + "formats, codes, both")
                << input << QStringList{"--missing", "codes", "--header", "both"} + given << 3 << coded;
            // SAS's look: $COUNTRY2. shows its labels in two characters.
            QStringList cut = labelled;
            cut[1] = cut[13] = "Un";
            cut[4] = "So";
            QTest::newRow(tag + "formats, sas") << input << QStringList{"--display", "sas"} + given << 2 << cut;
        }
    }

    void formats()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, options);
        QFETCH(int, first_row);
        QFETCH(QStringList, shown);
        if (!QFileInfo::exists(QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs"))) {
            if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == QStringLiteral("1"))
                QFAIL("no format catalogs at ../shared/catalogs");
            QSKIP("no format catalogs at ../shared/catalogs (the shared test data)");
        }
        QTemporaryDir out;
        const cli::Run r = cli::run(options + QStringList{"-o", out.path(), in(input)});
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out.value(1), "Formats not found in the format catalogs: NOTINF (their variables show their values)");
        QCOMPARE(r.out.value(2), "Conversion complete!");
        const workbook::Contents book = workbook::read(out.filePath(QFileInfo(input).completeBaseName() + ".xlsx"));
        QVERIFY2(book.string_table_problem.isEmpty(), qPrintable(book.string_table_problem));
        for (int i = 0; i < shown.size(); ++i) {
            const workbook::Cell cell = book.at(workbook::ref(first_row + i / 3, 1 + i % 3));
            QCOMPARE(cell.value, shown[i]);
            QCOMPARE(cell.kind, shown[i].isEmpty() ? QString() : shown[i].endsWith(".0") ? QString("n") : QString("s"));
        }
        if (!options.contains("sas"))
            QCOMPARE(book.widths.value("B"), 15.0); // "United States", its longest label
    }

    // No format SAS supplies is called not found, whatever catalog is given: a real data set
    // of SAS's date, time and ISO 8601 formats (E8601DX, B8601LX among them).
    void sas_formats_never_missing()
    {
        const QString data = QStringLiteral(QUILLMONT_SHARED_DIR "/corpus/parso/sas7bdat/date_formats.sas7bdat");
        REQUIRE_CATALOGS();
        QVERIFY(QFileInfo::exists(data));
        QTemporaryDir out;
        const Run r = run({"--formats", catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat", "-o", out.path(), data});
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, (QStringList{"Processing: date_formats.sas7bdat", "Conversion complete!",
                                     "Converted 1 of 1 file; 0 failed."}));
    }

    // A catalog's PICTURE format, in a layout whose templates are not read (a real catalog's
    // CARCFMT made one): named once in a batch, with its kind, never as not found; its values
    // stay numbers; the listing names it. A catalog without a format is refused for --formats.
    void formats_not_applied()
    {
        REQUIRE_CATALOGS();
        QByteArray catalog = files::read_all(catalogs_dir + "/chris-grace-3+ST445Final/formats.sas7bcat");
        const qsizetype name = catalog.indexOf(QByteArray("CARCFMT ", 8));
        QVERIFY(name > 8);
        const qsizetype type = name - 8 + 30; // the member type, after the block's name
        QCOMPARE(int(catalog[type]), 1);
        catalog[type] = 3;
        const QString pictures = dir.filePath("pictures.sas7bcat");
        QVERIFY(files::write_all(pictures, catalog));
        for (const char *file : {"carc.sas7bdat", "carc2.sas7bdat"})
            QVERIFY(fixture::write(in(file), fixture::Format::sas7bdat, {fixture::numbers("RATE", {0.5, 7.0}, "CARCFMT8.")}));
        QTemporaryDir out;
        const Run r = run({"--formats", pictures, "-o", out.path(), in("carc.sas7bdat"), in("carc2.sas7bdat"), pictures});
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, (QStringList{"Processing: carc.sas7bdat", "Processing: carc2.sas7bdat", "Processing: pictures.sas7bcat",
                                     "PICTURE format CARCFMT is not applied; its variables show their values",
                                     "Conversion complete!", "Converted 3 of 3 files; 0 failed."}));
        const workbook::Contents data = workbook::read(out.filePath("carc.xlsx"));
        QCOMPARE(data.at("A2").value, "0.5");
        QCOMPARE(data.at("A2").kind, "n");
        const workbook::Contents listing = workbook::read(out.filePath("pictures.xlsx"));
        bool listed = false;
        for (int row = 2; row <= listing.last_row(); ++row)
            listed = listed || (listing.at(workbook::ref(row, 1)).value == "CARCFMT" && listing.at(workbook::ref(row, 2)).value == "P");
        QVERIFY(listed);

        // Every member made an informat: no format is left.
        QByteArray informats = files::read_all(catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat");
        for (const QByteArray &member : {QByteArray("$COUNTRY"), QByteArray("$EXTRA  ")}) {
            for (qsizetype at = informats.indexOf(member); at >= 0; at = informats.indexOf(member, at + 1))
                informats[at] = '@';
        }
        const QString empty = dir.filePath("informats.sas7bcat");
        QVERIFY(files::write_all(empty, informats));
        const Run refused = run({"--formats", empty, "-o", out.path(), in("dm.sas7bdat")});
        QCOMPARE(refused.exit_code, 2);
        QCOMPARE(refused.errors, QStringList{"quillmont-convert: the format catalog " + empty + " holds no formats"});
    }

    // A catalog given as an input becomes the listing of its formats, as CNTLOUT writes it;
    // with --contents and --formats, the same listing follows Contents as the sheet "Formats".
    void catalog_listing()
    {
        const QString catalog = QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs/owenjchen+sas_code/formats.sas7bcat");
        if (!QFileInfo::exists(catalog)) {
            if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == QStringLiteral("1"))
                QFAIL("no format catalogs at ../shared/catalogs");
            QSKIP("no format catalogs at ../shared/catalogs (the shared test data)");
        }
        QTemporaryDir out;
        const Run r = run({"-o", out.path(), catalog});
        QCOMPARE(r.exit_code, 0);
        const QStringList header{"FMTNAME", "TYPE", "START", "END", "LABEL", "SEXCL", "EEXCL", "HLO"};
        // $EXTRA: ' ' = 'Unknown', OTHER = [$COUNTRY30.], after $COUNTRY's seven values.
        const QStringList other{"EXTRA", "C", "**OTHER**", "**OTHER**", "[$COUNTRY30.]", "N", "N", "OF"};
        for (const QString &sheet : {QString(), QStringLiteral("Formats")}) {
            const workbook::Contents book = sheet.isEmpty()
                                                ? workbook::read(out.filePath("formats.xlsx"))
                                                : converted("labels.sas7bdat", {"--contents", "--formats", catalog}, out);
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            const workbook::Contents listed = sheet.isEmpty() ? book : workbook::read(out.filePath("labels.xlsx"), sheet);
            if (!sheet.isEmpty())
                QCOMPARE(listed.sheets, (QStringList{"Sheet1", "Contents", "Formats"}));
            for (int column = 0; column < header.size(); ++column) {
                QCOMPARE(listed.at(workbook::ref(1, column + 1)).value, header[column]);
                QCOMPARE(listed.at(workbook::ref(10, column + 1)).value, other[column]);
            }
            QCOMPARE(listed.at(workbook::ref(2, 5)).value, "Australia");
        }
    }

    // Labels that name other formats, in the workbook, with two real catalogs: MYCOMMA's
    // LOW-<0 and 0-HIGH both name COMMA12., so its numbers stay numbers under COMMA12.'s
    // look; $EXTRA's OTHER names $COUNTRY, whose label shows. Contents keeps the variable's own
    // format and says what its cells show.
    void labels_naming_formats()
    {
        REQUIRE_CATALOGS();
        fixture::Variable place = fixture::texts("PLACE", {"US", "", "XX"});
        place.format = "$EXTRA.";
        QVERIFY(fixture::write(in("named.sas7bdat"), fixture::Format::sas7bdat,
                               {fixture::numbers("AMT", {1234.5, -2.0, 0.0}, "MYCOMMA."), place}));
        QTemporaryDir out;
        const QStringList options{"--display", "sas", "--contents", "--formats", catalogs_dir + "/mariosegal+SAS/formats.sas7bcat",
                                  "--formats", catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat"};
        const workbook::Contents book = converted("named.sas7bdat", options, out);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        const QStringList amounts{"1234.5", "-2.0", "0.0"};
        const QStringList places{"United States", "Unknown", "XX"};
        for (int row = 2; row <= 4; ++row) {
            const workbook::Cell amount = book.at(workbook::ref(row, 1));
            QCOMPARE(amount.kind, "n");
            QCOMPARE(amount.value, amounts[row - 2]);
            QCOMPARE(amount.format, "#,##0");
            QCOMPARE(book.at(workbook::ref(row, 2)).value, places[row - 2]);
        }
        const workbook::Contents contents = workbook::read(out.filePath("named.xlsx"), "Contents");
        int amt_row = 0;
        for (int row = 1; row <= contents.last_row() && !amt_row; ++row)
            amt_row = contents.at(workbook::ref(row, 2)).value == "AMT" ? row : 0;
        QVERIFY(amt_row > 0);
        QCOMPARE(contents.at(workbook::ref(amt_row, 5)).value, "MYCOMMA.");
        QCOMPARE(contents.at(workbook::ref(amt_row, 7)).value, "label from MYCOMMA., else number");
        QCOMPARE(contents.at(workbook::ref(amt_row, 8)).value, "#,##0");
    }

    // Ctrl-C: the file in hand finishes, no other starts, exit 130; no partial workbook.
    void interrupt_stops_after_file_in_hand()
    {
        QTemporaryDir big;
        std::vector<fixture::Value> values;
        for (int i = 0; i < 300000; ++i)
            values.emplace_back(i * 0.5);
        QStringList arguments{"-o", big.filePath("out")};
        QVERIFY(QDir().mkpath(big.filePath("out")));
        for (int i = 1; i <= 4; ++i) {
            const QString path = big.filePath(QStringLiteral("part%1.sas7bdat").arg(i));
            QVERIFY(fixture::write(path, fixture::Format::sas7bdat, {fixture::numbers("X", values)}));
            arguments << path;
        }
        QProcess process;
        process.start(cli::program(), arguments);
        QVERIFY(process.waitForReadyRead(30000));
        QVERIFY(process.readLine().startsWith("Processing: part1"));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        const QStringList rest = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rest.value(rest.size() - 2), QStringLiteral("Conversion stopped."));
        const int started = 1 + int(rest.filter("Processing: ").size());
        QVERIFY(started < 4);
        QCOMPARE(rest.value(rest.size() - 1), QStringLiteral("Converted %1 of 4 files; 0 failed, %2 not started.")
                                                  .arg(started)
                                                  .arg(4 - started));
        // Whatever was written is whole, and nothing temporary remains.
        const QStringList written = entries(big.filePath("out"));
        QVERIFY(!written.isEmpty());
        for (const QString &name : written) {
            QVERIFY2(name.endsWith(".xlsx"), qPrintable(name));
            const QString problem = workbook::zip_problem(big.filePath("out/") + name);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
