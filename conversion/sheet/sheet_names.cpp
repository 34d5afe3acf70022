#include "conversion/sheet/sheet_names.h"

#include <algorithm>

namespace {

// The first `length` UTF-16 units of `text`, without splitting a surrogate pair, and not
// ending with an apostrophe, which a sheet name may not.
QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    QString part = text.left(length);
    if (part.endsWith(u'\''))
        part[part.size() - 1] = u'_';
    return part;
}

} // namespace

bool SheetNames::taken(const QString &name) const
{
    return std::find(taken_.begin(), taken_.end(), name.toCaseFolded()) != taken_.end();
}

std::string SheetNames::claim(std::string_view wanted)
{
    QString base = QString::fromUtf8(wanted.data(), static_cast<qsizetype>(wanted.size()));
    // Controls and the noncharacters U+FFFE and U+FFFF have no place in a name: XML can
    // carry them only as the spreadsheet's _xHHHH_ escape, which a sheet's name shows as it is.
    for (QChar &c : base) {
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20 || c.unicode() >= 0xFFFE)
            c = u'_';
    }
    if (base.startsWith(u'\''))
        base[0] = u'_';
    if (base.endsWith(u'\''))
        base[base.size() - 1] = u'_';
    if (base.isEmpty())
        base = QStringLiteral("Sheet");
    QString name = cut(base, max_sheet_name);
    for (int n = 2; taken(name); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = cut(base, max_sheet_name - suffix.size()) + suffix;
    }
    taken_.push_back(name.toCaseFolded());
    return name.toStdString();
}

std::string quoted_sheet_name(std::string_view name)
{
    std::string quoted = "'";
    for (const char c : name) {
        quoted += c;
        if (c == '\'')
            quoted += c;
    }
    return quoted + "'";
}
