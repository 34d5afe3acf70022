// What a file is, from its first bytes: the SAS kinds the readers take, and the common kinds
// that are given to them by mistake. A reader is chosen by the file's extension; when it
// fails, this names what the file really is, where that is not what the extension promised.
#pragma once

#include <optional>
#include <string>

/// The kinds of file told apart.
enum class FileKind {
    empty,
    sas7bdat,  ///< a SAS data set
    sas7bcat,  ///< a SAS format catalog
    xport,     ///< a SAS transport file (XPORT, version 5 or 8)
    cport,     ///< a SAS transport file written by PROC CPORT
    zip,       ///< a zip archive: an Excel workbook (.xlsx), for one
    ole2,      ///< an Office 97-2003 document (.xls, .doc)
    pdf,
    gzip,
    delimited, ///< text whose first line holds commas, tabs, or semicolons not closing it
    text,      ///< other text
    unknown,   ///< none of these
};

/// What stands at `native_path` when it is not a regular file: "a folder", "a named pipe",
/// "a character device", "a block device", "a socket" (or "a special file" for any other
/// kind the system may have); a symbolic link is followed.
/// Nothing for a regular file, or when nothing can be found there. Learnt from stat(), never
/// by opening it: opening a named pipe waits for a writer, and reading a device may never end.
std::optional<std::string> special_file(const char *native_path);

/// The kind of the file at `native_path`, from its first 512 bytes; nothing when it is not a
/// regular file or cannot be read.
std::optional<FileKind> file_kind(const char *native_path);

/// The message for a file that the reader of `expected` (sas7bdat, sas7bcat or xport) could
/// not read, when its first bytes show it is of another kind: "This is a SAS data set
/// (.sas7bdat), not a transport file", "This is not a SAS file: it starts like a zip file",
/// and so on. Nothing when the file is of the kind expected, of no kind known, or cannot be
/// read: the reader's own message then stands.
std::optional<std::string> file_kind_mismatch(const char *native_path, FileKind expected);
