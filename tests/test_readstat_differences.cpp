// Every real SAS file at hand, read twice: by Debian's ReadStat as it is (its own I/O, its own
// text conversion to UTF-8) and by our reader, which corrects ReadStat in places (records SAS
// marked deleted, where a mixed page's records start, text decoded by our own tables). Each
// difference between the two readings must be one that tests/readstat_differences.tsv lists
// for that file, with the correction that explains it; and each listed difference must still
// occur, so that the table cannot outlive what it explains. A correction that changes any
// value of any file without a row turns this red.
//
// Exits 77 (CTest's skip) when the shared test data (../shared) is absent, and fails then
// where every suite must run (QUILLMONT_REQUIRE_ALL=1, as in CI).

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QTest>

#include <readstat.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

const QString shared_dir = QStringLiteral(QUILLMONT_SHARED_DIR);
const QString table_path = QStringLiteral(QUILLMONT_TEST_SOURCE "/readstat_differences.tsv");
const QStringList folders = {QStringLiteral("corpus"), QStringLiteral("corpus-extra"), QStringLiteral("regression")};

// A cell as both readings are reduced to: a number's bits (a missing value as nan_cell gives
// it), or a text without its trailing blanks.
struct Cell
{
    std::uint64_t bits = 0;
    std::string text;
    bool operator==(const Cell &) const = default;
};

struct Variable
{
    std::string name, label, format;
    bool text = false;
};

// One reading of a file.
struct Plain
{
    std::vector<Variable> variables;
    std::vector<std::vector<Cell>> records;
    std::optional<std::string> failure;
    readstat_error_t result = READSTAT_OK;
};

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::uint64_t bits_of(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

// --- ReadStat as it is --------------------------------------------------------------------

int on_variable(int index, readstat_variable_t *variable, const char *, void *ctx)
{
    auto *plain = static_cast<Plain *>(ctx);
    if (index < 0)
        return READSTAT_HANDLER_ABORT;
    auto text = [](const char *s) { return std::string(s ? s : ""); };
    if (plain->variables.size() <= std::size_t(index))
        plain->variables.resize(std::size_t(index) + 1);
    plain->variables[std::size_t(index)] = {text(readstat_variable_get_name(variable)),
                                            text(readstat_variable_get_label(variable)),
                                            text(readstat_variable_get_format(variable)),
                                            readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING};
    return READSTAT_HANDLER_OK;
}

int on_value(int obs_index, readstat_variable_t *variable, readstat_value_t value, void *ctx)
{
    auto *plain = static_cast<Plain *>(ctx);
    const int index = readstat_variable_get_index(variable);
    if (obs_index < 0 || index < 0)
        return READSTAT_HANDLER_ABORT;
    if (plain->records.size() <= std::size_t(obs_index))
        plain->records.resize(std::size_t(obs_index) + 1, std::vector<Cell>(plain->variables.size()));
    Cell &cell = plain->records[std::size_t(obs_index)][std::size_t(index)];
    if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
        const char *s = readstat_string_value(value);
        cell.text = trimmed(s ? s : "");
    } else if (readstat_value_is_tagged_missing(value)) {
        cell.bits = bits_of(nan_cell::missing(readstat_value_tag(value)));
    } else if (readstat_value_is_system_missing(value)) {
        cell.bits = bits_of(nan_cell::missing());
    } else {
        cell.bits = bits_of(readstat_double_value(value));
    }
    return READSTAT_HANDLER_OK;
}

void on_error(const char *message, void *ctx)
{
    auto *plain = static_cast<Plain *>(ctx);
    if (message && !plain->failure)
        plain->failure = trimmed(message);
}

// ReadStat's own reading; with `raw_text`, text as stored, where ReadStat cannot convert it.
Plain read_with_readstat(const QString &path, SasFormat format, bool raw_text)
{
    Plain plain;
    std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)> parser(readstat_parser_init(),
                                                                                readstat_parser_free);
    readstat_set_variable_handler(parser.get(), on_variable);
    readstat_set_value_handler(parser.get(), on_value);
    readstat_set_error_handler(parser.get(), on_error);
    if (raw_text)
        readstat_set_file_character_encoding(parser.get(), "UTF-8");
    const QByteArray native = QFile::encodeName(path);
    const readstat_error_t result = format == SasFormat::sas7bdat
                                        ? readstat_parse_sas7bdat(parser.get(), native.constData(), &plain)
                                        : readstat_parse_xport(parser.get(), native.constData(), &plain);
    plain.result = result;
    if (result != READSTAT_OK)
        plain.failure = readstat_error_message(result);
    else
        plain.failure.reset(); // a detail reported along the way, not a failure
    return plain;
}

// --- Our reader -----------------------------------------------------------------------------

Plain read_with_ours(const QString &path, SasFormat format)
{
    Plain plain;
    try {
        const DataTable table = read_sas_file(path, format);
        for (const Column &column : table.columns)
            plain.variables.push_back({column.name(), column.label(), column.format(), column.kind() == ColumnKind::text});
        plain.records.resize(table.row_count());
        for (std::size_t r = 0; r < table.row_count(); ++r) {
            for (const Column &column : table.columns) {
                Cell cell;
                if (column.kind() == ColumnKind::text)
                    cell.text = std::string(column.text(r));
                else
                    cell.bits = bits_of(column.number(r));
                plain.records[r].push_back(std::move(cell));
            }
        }
    } catch (const ConversionError &e) {
        plain.failure = e.what();
    }
    return plain;
}

// --- The differences ------------------------------------------------------------------------

// Numbers by their bits, texts by their characters.
bool same_cell(const Cell &theirs, const Cell &ours, bool text)
{
    return text ? theirs.text == ours.text : theirs.bits == ours.bits;
}

// True when ours holds ReadStat's records less `skipped` of them, in order.
bool is_subsequence(const Plain &theirs, const Plain &ours, std::size_t &skipped)
{
    std::size_t j = 0;
    for (const auto &record : theirs.records) {
        if (j < ours.records.size() && record == ours.records[j])
            ++j;
    }
    skipped = theirs.records.size() - j;
    return j == ours.records.size();
}

std::string count_of(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The differences between the two readings, each a line of text as the table states it.
std::set<std::string> differences(const Plain &theirs, const Plain &ours, const std::string &raw_text_failure)
{
    std::set<std::string> found;
    if (!raw_text_failure.empty())
        found.insert("ReadStat cannot convert the text (" + raw_text_failure + "); text not compared");
    const bool compare_text = raw_text_failure.empty();
    if (theirs.failure)
        found.insert("ReadStat fails: " + *theirs.failure);
    if (ours.failure)
        found.insert("ours fails: " + *ours.failure);
    if (theirs.failure || ours.failure)
        return found;

    if (theirs.variables.size() != ours.variables.size()) {
        found.insert("variables: ReadStat " + std::to_string(theirs.variables.size()) + ", ours "
                     + std::to_string(ours.variables.size()));
        return found;
    }
    std::size_t names = 0, labels = 0, formats = 0;
    std::vector<bool> text_column;
    for (std::size_t c = 0; c < theirs.variables.size(); ++c) {
        const Variable &a = theirs.variables[c];
        const Variable &b = ours.variables[c];
        if (a.text != b.text) {
            found.insert("type of variable " + std::to_string(c + 1) + " differs");
            return found;
        }
        names += a.name != b.name;
        labels += a.label != b.label;
        formats += a.format != b.format;
        text_column.push_back(a.text);
    }
    if (compare_text) {
        if (names)
            found.insert("names differ: " + count_of(names, "variable", "variables"));
        if (labels)
            found.insert("labels differ: " + count_of(labels, "variable", "variables"));
    }
    if (formats)
        found.insert("formats differ: " + count_of(formats, "variable", "variables"));

    if (theirs.records.size() != ours.records.size()) {
        std::size_t skipped = 0;
        if (compare_text && is_subsequence(theirs, ours, skipped)) {
            found.insert(count_of(skipped, "record", "records") + " of ReadStat's skipped, the others the same");
        } else {
            found.insert("records: ReadStat " + std::to_string(theirs.records.size()) + ", ours "
                         + std::to_string(ours.records.size()));
        }
        return found;
    }
    std::size_t numbers = 0, texts = 0;
    std::set<std::size_t> number_records, text_records;
    for (std::size_t r = 0; r < theirs.records.size(); ++r) {
        for (std::size_t c = 0; c < text_column.size(); ++c) {
            const bool text = text_column[c];
            if (same_cell(theirs.records[r][c], ours.records[r][c], text) || (text && !compare_text))
                continue;
            (text ? texts : numbers) += 1;
            (text ? text_records : number_records).insert(r);
        }
    }
    if (numbers)
        found.insert("numbers differ: " + count_of(numbers, "cell", "cells") + " in "
                     + count_of(number_records.size(), "record", "records"));
    if (texts)
        found.insert("texts differ: " + count_of(texts, "cell", "cells") + " in "
                     + count_of(text_records.size(), "record", "records"));
    return found;
}

// A listed difference: the file (relative to ../shared), the correction that explains it, and
// the difference as differences() states it.
struct Listed
{
    QString file;
    QString correction;
    std::string difference;
};

std::vector<Listed> read_table()
{
    std::vector<Listed> table;
    QFile file(table_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return table;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 3)
            table.push_back({fields[0], fields[1], fields[2].toStdString()});
        else
            table.push_back({fields.value(0), QStringLiteral("(a line without three fields)"), {}});
    }
    return table;
}

std::optional<SasFormat> format_of(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"sas7bdat")
        return SasFormat::sas7bdat;
    if (suffix.startsWith(u"xpt")) // sas.xpt5 and sas.xpt8 too
        return SasFormat::xport;
    return std::nullopt;
}

QStringList real_files()
{
    QStringList files;
    for (const QString &folder : folders) {
        QDirIterator it(QDir(shared_dir).filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (format_of(path))
                files << QDir(shared_dir).relativeFilePath(path);
        }
    }
    files.sort();
    return files;
}

} // namespace

class TestReadstatDifferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!read_table().empty(), qPrintable(table_path + " is missing or empty")); }

    void table_is_well_formed()
    {
        QStringList files = real_files();
        // The catalogs' rows are checked by test_catalog_reader, which compares catalogs.
        for (QDirIterator it(QDir(shared_dir).filePath(QStringLiteral("catalogs")), {QStringLiteral("*.sas7bcat")},
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            files << QDir(shared_dir).relativeFilePath(it.next());
        for (const Listed &row : read_table()) {
            QVERIFY2(!row.difference.empty(), qPrintable(row.file + ": " + row.correction));
            QVERIFY2(!row.correction.isEmpty(), qPrintable(row.file + " lists a difference without its correction"));
            QVERIFY2(files.contains(row.file), qPrintable(row.file + " is listed but not at hand"));
        }
    }

    void each_difference_is_listed_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &file : real_files())
            QTest::newRow(qPrintable(file)) << file;
    }

    void each_difference_is_listed()
    {
        QFETCH(QString, file);
        const QString path = QDir(shared_dir).filePath(file);
        const SasFormat format = *format_of(path);
        Plain theirs = read_with_readstat(path, format, false);
        // Where ReadStat cannot convert the text, its numbers are still compared.
        std::string raw_text_failure;
        if (theirs.result == READSTAT_ERROR_UNSUPPORTED_CHARSET || theirs.result == READSTAT_ERROR_CONVERT
            || theirs.result == READSTAT_ERROR_CONVERT_BAD_STRING || theirs.result == READSTAT_ERROR_CONVERT_SHORT_STRING
            || theirs.result == READSTAT_ERROR_CONVERT_LONG_STRING) {
            raw_text_failure = *theirs.failure;
            theirs = read_with_readstat(path, format, true);
        }
        const std::set<std::string> found = differences(theirs, read_with_ours(path, format), raw_text_failure);

        std::set<std::string> listed;
        for (const Listed &row : read_table()) {
            if (row.file == file)
                listed.insert(row.difference);
        }
        QStringList unexplained, gone;
        for (const std::string &d : found) {
            if (!listed.count(d))
                unexplained << QString::fromStdString(d);
        }
        for (const std::string &d : listed) {
            if (!found.count(d))
                gone << QString::fromStdString(d);
        }
        QVERIFY2(unexplained.isEmpty(), qPrintable("differs from ReadStat's reading without a row of the table: "
                                                   + unexplained.join(QStringLiteral(" | "))));
        QVERIFY2(gone.isEmpty(), qPrintable("the table lists differences that no longer occur: "
                                            + gone.join(QStringLiteral(" | "))));
    }
};

int main(int argc, char **argv)
{
    if (!QDir(shared_dir).exists(QStringLiteral("corpus"))) {
        std::printf("SKIPPED: no SAS corpus at %s (the shared test data, ../shared)\n", qPrintable(shared_dir));
        return qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == u"1" ? 1 : 77;
    }
    QCoreApplication app(argc, argv);
    TestReadstatDifferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_readstat_differences.moc"
