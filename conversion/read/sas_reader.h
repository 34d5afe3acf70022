// Reads a whole SAS data set (SAS7BDAT) or transport file (XPORT) into a DataTable through
// ReadStat's parsers.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"
#include "conversion/read/catalog/user_formats.h"
#include "conversion/read/sas_format.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// How a file is read.
struct ReadOptions
{
    /// A transport file whose records take at least this many bytes, and a data set
    /// (SAS7BDAT) of at least this many bytes whose records all lie plainly in its pages'
    /// blocks (read_sas7bdat_in_ranges), are read in parts of their records at once, one
    /// parser each.
    std::uint64_t parts_threshold = 4 << 20;
    /// The most parts a file is read in at once, each of one record at least; 0, one per core
    /// the process may run on, each of many records.
    unsigned parts = 0;
    /// The character set of every file's text, by SAS's name or by one glibc's iconv knows;
    /// when empty, the one each file declares (and for a file that declares none, UTF-8
    /// where a text is valid UTF-8, else Windows-1252).
    std::string encoding;
    /// User-defined formats whose labels replace the values they map (apply_user_formats);
    /// none by default.
    UserFormats formats{};
};

/// What the reading did, beyond the table, for those who check how it went.
struct ReadReport
{
    /// The records each part of the file read, in order, when it was read in parts at once
    /// (a transport file's counted with the blank ones); empty when it was read whole.
    std::vector<std::size_t> part_records;
    /// What the file's header says of the data set.
    DataSetHeader header;
};

/// Reads every variable and every record of the file at `path`. Numeric variables with a SAS
/// date, date-time or time display format become columns of that kind; missing values,
/// special ones included, become missing cells (nan_cell keeps which), and the formats of
/// `options` label the values they map. Throws ConversionError with ReadStat's message, and
/// the system's reason where there is one, when the file cannot be read, or with what the
/// file is when it cannot be read or shows no variable and its first bytes show another kind
/// than `format` (file_kind_mismatch); a byte sequence that does not decode in the file's
/// character set becomes U+FFFD.
/// `report`, when given, learns how the file was read.
DataTable read_sas_file(const QString &path, SasFormat format, const ReadOptions &options = {},
                        ReadReport *report = nullptr);
