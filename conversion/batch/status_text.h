// The status lines of a batch, as the window shows them and the command line prints them.
// Every part of the program that writes or reads one takes its text from here.
#pragma once

#include <QString>
#include <QStringList>

namespace status_text {

inline constexpr char processing_prefix[] = "Processing: ";
inline constexpr char error_prefix[] = "Error: ";
inline constexpr char error_separator[] = " - ";
inline constexpr char complete[] = "Conversion complete!";
inline constexpr char stopped[] = "Conversion stopped.";

/// "Processing: <name>": the file `name` (a base name) is being converted.
inline QString processing(const QString &name)
{
    return QLatin1String(processing_prefix) + name;
}

/// "Error: <name> - <message>": the file `name` failed; `message` is kept as it is, line
/// breaks included.
inline QString error(const QString &name, const QString &message)
{
    return QLatin1String(error_prefix) + name + QLatin1String(error_separator) + message;
}

/// The message of a failed input whose base name another input of the batch shares: its path
/// `path` first, as given ("/data/s2/dm.xpt: <message>", "s2/dm.xpt: ..."), so that the line
/// tells which one failed and names it as the inputs it is told from are named.
inline QString message_naming(const QString &path, const QString &message)
{
    return path + QLatin1String(": ") + message;
}

/// "Formats not found in the format catalogs: SEXF, $YN (their variables show their values)":
/// user formats that variables of the batch named and no catalog held, `names` not empty.
inline QString formats_not_found(const QStringList &names)
{
    return QStringLiteral("Formats not found in the format catalogs: %1 (their variables show their values)")
        .arg(names.join(QLatin1String(", ")));
}

/// "PICTURE format CARCFMT is not applied; its variables show their values": a format that
/// variables of the batch named and a catalog holds, of a kind (`kind`) that is not applied.
inline QString format_not_applied(const QString &name, const QString &kind)
{
    if (kind == QLatin1String("PICTURE"))
        return QStringLiteral("PICTURE format %1 is not applied; its variables show their values").arg(name);
    return QStringLiteral("Format %1, of %2, is not applied; its variables show their values").arg(name, kind);
}

/// True when `line` reports a failed file.
inline bool is_error(const QString &line)
{
    return line.startsWith(QLatin1String(error_prefix));
}

} // namespace status_text
