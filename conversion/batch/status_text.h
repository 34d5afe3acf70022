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

/// The message of a failed input whose base name another input of the batch shares: its full
/// path `path` first ("/data/s2/dm.xpt: <message>"), so that the line tells which one failed.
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

/// True when `line` reports a failed file.
inline bool is_error(const QString &line)
{
    return line.startsWith(QLatin1String(error_prefix));
}

} // namespace status_text
