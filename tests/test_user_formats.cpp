// Format catalogs: what a catalog written as SAS writes it gives, the rules by which a format
// maps a value, which display formats name a format of the catalog, and catalogs that do not read.

#include "conversion/core/conversion_error.h"
#include "conversion/core/data_table.h"
#include "conversion/read/catalog/format_catalog.h"
#include "conversion/read/sas_reader.h"
#include "support/files.h"
#include "support/sas_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

using fixture::Missing;

Q_DECLARE_METATYPE(fixture::Format)

namespace {

// A numeric and a text format, with the values that need care: negative numbers (which
// ReadStat reports wrongly as SAS stores them), zero, special and ordinary missing values,
// a text key with a trailing blank and a blank one.
const std::vector<fixture::CatalogFormat> formats{
    {"NUMF",
     {{1.0, "One"},
      {2.5, "Two and a half"},
      {-7.0, "Minus seven"},
      {-0.001, "Minus a thousandth"},
      {0.0, "Zero"},
      {1e300, "Huge"},
      {Missing{'A'}, "Not asked"},
      {Missing{}, "Dot"},
      {Missing{'_'}, "Underscore"},
      {1.0, "One again"}}},
    {"$YESNO", {{std::string("Y"), "Yes"}, {std::string("N "), "No"}, {std::string(""), "Blank"}, {std::string("é"), "E acute"}}},
};

QString label_text(const UserFormat &format, std::ptrdiff_t index)
{
    return index < 0 ? QString() : QString::fromStdString(format.labels()[static_cast<std::size_t>(index)]);
}

QString failure_of(const QString &path)
{
    try {
        read_format_catalog(path);
    } catch (const ConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestUserFormats : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    FormatCatalog catalog;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        std::string error;
        QVERIFY2(fixture::write_catalog(path("formats.sas7bcat"), formats, &error), error.c_str());
        catalog = read_format_catalog(path("formats.sas7bcat"));
        QCOMPARE(catalog.formats.size(), std::size_t(2));
    }

    // A number matches within SAS's fuzz of 1E-12; each missing value matches only itself;
    // the first of two entries for one value counts.
    void number_keys_data()
    {
        QTest::addColumn<double>("cell");
        QTest::addColumn<QString>("label");
        QTest::newRow("one") << 1.0 << "One";
        QTest::newRow("one within the fuzz") << 1.0 + 5e-13 << "One";
        QTest::newRow("one beyond the fuzz") << 1.0 + 2e-12 << "";
        QTest::newRow("fraction") << 2.5 << "Two and a half";
        QTest::newRow("negative") << -7.0 << "Minus seven";
        QTest::newRow("negative fraction") << -0.001 << "Minus a thousandth";
        QTest::newRow("-7 as ReadStat reports it") << -0.62499999999999989 << "";
        QTest::newRow("zero") << 0.0 << "Zero";
        QTest::newRow("negative zero") << -0.0 << "Zero";
        QTest::newRow("huge") << 1e300 << "Huge";
        QTest::newRow("not in the format") << 3.0 << "";
        QTest::newRow(".A") << nan_cell::missing('A') << "Not asked";
        QTest::newRow(".B") << nan_cell::missing('B') << "";
        QTest::newRow(".") << nan_cell::missing() << "Dot";
        QTest::newRow("._") << nan_cell::missing('_') << "Underscore";
        QTest::newRow("a NaN arithmetic made") << -std::numeric_limits<double>::quiet_NaN() << "Dot";
    }

    void number_keys()
    {
        QFETCH(double, cell);
        QFETCH(QString, label);
        const UserFormat *format = catalog.find("NUMF");
        QVERIFY(format);
        QCOMPARE(label_text(*format, format->number_label(cell)), label);
    }

    // Texts match once trailing blanks are dropped; case and leading blanks count; a blank
    // key matches the empty text.
    void text_keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("Y") << "Y" << "Yes";
        QTest::newRow("Y with blanks") << "Y  " << "Yes";
        QTest::newRow("N (its key has a blank)") << "N" << "No";
        QTest::newRow("lower case") << "y" << "";
        QTest::newRow("leading blank") << " Y" << "";
        QTest::newRow("empty") << "" << "Blank";
        QTest::newRow("not ASCII") << "é" << "E acute";
        QTest::newRow("not in the format") << "X" << "";
    }

    void text_keys()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        const UserFormat *format = catalog.find("$YESNO");
        QVERIFY(format);
        QCOMPARE(label_text(*format, format->text_label(text.toStdString())), label);
    }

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
        QTest::newRow("none") << "" << "";
    }

    void format_names()
    {
        QFETCH(QString, display_format);
        QFETCH(QString, found);
        const UserFormat *format = catalog.find(display_format.toStdString());
        // The catalog's own entry, not a second lookup through the function under test.
        const auto entry = catalog.formats.find(found.toStdString());
        QVERIFY(found.isEmpty() || entry != catalog.formats.end());
        QCOMPARE(format, found.isEmpty() ? nullptr : &entry->second);
    }

    // Of two values within the fuzz of a cell, the nearer one's label counts, whichever
    // comes first.
    void nearest_of_two_values_data()
    {
        QTest::addColumn<double>("cell");
        QTest::addColumn<QString>("label");
        QTest::newRow("nearer the lower") << 1.0 + 0.6e-12 << "Lower";
        QTest::newRow("nearer the upper") << 1.0 + 0.9e-12 << "Upper";
        QTest::newRow("on the lower") << 1.0 << "Lower";
        QTest::newRow("on the upper") << 1.0 + 1.5e-12 << "Upper";
        QTest::newRow("below both, within the fuzz of the lower") << 1.0 - 0.5e-12 << "Lower";
        QTest::newRow("above both, within the fuzz of the upper") << 1.0 + 2e-12 << "Upper";
    }

    void nearest_of_two_values()
    {
        QFETCH(double, cell);
        QFETCH(QString, label);
        for (const bool upper_first : {false, true}) {
            UserFormat format;
            if (upper_first)
                format.add_number(1.0 + 1.5e-12, "Upper");
            format.add_number(1.0, "Lower");
            if (!upper_first)
                format.add_number(1.0 + 1.5e-12, "Upper");
            QCOMPARE(label_text(format, format.number_label(cell)), label);
        }
    }

    // Reading applies the formats: a numeric cell that a format maps becomes a label of its
    // column (each label once), a text cell its label; what the format does not map, and
    // variables whose format the catalog lacks, stay. A transport file read in two halves
    // keeps its special missing values across the join.
    void reading_applies_formats_data()
    {
        QTest::addColumn<fixture::Format>("format");
        QTest::addColumn<quint64>("halves_threshold");
        QTest::newRow("sas7bdat") << fixture::Format::sas7bdat << quint64(4 << 20);
        QTest::newRow("xpt") << fixture::Format::xport << quint64(4 << 20);
        QTest::newRow("xpt in halves") << fixture::Format::xport << quint64(1);
    }

    void reading_applies_formats()
    {
        QFETCH(fixture::Format, format);
        QFETCH(quint64, halves_threshold);
        const QString data = path(format == fixture::Format::xport ? "data.xpt" : "data.sas7bdat");
        std::vector<fixture::Value> numbers{1.0, -7.0, 3.0, Missing{'A'}, Missing{'B'}, 1.0};
        std::vector<std::string> texts{"Y", "N", "X", "", "Y", "é"};
        for (int copy = 0; copy < 2000; ++copy) { // enough records for two halves
            numbers.emplace_back(Missing{'B'});
            texts.emplace_back("X");
        }
        fixture::Variable coded = fixture::texts("ANSWER", texts);
        coded.format = "$YESNO1.";
        QVERIFY(fixture::write(data, format,
                               {fixture::numbers("SCORE", numbers, "NUMF8."), coded, fixture::numbers("PLAIN", numbers, "OTHERF.")}));
        ReadOptions options;
        options.halves_threshold = halves_threshold;
        options.formats = catalog;
        ReadReport report;
        const DataTable table = read_sas_file(data, format == fixture::Format::xport ? SasFormat::xport : SasFormat::sas7bdat,
                                              options, &report);
        QCOMPARE(report.first_half_records > 0, halves_threshold == 1);

        const Column &score = table.columns[0];
        QCOMPARE(score.value_labels(), (std::vector<std::string>{"One", "Minus seven", "Not asked"}));
        QVERIFY(nan_cell::is_label(score.number(0)) && nan_cell::label_index(score.number(0)) == 0);
        QVERIFY(nan_cell::is_label(score.number(1)) && nan_cell::label_index(score.number(1)) == 1);
        QCOMPARE(score.number(2), 3.0);
        QVERIFY(nan_cell::is_label(score.number(3)) && nan_cell::label_index(score.number(3)) == 2);
        QCOMPARE(nan_cell::missing_tag(score.number(4)), 'B');
        QVERIFY(nan_cell::is_label(score.number(5)) && nan_cell::label_index(score.number(5)) == 0);
        QCOMPARE(nan_cell::missing_tag(score.number(score.size() - 1)), 'B');

        const Column &answer = table.columns[1];
        const QStringList shown{"Yes", "No", "X", "Blank", "Yes", "E acute"};
        for (std::size_t row = 0; row < 6; ++row)
            QCOMPARE(QString::fromStdString(std::string(answer.text(row))), shown[qsizetype(row)]);
        QCOMPARE(answer.text(answer.size() - 1), std::string_view("X"));

        const Column &plain = table.columns[2];
        QVERIFY(plain.value_labels().empty());
        QCOMPARE(plain.number(0), 1.0);
        QCOMPARE(nan_cell::missing_tag(plain.number(3)), 'A');
    }

    // A format's name padded with blanks and then NULs, in the catalog or in a variable's
    // description, still names the format: ReadStat drops the NULs' trailing blanks only.
    void padded_format_names_data()
    {
        QTest::addColumn<bool>("catalog_padded");
        QTest::addColumn<bool>("data_padded");
        QTest::newRow("in the catalog") << true << false;
        QTest::newRow("in the data set") << false << true;
        QTest::newRow("in both") << true << true;
    }

    void padded_format_names()
    {
        QFETCH(bool, catalog_padded);
        QFETCH(bool, data_padded);
        // "CODEF" in an 8-byte field, blank-padded as written, then "CODEF \0\0".
        const auto pad = [](const QString &file) {
            QByteArray bytes = files::read_all(file);
            const qsizetype at = bytes.indexOf("CODEF   ");
            if (at < 0)
                return false;
            bytes.replace(at, 8, QByteArray("CODEF \0\0", 8));
            return files::write_all(file, bytes);
        };
        QVERIFY(fixture::write_catalog(path("padded.sas7bcat"), {{"CODEF", {{1.0, "One"}}}}));
        if (catalog_padded)
            QVERIFY(pad(path("padded.sas7bcat")));
        QVERIFY(fixture::write(path("padded.xpt"), fixture::Format::xport5, {fixture::numbers("CODE", {1.0, 2.0}, "CODEF.")}));
        if (data_padded)
            QVERIFY(pad(path("padded.xpt")));
        ReadOptions options;
        options.formats = read_format_catalog(path("padded.sas7bcat"));
        const DataTable table = read_sas_file(path("padded.xpt"), SasFormat::xport, options);
        QCOMPARE(table.columns[0].value_labels(), std::vector<std::string>{"One"});
        QVERIFY(nan_cell::is_label(table.columns[0].number(0)));
        QCOMPARE(table.columns[0].number(1), 2.0);
    }

    // The catalog's text is decoded as a data set's: as it declares itself (here UTF-8, so a
    // Latin-1 byte is not a character), or as the character set named.
    void catalog_text_decoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("declared") << "" << "\ufffd" << "caf\ufffd";
        QTest::newRow("named") << "latin1" << "\u00e9" << "caf\u00e9";
    }

    void catalog_text_decoding()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QVERIFY(fixture::write_catalog(path("latin1.sas7bcat"), {{"$PLACE", {{std::string("\xE9"), "caf\xE9"}}}}));
        const FormatCatalog latin1 = read_format_catalog(path("latin1.sas7bcat"), encoding.toStdString());
        const UserFormat *format = latin1.find("$PLACE");
        QVERIFY(format);
        QCOMPARE(label_text(*format, format->text_label(key.toStdString())), label);
    }

    // A catalog that cannot be read fails with one message that names it and says why.
    void unreadable_catalogs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // what stands at the path: nothing, a folder or a file
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.sas7bcat" << "nothing" << QByteArray()
                                 << QString("Unable to open file: ") + std::strerror(ENOENT);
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

    // A data set is no catalog; cut short, a catalog does not read; a catalog without a
    // format has nothing to apply.
    void not_a_catalog()
    {
        QVERIFY(fixture::write_catalog(path("none.sas7bcat"), {}));
        QCOMPARE(failure_of(path("none.sas7bcat")), "The format catalog " + path("none.sas7bcat") + " holds no formats");
        const QString data = path("data.sas7bdat");
        QVERIFY(fixture::write(data, fixture::Format::sas7bdat, {fixture::numbers("X", {1.0})}));
        QVERIFY(!failure_of(data).isEmpty());
        const QByteArray whole = files::read_all(path("formats.sas7bcat"));
        QVERIFY(files::write_all(path("cut.sas7bcat"), whole.left(whole.size() / 2)));
        QVERIFY(failure_of(path("cut.sas7bcat")).startsWith("The format catalog "));
    }

    // A text format's entry whose length byte is under 10: ReadStat takes the entry's 16-byte
    // key from the bytes before it (within its own buffer; found by fuzzing). The catalog is
    // refused with a message or reads; nothing crashes or hangs.
    void text_entry_shorter_than_its_key()
    {
        // One entry, so that ReadStat's walk ends after it; a key whose first two bytes, read as
        // the label's length, stay within the 300-byte label.
        QVERIFY(fixture::write_catalog(path("short.sas7bcat"), {{"$ODD", {{std::string("\x01\x01"), std::string(300, 'x')}}}}));
        QByteArray bytes = files::read_all(path("short.sas7bcat"));
        // ReadStat's writer makes each entry 6 + 24 bytes: its third byte holds the 24, its last
        // 16 the key.
        const qsizetype key = bytes.indexOf(QByteArray("\x01\x01") + QByteArray(14, ' '));
        QVERIFY(key >= 12);
        QCOMPARE(int(bytes.at(key - 12)), 24);
        bytes[key - 12] = 0;
        QVERIFY(files::write_all(path("short.sas7bcat"), bytes));
        const QString message = failure_of(path("short.sas7bcat"));
        QVERIFY2(message.isEmpty() || message.startsWith("The format catalog "), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestUserFormats)
#include "test_user_formats.moc"
