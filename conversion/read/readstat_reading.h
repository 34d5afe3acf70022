// One run of a ReadStat parser over a SAS file, or over the part of it that a FileView shows:
// the handlers that fill a DataTable, and the message for what failed. Reading a whole file
// and reading a transport file in two halves both use it.
#pragma once

#include "conversion/data_table.h"
#include "conversion/read/data_set_header.h"
#include "conversion/read/input_file.h"
#include "conversion/read/sas_deleted_records.h"
#include "conversion/read/sas_formats.h"
#include "conversion/read/sas_reader.h"
#include "conversion/read/text_decoder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

/// What the handlers build, and the first failure they met.
struct ReadContext
{
    DataTable table;
    DataSetHeader header;
    std::vector<int> column_of_variable; // by ReadStat's variable index; -1 when skipped
    std::size_t reported_rows = 0; // as the header says, less deleted records that ReadStat returns
    std::size_t rows = 0;          // as the values show
    std::optional<std::size_t> stated_records; // a SAS7BDAT file's, as its header says, deleted ones included
    std::size_t records = 0;                    // as ReadStat numbers those it delivered, deleted ones included
    std::vector<std::size_t> widths; // each column's storage width, in bytes
    off_t data_start = 0;            // where ReadStat stood when it described the variables
    std::size_t reserve_rows = 0;    // rows to make room for, when more than this part holds
    std::size_t row_limit = 0;       // rows the run reads at most, when not 0
    bool reserved = false;
    InputFile *file = nullptr;
    DeletedRecords deleted;
    std::optional<TextDecoder> text;            // names, formats and values, as stored, into UTF-8
    std::optional<std::uint64_t> scanned_record_length; // a SAS7BDAT file's, as its pages say
    std::vector<StoredFormatWidth> format_widths;       // a SAS7BDAT file's, by variable index
    std::string reader_message; // the last detail ReadStat reported
    std::exception_ptr failure; // an exception must not cross ReadStat's C frames

    /// The length of one record: every variable's storage width.
    std::size_t record_length() const;
};

/// ReadStat's message for `result`, with the best reason known: the system's (from `file`),
/// the file being short, or `detail`, the last detail ReadStat's error handler gave.
std::string readstat_failure_text(readstat_error_t result, const InputFile &file, std::string detail);

class Reading
{
public:
    /// A reading of the file of `format`, or of the part of it that `view` shows, its text in
    /// the character set called `encoding` (TextDecoder::named), or when that is empty in the
    /// one the file declares.
    explicit Reading(SasFormat format, FileView view = {}, std::string encoding = {});
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    /// Parses the file at `native_path`, at most `row_limit` records when it is not 0. What
    /// fails is kept, not thrown: ReadStat's result, and the exception a handler caught.
    void run(const char *native_path, int row_limit = 0) noexcept;
    /// True when the run read everything it was asked to.
    bool ok() const { return result_ == READSTAT_OK && !context.failure; }
    /// Throws what made the run fail: a handler's exception, or a ConversionError with
    /// ReadStat's message and the best reason known. Returns when the run succeeded.
    void throw_failure() const;
    /// The table read, every column as long as the longest.
    DataTable take_table();

    ReadContext context;

private:
    bool prepare_sas7bdat(const char *native_path);
    void check_record_count();
    std::string failure_message() const;

    SasFormat format_;
    std::string encoding_;
    InputFile file_;
    readstat_error_t result_ = READSTAT_OK;
};
