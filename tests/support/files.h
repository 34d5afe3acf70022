// Small file helpers the tests share: whole-file reads and writes, folder listings, and the
// integers of a file patched in place.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace files {

/// The whole content of `path`; empty when it cannot be read.
QByteArray read_all(const QString &path);
/// Writes `bytes` as the whole content of `path`; false when that fails.
bool write_all(const QString &path, const QByteArray &bytes);
/// Every entry of the folder `dir`, hidden ones (temporary workbooks) included, by name.
QStringList entries(const QString &dir);
/// The temporary workbooks (NAME.xlsx.XXXXXX.tmp) in the folder `dir`.
QStringList temporary_files(const QString &dir);

/// The unsigned little-endian integer of `width` bytes at `at` of `bytes`.
quint64 get_le(const QByteArray &bytes, qsizetype at, int width);
/// Writes `value` as a little-endian integer of `width` bytes at `at` of `bytes`.
void put_le(QByteArray &bytes, qsizetype at, quint64 value, int width);

} // namespace files
