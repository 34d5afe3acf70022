// User-defined formats applied to a data set: which cells take a label and which keep their
// value (ranges, OTHER, value lists, special missing values, labels that name another
// format), which display formats name a format, the order in which several catalogs are
// searched, the names no catalog holds, and real catalogs read, listed and refused.

#include "conversion/core/conversion_error.h"
#include "conversion/core/data_table.h"
#include "conversion/read/catalog/catalog_reader.h"
#include "conversion/read/catalog/format_listing.h"
#include "conversion/read/catalog/user_formats.h"
#include "conversion/read/formats/sas_formats.h"
#include "conversion/read/sas_reader.h"
#include "conversion/sheet/display_formats.h"
#include "support/files.h"
#include "support/format_entries.h"
#include "support/shared_catalogs.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using fixture::Missing;

Q_DECLARE_METATYPE(fixture::Format)

namespace {

FormatLabel text_label(std::string text)
{
    FormatLabel label;
    label.text = std::move(text);
    return label;
}

// A label that names another format, as the reader gives "[DATE9.]".
FormatLabel reference(std::string name, int width = 0, int decimals = 0)
{
    FormatLabel label;
    label.kind = LabelKind::format_reference;
    label.format_name = std::move(name);
    label.width = width;
    label.decimals = decimals;
    label.text = "[" + label.format_name + "]";
    return label;
}

// A numeric entry from `start` to `end` with SAS's default fuzz, 1E-12, beside it.
FormatEntry range(double start, double end, std::uint32_t label, bool start_excluded = false, bool end_excluded = false)
{
    return format_entries::range(start, end, label, start_excluded, end_excluded, 1e-12);
}

FormatEntry missing_key(char tag, std::uint32_t label)
{
    FormatEntry entry;
    entry.missing = tag;
    entry.label = label;
    return entry;
}

using format_entries::text_range;

// Adds the format `name` ("$" first for a text format) to `library`.
void add_format(FormatLibrary &library, const std::string &name, std::vector<FormatLabel> labels,
                std::vector<FormatEntry> entries, std::optional<std::uint32_t> other = std::nullopt)
{
    FormatDefinition &format = library.formats[name];
    format.name = name;
    format.type = name.starts_with('$') ? FormatType::text : FormatType::numeric;
    format.labels = std::move(labels);
    format.entries = std::move(entries);
    format.other = other;
}

// The formats of a catalog as the reader gives them, with the cases that need care.
FormatLibrary library()
{
    FormatLibrary library;
    FormatDefinition &numeric = library.formats["NUMF"];
    numeric.name = "NUMF";
    for (const char *label : {"One", "Minus seven", "Not asked", "Dot", "Ten to twenty", "High", "Other", "Dated"})
        numeric.labels.push_back(text_label(label));
    numeric.labels.back() = reference("DATE", 9);
    numeric.labels.back().text = "[DATE9.]";
    numeric.entries = {missing_key('.', 3), missing_key('A', 2), range(-7, -7, 1), range(1, 1, 0), range(10, 20, 4, false, true),
                       range(20, 30, 7)};
    FormatEntry high = range(100, 0, 5);
    high.high = true;
    numeric.entries.push_back(high);
    numeric.other = 6;

    FormatDefinition &text = library.formats["$YESNO"];
    text.name = "$YESNO";
    text.type = FormatType::text;
    text.labels = {text_label("Yes"), text_label("No"), text_label("Blank"), text_label("E acute")};
    text.entries = {text_range("Y", "Y", 0), text_range("y", "y", 0), text_range("N", "N", 1), text_range("", "", 2),
                    text_range("\u00e9", "\u00e9", 3)};

    FormatDefinition &letters = library.formats["$LETTERS"];
    letters.name = "$LETTERS";
    letters.type = FormatType::text;
    letters.labels = {text_label("A to M"), text_label("Later")};
    letters.entries = {text_range("A", "M", 0)};
    letters.other = 1;
    return library;
}

QString failure_of(const QString &path)
{
    try {
        read_format_library(path);
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString shown(const Column &column, std::size_t row)
{
    if (column.kind() == ColumnKind::text)
        return QString::fromStdString(std::string(column.text(row)));
    const double cell = column.number(row);
    if (nan_cell::is_label(cell))
        return QString::fromStdString(column.value_labels()[nan_cell::label_index(cell)]);
    if (std::isnan(cell))
        return nan_cell::missing_tag(cell) ? QStringLiteral(".") + QChar(nan_cell::missing_tag(cell)) : QStringLiteral(".");
    return QString::number(cell);
}

} // namespace

class TestUserFormats : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    UserFormats formats;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase() { formats.add(library()); }

    // A variable's display format names the catalog's format whatever its case, width and
    // decimals; "$" tells a text format from a numeric one.
    void format_names_data()
    {
        QTest::addColumn<QString>("display_format");
        QTest::addColumn<QString>("found");
        QTest::newRow("bare") << "NUMF" << "NUMF";
        QTest::newRow("with a dot") << "NUMF." << "NUMF";
        QTest::newRow("width and decimals") << "numf8.2" << "NUMF";
        QTest::newRow("text format") << "$yesno3." << "$YESNO";
        QTest::newRow("numeric name with $") << "$NUMF" << "";
        QTest::newRow("text name without $") << "YESNO1." << "";
        QTest::newRow("longer name") << "NUMFX" << "";
        QTest::newRow("padded with a blank and NULs") << QString::fromLatin1("NUMF \0\0", 7) << "NUMF";
        QTest::newRow("none") << "" << "";
    }

    void format_names()
    {
        QFETCH(QString, display_format);
        QFETCH(QString, found);
        const FormatDefinition *format = formats.find(display_format.toStdString());
        const auto &catalog = formats.catalogs.front()->formats;
        const auto entry = catalog.find(found.toStdString());
        QVERIFY(found.isEmpty() || entry != catalog.end());
        QCOMPARE(format, found.isEmpty() ? nullptr : &entry->second);
    }

    // Reading applies the formats: a numeric cell that a format gives a label becomes a label
    // of its column (each label once), a text cell its label; a range holds its start and not
    // its excluded end; OTHER takes the values no entry holds, special missing values among
    // them; a label that names a date format keeps the number and shows the column's numbers
    // as dates; variables whose format no
    // catalog holds stay, and their format is named once. A transport file read in three parts
    // keeps its special missing values across the joins.
    void reading_applies_formats_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::addColumn<quint64>("parts_threshold");
        QTest::newRow("sas7bdat") << fixture::Format::sas7bdat << quint64(4 << 20);
        QTest::newRow("xpt") << fixture::Format::xport << quint64(4 << 20);
        QTest::newRow("xpt in parts") << fixture::Format::xport << quint64(1);
    }

    void reading_applies_formats()
    {
        QFETCH(fixture::Format, format);
        QFETCH(quint64, parts_threshold);
        const QString data = path(format == fixture::Format::xport ? "data.xpt" : "data.sas7bdat");
        std::vector<fixture::Value> numbers{1.0, -7.0, 10.0, 20.0, 19.5, 25.0, 1e300, 3.0, Missing{'A'}, Missing{'B'}, Missing{}, 1.0 + 5e-13};
        std::vector<std::string> texts{"Y", "N", "X", "", "y", "\u00e9", "Y  ", " Y", "N", "N", "Y", "Y"};
        std::vector<std::string> letters{"A", "B", "M", "N", "MZ", "", "a", "L", "A", "A", "A", "A"};
        for (int copy = 0; copy < 2000; ++copy) { // enough records for three parts
            numbers.emplace_back(Missing{'B'});
            texts.emplace_back("X");
            letters.emplace_back("Z");
        }
        fixture::Variable coded = fixture::texts("ANSWER", texts);
        coded.format = "$YESNO1.";
        fixture::Variable ranged = fixture::texts("LETTER", letters);
        ranged.format = "$LETTERS.";
        QVERIFY(fixture::write(data, format,
                               {fixture::numbers("SCORE", numbers, "NUMF8."), coded, ranged,
                                fixture::numbers("PLAIN", numbers, "OTHERF."), fixture::numbers("MONEY", numbers, "COMMA12.2")}));
        ReadOptions options;
        options.parts_threshold = parts_threshold;
        options.parts = 3;
        options.formats = formats;
        options.formats.not_found = std::make_shared<UserFormats::NotFound>();
        ReadReport report;
        const DataTable table = read_sas_file(data, format == fixture::Format::xport ? SasFormat::xport : SasFormat::sas7bdat,
                                              options, &report);
        QCOMPARE(report.part_records.size(), std::size_t(parts_threshold == 1 ? 3 : 0));

        const QStringList score{"One", "Minus seven", "Ten to twenty", "20", "Ten to twenty", "25", "High", "Other",
                                "Not asked", "Other", "Dot", "One"};
        const QStringList answer{"Yes", "No", "X", "Blank", "Yes", "E acute", "Yes", " Y", "No", "No", "Yes", "Yes"};
        const QStringList letter{"A to M", "A to M", "A to M", "Later", "Later", "Later", "Later", "A to M",
                                 "A to M", "A to M", "A to M", "A to M"};
        for (std::size_t row = 0; row < 12; ++row) {
            QCOMPARE(shown(table.columns[0], row), score[qsizetype(row)]);
            QCOMPARE(shown(table.columns[1], row), answer[qsizetype(row)]);
            QCOMPARE(shown(table.columns[2], row), letter[qsizetype(row)]);
        }
        QCOMPARE(table.columns[0].value_labels(),
                 (std::vector<std::string>{"One", "Minus seven", "Ten to twenty", "High", "Other", "Not asked", "Dot"}));
        QCOMPARE(table.columns[0].kind(), ColumnKind::date);
        QCOMPARE(table.columns[0].shown_format(), (DisplayFormat{"DATE", 9, 0}));
        QCOMPARE(table.columns[0].display_format().name, "NUMF");
        QCOMPARE(shown(table.columns[0], table.columns[0].size() - 1), "Other");
        QCOMPARE(shown(table.columns[1], table.columns[1].size() - 1), "X");
        QCOMPARE(shown(table.columns[2], table.columns[2].size() - 1), "Later");

        const Column &plain = table.columns[3];
        QVERIFY(plain.value_labels().empty());
        QCOMPARE(plain.number(0), 1.0);
        QCOMPARE(nan_cell::missing_tag(plain.number(8)), 'A');
        // COMMA is SAS's own; only OTHERF is a user format that no catalog holds.
        QCOMPARE(options.formats.names_not_found(), std::vector<std::string>{"OTHERF"});
    }

    // Labels that name formats: another user format's label is followed, through chains and
    // across catalogs, and a loop ends as the value; a number named to show under a date
    // format keeps its value and the column shows dates, while a number given no label, or
    // one named to show as a time, keeps its digits as text; a number format keeps the column
    // numeric; $UPCASE gives capitals, letter by letter; a format named and held nowhere is
    // noted once.
    void labels_naming_formats()
    {
        FormatLibrary first;
        add_format(first, "DATEF", {text_label("Not done"), reference("DATE", 9), reference("TIME", 8)},
                  {missing_key('.', 0), range(0, 40000, 1), range(50000, 50000, 2)});
        add_format(first, "AMOUNT", {reference("COMMA", 12, 2)}, {}, 0);
        add_format(first, "LOOPF", {reference("LOOPG")}, {}, 0);
        add_format(first, "LOOPG", {reference("LOOPF")}, {}, 0);
        add_format(first, "OUTER", {reference("INNER"), reference("NOSUCH")}, {range(1, 1, 0), range(2, 2, 1)});
        add_format(first, "$SHOUT", {reference("$UPCASE"), reference("$INNERT")}, {text_range("a", "m", 0)}, 1);
        FormatLibrary second; // a later catalog holds the inner formats
        add_format(second, "INNER", {text_label("Inner one")}, {range(1, 1, 0)});
        add_format(second, "$INNERT", {text_label("Zed")}, {text_range("z", "z", 0)});
        UserFormats searched;
        searched.add(std::move(first));
        searched.add(std::move(second));

        DataTable table;
        const auto numbers = [&](const char *format, std::vector<double> values) {
            Column &column = table.columns.emplace_back("X", ColumnKind::number, "", format);
            column.set_display_format({format, 0, 0});
            for (const double value : values)
                column.append_number(value);
        };
        numbers("DATEF", {21550, nan_cell::missing(), nan_cell::missing('A'), -5, 50000});
        numbers("AMOUNT", {1234.5, -0.25, 7, 8, 9});
        numbers("LOOPF", {1, 2, 3, 4, 5});
        numbers("OUTER", {1, 2, 3, 1, 2});
        Column &texts = table.columns.emplace_back("T", ColumnKind::text, "", "$SHOUT");
        for (const char *text : {"caf\u00e9 stra\u00dfe", "z", "q", "", "abc"})
            texts.append_text(text);
        apply_user_formats(table, searched);

        const QList<QStringList> expected{
            {"21550", "Not done", ".A", "-5", "50000"},
            {"1234.5", "-0.25", "7", "8", "9"},
            {"1", "2", "3", "4", "5"},
            {"Inner one", "2", "3", "Inner one", "2"},
            {"CAF\u00c9 STRA\u00dfE", "Zed", "q", "", "ABC"},
        };
        for (std::size_t column = 0; column < std::size_t(expected.size()); ++column) {
            for (std::size_t row = 0; row < 5; ++row)
                QCOMPARE(shown(table.columns[column], row), expected[qsizetype(column)][qsizetype(row)]);
        }
        // The same digits, as a number or as text.
        const QList<bool> date_column_texts{false, true, false, true, true};
        for (std::size_t row = 0; row < 5; ++row)
            QCOMPARE(nan_cell::is_label(table.columns[0].number(row)), date_column_texts[qsizetype(row)]);
        QVERIFY(std::none_of(table.columns.begin() + 1, table.columns.begin() + 3, [](const Column &column) {
            return !column.value_labels().empty();
        }));
        QCOMPARE(table.columns[0].kind(), ColumnKind::date);
        QCOMPARE(table.columns[0].shown_format(), (DisplayFormat{"DATE", 9, 0}));
        QCOMPARE(table.columns[0].display_format(), (DisplayFormat{"DATEF", 0, 0}));
        QCOMPARE(table.columns[1].kind(), ColumnKind::number);
        QCOMPARE(table.columns[1].shown_format(), (DisplayFormat{"COMMA", 12, 2}));
        QCOMPARE(table.columns[2].kind(), ColumnKind::number);
        QCOMPARE(searched.names_not_found(), std::vector<std::string>{"NOSUCH"});
    }

    // No format SAS supplies is ever called not found: every name of the table of SAS's
    // formats and every look the sheet knows, with widths and decimals, each separator letter
    // of a family, and the bare widths w.d and $w.
    void formats_sas_supplies_are_never_missing()
    {
        std::vector<std::string> names;
        for (const sas_formats::SasFormat &format : sas_formats::all()) {
            names.emplace_back(format.name);
            if (format.names == sas_formats::Names::separator_letter) {
                for (const char letter : std::string_view("BCDNPS"))
                    names.push_back(std::string(format.name) + letter);
            } else if (format.names == sas_formats::Names::any_suffix) {
                names.push_back(std::string(format.name) + "MN");
            }
        }
        for (const std::string_view name : display_formats::formats_shown())
            names.emplace_back(name);
        DataTable table;
        for (const std::string &name : names) {
            for (const char *width : {"", ".", "8.", "12.2"}) {
                const bool text = name.starts_with('$');
                const std::string format = name + width;
                Column &column = table.columns.emplace_back("V", text ? ColumnKind::text : ColumnKind::number, "", format);
                if (text)
                    column.append_text("x");
                else
                    column.append_number(1);
            }
        }
        for (const char *bare : {"8.2", "8.", "$8.", "$CHAR20."}) {
            const bool text = bare[0] == '$';
            Column &column = table.columns.emplace_back("V", text ? ColumnKind::text : ColumnKind::number, "", bare);
            if (text)
                column.append_text("x");
            else
                column.append_number(1);
        }
        UserFormats searched;
        searched.add(library());
        apply_user_formats(table, searched);
        QCOMPARE(searched.names_not_found(), std::vector<std::string>{});
        QVERIFY(searched.formats_not_applied().empty());
    }

    // A format that a catalog holds but that is not applied (a PICTURE, read or not) is
    // named as such, with its kind, never as not found; the first catalog that holds a name
    // decides, so a later VALUE format of that name is not used either. Its values stay.
    void formats_not_applied()
    {
        FormatLibrary first = library();
        first.not_applied.emplace("CARCFMT", "PICTURE");
        first.not_applied.emplace("ODDF", "member type 7");
        add_format(first, "PICF", {}, {});
        first.formats.at("PICF").type = FormatType::picture;
        FormatLibrary second;
        add_format(second, "CARCFMT", {text_label("Labelled")}, {range(1, 1, 0)});
        UserFormats searched;
        searched.add(std::move(first));
        searched.add(std::move(second));
        QCOMPARE(searched.find("CARCFMT."), nullptr);

        DataTable table;
        for (const char *format : {"CARCFMT8.", "PICF.", "ODDF.", "NUMF."}) {
            Column &column = table.columns.emplace_back("X", ColumnKind::number, "", format);
            column.append_number(1);
        }
        apply_user_formats(table, searched);
        for (std::size_t column = 0; column < 3; ++column)
            QCOMPARE(shown(table.columns[column], 0), "1");
        QCOMPARE(shown(table.columns[3], 0), "One");
        QCOMPARE(searched.names_not_found(), std::vector<std::string>{});
        QCOMPARE(searched.formats_not_applied(),
                 (std::map<std::string, std::string>{{"CARCFMT", "PICTURE"}, {"ODDF", "member type 7"}, {"PICF", "PICTURE"}}));

        // Listed by name and kind after the formats applied.
        const DataTable listing = format_listing(searched);
        QStringList last;
        for (std::size_t row = listing.row_count() - 2; row < listing.row_count(); ++row)
            last << QString::fromStdString(std::string(listing.columns[0].text(row)) + "|"
                                           + std::string(listing.columns[1].text(row)) + "|"
                                           + std::string(listing.columns[4].text(row)));
        QCOMPARE(last, (QStringList{"CARCFMT|P|", "ODDF|member type 7|"}));
    }

    // Under SAS's look a label shows as SAS writes it, in the width of the variable's format
    // (AGE2. shows "Less than 30" as "Le", $YESNO1. "Yes" as "Y"), else in the format's
    // DEFAULT=; a missing value's label too; characters, not bytes, are counted. Otherwise
    // every label is written whole.
    void labels_in_format_width_data()
    {
        QTest::addColumn<bool>("sas_look");
        QTest::addColumn<QStringList>("ages");
        QTest::addColumn<QStringList>("answers"); // ANSWER ($YESNO1.), then ANSWER2 ($YESNO.)
        QTest::newRow("plain") << false << QStringList{"Less than 30", "Thirty and over", "Not asked"}
                               << QStringList{"Yes", "\u00e9t\u00e9 acute", "Blank", "No"};
        QTest::newRow("sas") << true << QStringList{"Le", "Th", "No"} << QStringList{"Y", "\u00e9", "Blank", "No"};
    }

    void labels_in_format_width()
    {
        QFETCH(bool, sas_look);
        QFETCH(QStringList, ages);
        QFETCH(QStringList, answers);
        FormatLibrary catalog = library();
        add_format(catalog, "AGE", {text_label("Less than 30"), text_label("Thirty and over"), text_label("Not asked")},
                   {missing_key('.', 2), range(0, 30, 0, false, true), range(30, 200, 1)});
        catalog.formats.at("AGE").default_width = 15;
        FormatDefinition &yesno = catalog.formats.at("$YESNO");
        yesno.labels[3] = text_label("\u00e9t\u00e9 acute");
        yesno.default_width = 5;
        UserFormats searched;
        searched.add(std::move(catalog));
        searched.labels_in_format_width = sas_look;

        DataTable table;
        Column &age = table.columns.emplace_back("AGE", ColumnKind::number, "", "AGE2.");
        age.set_display_format({"AGE", 2, 0});
        for (const double value : {20.0, 40.0, nan_cell::missing()})
            age.append_number(value);
        Column &answer = table.columns.emplace_back("ANSWER", ColumnKind::text, "", "$YESNO1.");
        answer.set_display_format({"$YESNO", 1, 0});
        for (const char *value : {"Y", "\u00e9"})
            answer.append_text(value);
        Column &no_width = table.columns.emplace_back("ANSWER2", ColumnKind::text, "", "$YESNO.");
        no_width.set_display_format({"$YESNO", 0, 0});
        for (const char *value : {"", "N"})
            no_width.append_text(value);
        apply_user_formats(table, searched);

        for (std::size_t row = 0; row < 3; ++row)
            QCOMPARE(shown(table.columns[0], row), ages[qsizetype(row)]);
        QCOMPARE(shown(table.columns[1], 0), answers[0]);
        QCOMPARE(shown(table.columns[1], 1), answers[1]);
        QCOMPARE(shown(table.columns[2], 0), answers[2]);
        QCOMPARE(shown(table.columns[2], 1), answers[3]);
    }

    // A labelled text column whose first value is blank, given a label or not, and whose
    // values then change; a column of blanks alone.
    void labels_after_a_blank_first_value()
    {
        DataTable table;
        const auto texts = [&](const char *format, std::vector<const char *> values) {
            Column &column = table.columns.emplace_back("T", ColumnKind::text, "", format);
            for (const char *value : values)
                column.append_text(value);
        };
        texts("$YESNO1.", {"", "", "Y", "", "N"}); // "" = 'Blank'
        texts("$LETTERS.", {"", "B", "", "Z"});     // "" falls to OTHER
        texts("$NOSUCH.", {"", "x"});
        texts("$YESNO1.", {"", ""});
        apply_user_formats(table, formats);
        const QList<QStringList> expected{{"Blank", "Blank", "Yes", "Blank", "No"},
                                          {"Later", "A to M", "Later", "Later"},
                                          {"", "x"},
                                          {"Blank", "Blank"}};
        for (std::size_t column = 0; column < table.columns.size(); ++column) {
            QCOMPARE(table.columns[column].size(), std::size_t(expected[qsizetype(column)].size()));
            for (std::size_t row = 0; row < table.columns[column].size(); ++row)
                QCOMPARE(shown(table.columns[column], row), expected[qsizetype(column)][qsizetype(row)]);
        }
    }

    // Several catalogs: a format comes from the first that has it; one that only a later
    // catalog has is found there.
    void catalogs_searched_in_order()
    {
        FormatLibrary first;
        add_format(first, "$YESNO", {text_label("Oui")}, {text_range("Y", "Y", 0)});
        UserFormats searched;
        searched.add(std::move(first));
        searched.add(library());
        QCOMPARE(searched.find("$YESNO")->labels.front().text, "Oui");
        QCOMPARE(searched.find("NUMF"), searched.catalogs[1]->find("NUMF"));
        QCOMPARE(searched.find("NOTHERE"), nullptr);
    }

    // The listing of a catalog, as CNTLOUT writes it: a row per entry, then OTHER's; formats in
    // the order of their names, "$" first.
    void listing()
    {
        const DataTable table = format_listing(library());
        QCOMPARE(table.columns.size(), std::size_t(8));
        QStringList rows;
        for (std::size_t row = 0; row < table.row_count(); ++row) {
            QStringList cells;
            for (const Column &column : table.columns)
                cells << QString::fromStdString(std::string(column.text(row)));
            rows << cells.join(u'|');
        }
        QCOMPARE(rows, (QStringList{"LETTERS|C|A|M|A to M|N|N|", "LETTERS|C|**OTHER**|**OTHER**|Later|N|N|O",
                                    "YESNO|C|Y|Y|Yes|N|N|", "YESNO|C|y|y|Yes|N|N|", "YESNO|C|N|N|No|N|N|",
                                    "YESNO|C|||Blank|N|N|", "YESNO|C|\u00e9|\u00e9|E acute|N|N|", "NUMF|N|.|.|Dot|N|N|", "NUMF|N|.A|.A|Not asked|N|N|", "NUMF|N|-7|-7|Minus seven|N|N|",
                                    "NUMF|N|1|1|One|N|N|", "NUMF|N|10|20|Ten to twenty|N|Y|", "NUMF|N|20|30|[DATE9.]|N|N|F",
                                    "NUMF|N|100|HIGH|High|N|N|H", "NUMF|N|**OTHER**|**OTHER**|Other|N|N|O"}));
    }

    // Real catalogs: a special missing value's label (a catalog SAS wrote), a text format
    // whose blank value has a label and whose OTHER names another format of the catalog
    // ($EXTRA: ' '='Unknown' other=[$COUNTRY30.]), each read and applied.
    void real_catalogs_applied()
    {
        REQUIRE_CATALOGS();
        UserFormats real;
        real.add(read_format_library(catalogs_dir + "/Roche+pyreadstat/test_data/missing_data/missing_formats.sas7bcat"));
        real.add(read_format_library(catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat"));
        const QString data = path("real.sas7bdat");
        fixture::Variable country = fixture::texts("COUNTRY", {"US", "ZA", "XX"});
        country.format = "$COUNTRY.";
        fixture::Variable extra = fixture::texts("EXTRA", {"US", "", "Unknown"});
        extra.format = "$EXTRA.";
        QVERIFY(fixture::write(data, fixture::Format::sas7bdat,
                               {fixture::numbers("M", {Missing{'A'}, Missing{'B'}, 1.0}, "A."), country, extra}));
        ReadOptions options;
        options.formats = real;
        const DataTable table = read_sas_file(data, SasFormat::sas7bdat, options);
        const QStringList expected{"missing", "United States", "United States", ".B", "South Africa", "Unknown",
                                   "1",       "XX",            "Unknown"};
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t column = 0; column < 3; ++column)
                QCOMPARE(shown(table.columns[column], row), expected[qsizetype(row * 3 + column)]);
        }
    }

    // MYDOLLAR gives every value, the missing one too, the label [DOLLAR24.]: numbers show
    // under DOLLAR24., and a missing value stays missing, not the text of the label.
    void missing_value_under_a_label_naming_a_format()
    {
        REQUIRE_CATALOGS();
        UserFormats real;
        real.add(read_format_library(catalogs_dir + "/mariosegal+SAS/formats.sas7bcat"));
        DataTable table;
        Column &amount = table.columns.emplace_back("AMT", ColumnKind::number, "", "MYDOLLAR.");
        for (const double value : {nan_cell::missing(), 5.0, -3.0, nan_cell::missing()})
            amount.append_number(value);
        apply_user_formats(table, real);
        QCOMPARE(table.columns[0].shown_format(), (DisplayFormat{"DOLLAR", 24, 0}));
        QVERIFY(table.columns[0].value_labels().empty());
        const QStringList expected{".", "5", "-3", "."};
        for (std::size_t row = 0; row < 4; ++row)
            QCOMPARE(shown(table.columns[0], row), expected[qsizetype(row)]);
    }

    // A format's DEFAULT= as its catalog stores it: the longest label's length, or the width
    // a label naming a format gives ($EXTRA's [$COUNTRY30.]), or one given larger (DISTFMTNEW:
    // 15 where its longest label has 13), in each layout: 64-bit, 32-bit aligned, older 32-bit.
    void default_widths_read()
    {
        REQUIRE_CATALOGS();
        const FormatLibrary owen = read_format_library(catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat");
        QCOMPARE(owen.formats.at("$COUNTRY").default_width, 13);
        QCOMPARE(owen.formats.at("$EXTRA").default_width, 30);
        const FormatLibrary carlos = read_format_library(catalogs_dir + "/carlosjesuscaro+masters_sascont/formats.sas7bcat");
        QCOMPARE(carlos.formats.at("$COUNTRY").default_width, 13);
        QCOMPARE(carlos.formats.at("$EXTRA").default_width, 30);
        const FormatLibrary mario = read_format_library(catalogs_dir + "/mariosegal+SAS/formats.sas7bcat");
        QCOMPARE(mario.formats.at("DISTFMTNEW").default_width, 15);
        std::size_t longest = 0;
        for (const FormatLabel &label : mario.formats.at("DISTFMTNEW").labels)
            longest = std::max(longest, label.text.size());
        QCOMPARE(longest, std::size_t(13));
    }

    // The catalog's text is decoded as a data set's: as it declares itself, or as the
    // character set named. An ASCII label reads the same either way.
    void catalog_text_decoding()
    {
        REQUIRE_CATALOGS();
        const QString catalog = catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat";
        for (const char *encoding : {"", "latin1", "wlatin1"}) {
            const FormatLibrary library = read_format_library(catalog, encoding);
            QCOMPARE(library.find("$COUNTRY")->labels.front().text, "Australia");
        }
        QVERIFY_THROWS_EXCEPTION(ConversionError, read_format_library(catalog, "no-such-charset"));
    }

    // A catalog that cannot be read fails with one message that names it and says why.
    void unreadable_catalogs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // what stands at the path: nothing, a folder or a file
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.sas7bcat" << "nothing" << QByteArray() << QString("No such file or directory");
        QTest::newRow("folder") << "folder.sas7bcat" << "folder" << QByteArray() << "this is a folder, not a format catalog";
        QTest::newRow("empty") << "empty.sas7bcat" << "file" << QByteArray() << "the file is empty";
        QTest::newRow("text") << "notes.sas7bcat" << "file" << QByteArray("PROC FORMAT; VALUE A 1='x'; RUN;\n")
                              << "this is not a SAS file: it starts like a text file";
    }

    void unreadable_catalogs()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString file = dir.filePath(name);
        if (kind == "folder")
            QVERIFY(QDir().mkpath(file));
        else if (kind == "file")
            QVERIFY(files::write_all(file, content));
        const QString message = failure_of(file);
        QVERIFY2(message.startsWith("The format catalog " + file + " could not be read: "), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    // A data set is no catalog; cut short, a real catalog does not read.
    void not_a_catalog()
    {
        const QString data = path("data.sas7bdat");
        QVERIFY(fixture::write(data, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QCOMPARE(failure_of(data), "The format catalog " + data + " could not be read: this is a SAS data set (.sas7bdat), not a format catalog");
        REQUIRE_CATALOGS();
        const QByteArray whole = files::read_all(catalogs_dir + "/owenjchen+sas_code/formats.sas7bcat");
        QVERIFY(files::write_all(path("cut.sas7bcat"), whole.left(whole.size() / 2)));
        QVERIFY(failure_of(path("cut.sas7bcat")).startsWith("The format catalog "));
    }
};

QTEST_GUILESS_MAIN(TestUserFormats)
#include "test_user_formats.moc"
