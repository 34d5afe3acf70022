#include "support/workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace workbook {

QString ref(int row, int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters + QString::number(row);
}

int Contents::last_row() const
{
    int last = 0;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        QString digits = it.key();
        while (!digits.isEmpty() && digits.front().isLetter())
            digits.remove(0, 1);
        last = std::max(last, digits.toInt());
    }
    return last;
}

QStringList Contents::facts(const QString &name) const
{
    QStringList found;
    for (int row = 1; row <= last_row(); ++row) {
        if (at(ref(row, 1)).kind.isEmpty() && at(ref(row, 2)).value == name)
            found << at(ref(row, 3)).value;
    }
    return found;
}

QString zip_problem(const QString &path)
{
    QProcess checker;
    checker.start(QStringLiteral(QUILLMONT_PYTHON),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile\n"
                                  "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                                  "sys.exit('bad entry: ' + bad if bad else 0)"),
                   path});
    if (!checker.waitForFinished(120000))
        return QStringLiteral("the check did not finish");
    if (checker.exitStatus() != QProcess::NormalExit || checker.exitCode() != 0)
        return QString::fromUtf8(checker.readAllStandardError()).trimmed();
    return {};
}

QByteArray part(const QString &path, const QString &name)
{
    QProcess reader;
    reader.start(QStringLiteral(QUILLMONT_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
                  path, name});
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return {};
    return reader.readAllStandardOutput();
}

Contents read(const QString &path, const QString &sheet)
{
    Contents contents;
    QProcess reader;
    QStringList arguments{QStringLiteral(QUILLMONT_TEST_SUPPORT "/read_workbook.py"), path};
    if (!sheet.isNull())
        arguments << sheet;
    reader.start(QStringLiteral(QUILLMONT_PYTHON), arguments);
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        contents.error = QString::fromUtf8(reader.readAllStandardError()).trimmed();
        if (contents.error.isEmpty())
            contents.error = QStringLiteral("the reader did not finish");
        return contents;
    }
    const QJsonObject root = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    for (const QJsonValue &name : root[QStringLiteral("sheets")].toArray())
        contents.sheets << name.toString();
    contents.dimension = root[QStringLiteral("dimension")].toString();
    contents.frozen = root[QStringLiteral("frozen")].toString();
    for (const QJsonValue &entry : root[QStringLiteral("cells")].toArray()) {
        const QJsonArray c = entry.toArray();
        Cell cell{c[2].toString(), c[3].isBool() ? (c[3].toBool() ? "TRUE" : "FALSE") : c[3].toString(),
                  c[4].toString(), c[5].toBool(), c[6].toBool(), c[7].toString()};
        contents.cells.insert(ref(c[0].toInt(), c[1].toInt()), cell);
    }
    for (const QJsonValue &name : root[QStringLiteral("parts")].toArray())
        contents.parts << name.toString();
    contents.unreferenced = root[QStringLiteral("unreferenced")].toInt();
    contents.string_table_problem = root[QStringLiteral("string_table_problem")].toString();
    contents.selected = root[QStringLiteral("selected")].toBool();
    const QJsonObject print = root[QStringLiteral("print")].toObject();
    contents.print_titles = print[QStringLiteral("title_rows")].toString();
    contents.orientation = print[QStringLiteral("orientation")].toString();
    contents.footer = print[QStringLiteral("footer")].toString();
    contents.auto_filter = print[QStringLiteral("auto_filter")].toString();
    contents.fit_to_width = print[QStringLiteral("fit_to_width")].toBool();
    const QJsonObject links = root[QStringLiteral("links")].toObject();
    for (auto it = links.begin(); it != links.end(); ++it)
        contents.links.insert(it.key(), it.value().toString());
    const QJsonObject widths = root[QStringLiteral("widths")].toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it)
        contents.widths.insert(it.key(), it.value().toDouble());
    const QJsonObject heights = root[QStringLiteral("heights")].toObject();
    for (auto it = heights.begin(); it != heights.end(); ++it)
        contents.heights.insert(it.key().toInt(), it.value().toDouble());
    return contents;
}

} // namespace workbook
