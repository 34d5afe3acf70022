// The size and SHA-256 of an input file, for the sheet that documents a conversion.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

struct FileDigest
{
    std::uint64_t size = 0; ///< bytes
    std::string sha256;     ///< 64 lower-case hexadecimal digits, as sha256sum prints them
};

/// Reads the file at `path` from start to end and returns its size and SHA-256. Throws
/// ConversionError, with the system's reason, when it cannot be read.
FileDigest digest_file(const QString &path);
