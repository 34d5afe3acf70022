// Writes small SAS files with ReadStat's writer into a folder, as seeds for the fuzz targets
// beside the corpus: the corpus holds only four transport files, and few files that show every
// column kind, special missing values, blank records, texts at their longest and texts that
// need escaping side by side; and a format catalog.
// Usage: fuzz-make-seeds FOLDER

#include "support/sas_fixture.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fixture::Missing;
using fixture::Value;
using fixture::Variable;

// Every column kind, with missing and special missing values, over `rows` records.
std::vector<Variable> mixed(int rows)
{
    std::vector<Value> ids, dates, stamps, times, amounts;
    std::vector<std::string> codes, notes;
    for (int row = 0; row < rows; ++row) {
        ids.emplace_back(static_cast<double>(row + 1));
        dates.emplace_back(row % 7 == 3 ? Value(Missing{}) : Value(-21915.0 + 997.0 * row));
        stamps.emplace_back(row % 11 == 5 ? Value(Missing{'A'}) : Value(1.5e9 + 86399.5 * row));
        times.emplace_back(row % 13 == 7 ? Value(Missing{'_'}) : Value(3599.0 * row - 7200.0));
        amounts.emplace_back(row % 5 == 0 ? Value(0.1 * row - 1e-300) : Value(1e15 / (row + 1)));
        codes.push_back(row % 4 == 2 ? std::string() : "C" + std::to_string(row % 10));
        notes.push_back(row % 9 == 4 ? std::string(200, 'x') : "note \xC3\xA9 " + std::to_string(row));
    }
    return {fixture::numbers("ID", ids),
            fixture::numbers("VISITDT", dates, "DATE9."),
            fixture::numbers("STAMP", stamps, "DATETIME20."),
            fixture::numbers("CLOCK", times, "TIME8."),
            fixture::numbers("AMOUNT", amounts, "BEST12."),
            fixture::texts("CODE", codes),
            fixture::texts("NOTE", notes)};
}

// Text only, with records that are entirely blank in the middle and at the end: a transport
// reader takes trailing blank records for padding.
std::vector<Variable> blank_records(int rows)
{
    std::vector<std::string> first, second;
    for (int row = 0; row < rows; ++row) {
        const bool blank = (row >= rows / 2 - 3 && row < rows / 2 + 3) || row >= rows - 4;
        first.push_back(blank ? std::string() : "A" + std::to_string(row));
        second.push_back(blank ? std::string() : std::string(static_cast<std::size_t>(row % 9), 'b'));
    }
    return {fixture::texts("FIRST", first), fixture::texts("SECOND", second)};
}

// Texts our writer escapes or repairs: literal escapes, 4-byte UTF-8, control characters,
// non-characters, and bytes that are not UTF-8 at all.
std::vector<Variable> awkward_texts()
{
    return {fixture::texts("TEXT", {"_x0041_ and _X005f_", "\xF0\x9F\x98\x80 \xE6\x95\xB0", "a\rb\x01c\x1F",
                                    "\xEF\xBF\xBE\xEF\xBF\xBF", "\xC0\xAF\xED\xA0\x80\xFF", "<&>\"'"})};
}

// Many narrow columns, few records.
std::vector<Variable> wide(int columns)
{
    std::vector<Variable> variables;
    for (int i = 0; i < columns; ++i) {
        const std::string name = "V" + std::to_string(i);
        variables.push_back(i % 3 == 0 ? fixture::texts(name, {"a", "", "c"})
                                       : fixture::numbers(name, {1.0 * i, Value(Missing{}), -1.0 * i}));
    }
    return variables;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    struct Table
    {
        const char *name;
        std::vector<Variable> variables;
    };
    const Table tables[] = {{"mixed", mixed(48)}, {"blank_records", blank_records(40)},
                            {"wide", wide(60)}, {"no_records", mixed(0)},
                            {"awkward_texts", awkward_texts()}};
    struct Kind
    {
        fixture::Format format;
        const char *suffix;
    };
    const Kind kinds[] = {{fixture::Format::xport, "_v8.xpt"},
                          {fixture::Format::xport5, "_v5.xpt"},
                          {fixture::Format::sas7bdat, ".sas7bdat"},
                          {fixture::Format::sas7bdat_compressed, "_rle.sas7bdat"}};
    int failures = 0;
    for (const Table &table : tables) {
        for (const Kind &kind : kinds) {
            const QString path = folder.filePath(QString::fromLatin1(table.name) + QString::fromLatin1(kind.suffix));
            std::string error;
            if (!fixture::write(path, kind.format, table.variables, &error)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), error.c_str());
                ++failures;
            }
        }
    }
    // A catalog with a numeric and a text format, for the catalog target.
    const std::vector<fixture::CatalogFormat> formats{
        {"NUMF", {{1.0, "One"}, {-7.0, "Minus seven"}, {0.0, "Zero"}, {Missing{'A'}, "Not asked"}, {Missing{}, "Dot"}}},
        {"$YESNO", {{std::string("Y"), "Yes"}, {std::string("N "), "No"}, {std::string(""), "Blank"}}}};
    std::string error;
    if (!fixture::write_catalog(folder.filePath(QStringLiteral("formats.sas7bcat")), formats, &error)) {
        std::fprintf(stderr, "formats.sas7bcat: %s\n", error.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
