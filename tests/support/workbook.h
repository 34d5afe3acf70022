// Reading a workbook back through an independent reader (openpyxl), to check what a user sees.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace workbook {

/// One non-empty cell as openpyxl reads it.
struct Cell
{
    QString kind;   ///< "n" number, "s" text, "d" date or date-time, "t" time of day
    QString value;  ///< numbers as their exact repr, dates as ISO 8601, texts decoded
    QString format; ///< the number format
    bool bold = false;
    bool wrapped = false; ///< its text wraps within the cell
    QString horizontal;   ///< its horizontal alignment ("right"); "" for the spreadsheet's default
};

struct Contents
{
    QString error; ///< why reading failed; empty on success
    QStringList sheets;
    QString dimension;
    QString frozen;
    QMap<QString, Cell> cells; ///< by reference, "A1"
    QMap<QString, double> widths; ///< by column letters
    QMap<int, double> heights;    ///< the rows given a height of their own, in points, by number
    QStringList parts;            ///< names of the zip entries
    int unreferenced = 0;         ///< rows and cells written without their reference
    QString string_table_problem; ///< how the shared strings' declared counts are wrong; "" if right
    bool selected = false;        ///< the sheet's tab is selected
    QMap<QString, QString> links; ///< by reference: where a cell's link leads ("'dm'!A1")
    QString print_titles;         ///< the rows printed atop every page ("1:2"); "" for none
    QString orientation;          ///< the page's orientation ("landscape"); "" when not set
    QString footer;               ///< the centre of the page footer ("Page &P of &N")
    QString auto_filter;          ///< the range of the sheet's filter ("A9:H57"); "" for none
    bool fit_to_width = false;    ///< printed pages are scaled to hold every column across

    /// The cell at `ref`, or an empty Cell (kind "") when it is empty.
    Cell at(const QString &ref) const { return cells.value(ref); }
    /// Number of the last row holding a cell (0 for none).
    int last_row() const;
    /// The texts of column C, top to bottom, in the rows whose column A is empty and column B
    /// reads `name`: the facts of that name on a Contents sheet.
    QStringList facts(const QString &name) const;
};

/// Reads the first sheet of the workbook at `path`, or the sheet called `sheet`.
Contents read(const QString &path, const QString &sheet = {});

/// Checks that `path` is a whole zip archive (every entry present and its CRC right)
/// without parsing the sheet: quick for large workbooks. Returns "" or the problem.
QString zip_problem(const QString &path);

/// The bytes of the zip entry `name` of the workbook at `path`, as Python's zipfile reads
/// them; empty when it cannot. For what openpyxl does not show, such as the sign of zero.
QByteArray part(const QString &path, const QString &name);

/// "A1" style reference of a 1-based row and column.
QString ref(int row, int column);

} // namespace workbook
