// libFuzzer target: arbitrary bytes through the real conversion path, as a SAS file with the
// extension chosen at build time (FUZZ_EXTENSION). Whatever the bytes, converting must end
// in a workbook or a ConversionError: never another exception, a crash, a leak, a hang or a
// runaway allocation.
//
// Small inputs are made to take the paths that only large files take in use: a transport file
// is read in three parts whatever its size, and the workbook is deflated in small pieces, which
// are then joined: 64 bytes to 8 KiB (chosen by the input's last byte), plus a quarter of the
// input's size so that a large input is not cut into thousands of pieces. Two checks go beyond
// not crashing: a transport file gives the same table, or the same message, read in parts
// and read whole; and every entry of the workbook inflates to the CRC and size its zip
// header records.

#include "conversion/core/conversion_error.h"
#include "conversion/read/sas_reader.h"
#include "conversion/sheet/xlsx_writer.h"

#include <QFile>
#include <QTemporaryDir>

#include <unzip.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr bool transport = std::string_view(FUZZ_EXTENSION) == ".xpt";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// The table read, or the message of the error that refused the file.
struct Outcome
{
    std::optional<DataTable> table;
    std::string message;
};

Outcome read_input(const QString &path, const ReadOptions &options, ReadReport *report = nullptr)
{
    try {
        return {read_sas_file(path, transport ? SasFormat::xport : SasFormat::sas7bdat, options, report), {}};
    } catch (const ConversionError &error) {
        // A refused file is a correct outcome. Anything else thrown is a fault, and escapes.
        return {std::nullopt, error.what()};
    }
}

bool same_value(const Column &a, const Column &b, std::size_t row)
{
    if (a.kind() == ColumnKind::text)
        return a.text(row) == b.text(row);
    const double x = a.number(row), y = b.number(row);
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

// Where two tables differ, or "" when they hold the same columns and values.
std::string difference(const DataTable &a, const DataTable &b)
{
    if (a.columns.size() != b.columns.size())
        return "column counts " + std::to_string(a.columns.size()) + " and " + std::to_string(b.columns.size());
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        const Column &x = a.columns[i], &y = b.columns[i];
        const std::string where = "column " + std::to_string(i + 1);
        if (x.name() != y.name() || x.kind() != y.kind())
            return where + ": name or kind";
        if (x.size() != y.size())
            return where + ": " + std::to_string(x.size()) + " and " + std::to_string(y.size()) + " values";
        for (std::size_t row = 0; row < x.size(); ++row) {
            if (!same_value(x, y, row))
                return where + ", row " + std::to_string(row + 1);
        }
    }
    return {};
}

// Reads the transport file in three parts (whatever its size) and whole; they must agree.
Outcome read_both_ways(const QString &path)
{
    ReadReport report;
    Outcome parts = read_input(path, ReadOptions{.parts_threshold = 0, .parts = 3}, &report);
    if (report.part_records.empty())
        return parts; // the file was read whole: there is nothing to compare
    Outcome whole = read_input(path, ReadOptions{.parts_threshold = UINT64_MAX});
    if (!parts.table || !whole.table) {
        if (parts.table || whole.table || parts.message != whole.message)
            fail("read in parts: \"" + parts.message + "\"; read whole: \"" + whole.message + "\"");
        return parts;
    }
    if (const std::string where = difference(*parts.table, *whole.table); !where.empty()) {
        std::string records;
        for (const std::size_t part : report.part_records)
            records += (records.empty() ? "" : ", ") + std::to_string(part);
        fail("the table read in parts (of " + records + " records) differs from the table read whole: " + where);
    }
    return parts;
}

bool fits_a_sheet(const DataTable &table)
{
    if (table.columns.size() > max_sheet_columns || table.row_count() > max_sheet_records)
        return false;
    for (const Column &column : table.columns) {
        if (column.kind() == ColumnKind::text && column.longest_text() > max_cell_text)
            return false;
    }
    return true;
}

// Inflates every entry of the zip file at `path`; minizip checks each one's CRC at its end.
void check_workbook(const QString &path)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        fail("the workbook is not a zip file");
    char buffer[1 << 14];
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[256] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(zip) != UNZ_OK)
            fail("cannot open a workbook entry");
        std::uint64_t size = 0;
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            size += static_cast<std::uint64_t>(n);
        if (n < 0 || unzCloseCurrentFile(zip) != UNZ_OK || size != info.uncompressed_size)
            fail(std::string("the workbook entry ") + name + " does not inflate to its CRC and size");
    }
    unzClose(zip);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One folder for the whole run (in TMPDIR, a tmpfs under `make fuzz`): creating one per
    // input would cost more than the conversion.
    static const QTemporaryDir dir;
    static const QString input = dir.filePath(QStringLiteral("input" FUZZ_EXTENSION));
    static const QString output = dir.filePath(QStringLiteral("input.xlsx"));

    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    const Outcome outcome = transport ? read_both_ways(input) : read_input(input, {});
    if (!outcome.table)
        return 0;
    if (!fits_a_sheet(*outcome.table))
        return 0; // refused before anything is written; the tests show the messages
    // Within a sheet's limits, writing into a folder on a tmpfs has no reason to fail.
    const WorkbookOptions options{.piece_size = (std::size_t(64) << (size == 0 ? 0 : data[size - 1] % 8)) + size / 4};
    try {
        write_workbook(*outcome.table, output, options);
    } catch (const std::exception &error) {
        fail(std::string("writing the workbook failed: ") + error.what());
    }
    check_workbook(output);
    QFile::remove(output);
    return 0;
}
