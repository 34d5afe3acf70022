#include "conversion/core/paths.h"

#include <QDir>

namespace paths {

namespace {

bool is_separator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

qsizetype final_component_start(const QString &path)
{
    for (qsizetype i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1]))
            return i;
    }
    return 0;
}

// Index of the extension's dot within `name`, or -1 when it has none.
qsizetype extension_dot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return -1;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != u'.')
            return dot;
    }
    return -1;
}

} // namespace

QString base_name(const QString &path)
{
    return path.mid(final_component_start(path));
}

QString extension(const QString &path)
{
    const QStringView name = QStringView(path).mid(final_component_start(path));
    const qsizetype dot = extension_dot(name);
    return dot < 0 ? QString() : name.mid(dot).toString();
}

QString stem(const QString &path)
{
    const QStringView name = QStringView(path).mid(final_component_start(path));
    const qsizetype dot = extension_dot(name);
    return (dot < 0 ? name : name.left(dot)).toString();
}

QString join(const QString &folder, const QString &name)
{
    if (!folder.isEmpty() && is_separator(folder.back()))
        return folder + name;
    return folder + QDir::separator() + name;
}

} // namespace paths
