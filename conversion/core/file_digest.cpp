#include "conversion/core/file_digest.h"

#include "conversion/core/conversion_error.h"
#include "conversion/core/system_error_text.h"
#include "conversion/core/unique_fd.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

FileDigest digest_file(const QString &path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw ConversionError("The file could not be read for its checksum: " + system_error_text(errno));
    constexpr std::size_t piece = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(piece);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FileDigest digest;
    for (;;) {
        const ssize_t got = read_up_to(fd.get(), digest.size, buffer.get(), piece);
        if (got < 0)
            throw ConversionError("The file could not be read for its checksum: " + system_error_text(errno));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.get(), got));
        digest.size += static_cast<std::uint64_t>(got);
    }
    digest.sha256 = hash.result().toHex().toStdString();
    return digest;
}
