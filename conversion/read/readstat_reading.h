// One run of a ReadStat parser over a SAS file, or over the part of it that a FileView shows,
// into a ReadContext: the table, and the message for what failed. Reading a whole file and
// reading a transport file in two halves both use it.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/read/input_file.h"
#include "conversion/read/read_context.h"
#include "conversion/read/sas_reader.h"

#include <readstat.h>

#include <string>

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
    bool prepare(const char *native_path);
    void check_record_count();
    std::string failure_message() const;

    SasFormat format_;
    std::string encoding_;
    InputFile file_;
    readstat_error_t result_ = READSTAT_OK;
};
