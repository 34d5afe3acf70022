#include "conversion/read/file_kind.h"

#include "conversion/core/unique_fd.h"
#include "conversion/read/sas_magic.h"
#include "conversion/read/xport/header_records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_view_literals;

// How each kind begins.
struct Signature
{
    FileKind kind;
    std::string_view start;
};

constexpr std::array signatures{
    Signature{FileKind::sas7bdat, sas_magic::data_set},
    Signature{FileKind::sas7bcat, sas_magic::catalog},
    Signature{FileKind::xport, xport::library_header_v5},
    Signature{FileKind::xport, xport::library_header_v8},
    Signature{FileKind::cport, "**COMPRESSED** **COMPRESSED**"sv},
    Signature{FileKind::zip, "PK\x03\x04"sv},
    Signature{FileKind::zip, "PK\x05\x06"sv}, // an empty archive
    Signature{FileKind::ole2, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv},
    Signature{FileKind::pdf, "%PDF-"sv},
    Signature{FileKind::gzip, "\x1f\x8b"sv},
};

constexpr std::size_t sample_size = 512;

// Text, or text cut at the end of the sample: no control characters but tab, line breaks and
// form feed. Bytes from 0x80 on pass, whatever the character set.
bool is_text(std::string_view sample)
{
    return std::ranges::none_of(sample, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') || byte == 0x7f;
    });
}

FileKind kind_of(std::string_view sample)
{
    if (sample.empty())
        return FileKind::empty;
    for (const Signature &signature : signatures) {
        if (sample.starts_with(signature.start))
            return signature.kind;
    }
    if (!is_text(sample))
        return FileKind::unknown;
    std::string_view line = sample.substr(0, sample.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // Semicolons separate the fields of European CSV files, but also end a SAS program's statements.
    const bool delimited = line.find_first_of(",\t") != std::string_view::npos
                           || (line.find(';') != std::string_view::npos && !line.ends_with(';'));
    return delimited ? FileKind::delimited : FileKind::text;
}

// "a transport file", as the reader of `kind` calls what it reads.
std::string_view expected_name(FileKind kind)
{
    switch (kind) {
    case FileKind::sas7bcat: return "format catalog";
    case FileKind::xport: return "transport file";
    default: return "data set";
    }
}

// What a file of `kind` is, after "This is not a SAS file: it starts like ".
std::string_view foreign_name(FileKind kind)
{
    switch (kind) {
    case FileKind::zip: return "a zip file, as an Excel workbook (.xlsx) does";
    case FileKind::ole2: return "an Office 97-2003 document (.xls, .doc)";
    case FileKind::pdf: return "a PDF document";
    case FileKind::gzip: return "a gzip-compressed file";
    case FileKind::delimited: return "a CSV or other delimited text file";
    default: return "a text file";
    }
}

} // namespace

std::optional<std::string> special_file(const char *native_path)
{
    struct stat info{};
    if (::stat(native_path, &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a named pipe";
    if (S_ISCHR(info.st_mode))
        return "a character device";
    if (S_ISBLK(info.st_mode))
        return "a block device";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "a special file";
}

std::optional<FileKind> file_kind(const char *native_path)
{
    // Not blocking: a FIFO given by mistake must not hang the batch.
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::array<char, sample_size> sample{};
    const ssize_t size = read_up_to(fd.get(), 0, sample.data(), sample.size());
    if (size < 0)
        return std::nullopt;
    return kind_of(std::string_view(sample.data(), static_cast<std::size_t>(size)));
}

std::optional<std::string> file_kind_mismatch(const char *native_path, FileKind expected)
{
    const std::optional<FileKind> kind = file_kind(native_path);
    if (!kind || *kind == expected || *kind == FileKind::unknown)
        return std::nullopt;
    const std::string not_expected = ", not a " + std::string(expected_name(expected));
    switch (*kind) {
    case FileKind::empty: return "The file is empty";
    case FileKind::sas7bdat: return "This is a SAS data set (.sas7bdat)" + not_expected;
    case FileKind::sas7bcat: return "This is a SAS format catalog (.sas7bcat)" + not_expected;
    case FileKind::xport: return "This is a SAS transport file (.xpt)" + not_expected;
    case FileKind::cport: return "This is a SAS transport file in CPORT format, which is not supported";
    default: return "This is not a SAS file: it starts like " + std::string(foreign_name(*kind));
    }
}
