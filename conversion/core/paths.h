// Path operations shared by the window, the worker and the conversion.
// Paths are taken exactly as given: nothing is trimmed, resolved or normalised.
#pragma once

#include <QString>

namespace paths {

/// The final component of `path`: the text after its last separator, extension included.
QString base_name(const QString &path);

/// The extension of the final component, dot included: the text from the last dot on,
/// provided a character other than a dot stands before that dot; otherwise empty.
/// "a..xpt" gives ".xpt", "file." gives ".", ".xpt" and "..xpt" give "".
QString extension(const QString &path);

/// The final component without its extension.
QString stem(const QString &path);

/// `folder`, the system's separator, then `name`; no separator is added when `folder`
/// already ends with one.
QString join(const QString &folder, const QString &name);

} // namespace paths
