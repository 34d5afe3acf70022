// One run of a ReadStat parser over a SAS file, or over the part of it that a FileView shows,
// into a ReadContext: the table, and the message for what failed. Reading a whole file and
// reading one in parts on several parsers both use it.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/read/readstat/input_file.h"
#include "conversion/read/readstat/read_context.h"
#include "conversion/read/readstat/shown_file.h"
#include "conversion/read/sas_format.h"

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

    /// What ReadStat is shown of a SAS7BDAT file in place of its own bytes, and what the file
    /// says beside (prepare_sas7bdat()); before run().
    void show(ShownFile shown);
    /// Parses the file at `native_path`, at most `row_limit` records when it is not 0, after
    /// skipping the first `row_offset` (a SAS7BDAT file's). What fails is kept, not thrown:
    /// ReadStat's result, and the exception a handler caught.
    void run(const char *native_path, int row_limit = 0, long row_offset = 0) noexcept;
    /// True when the run failed only as ReadStat fails on a file of no variables at all: it
    /// cannot make room for none.
    bool failed_on_no_variables() const
    {
        return result_ == READSTAT_ERROR_MALLOC && !context.failure && context.table.columns.empty();
    }
    /// Takes a run that failed_on_no_variables(), of a file that describes none, as the empty
    /// table it is.
    void accept_no_variables() { result_ = READSTAT_OK; }
    /// True when the run read everything it was asked to.
    bool ok() const { return result_ == READSTAT_OK && !context.failure; }
    /// Throws what made the run fail: a handler's exception, or a ConversionError with
    /// ReadStat's message and the best reason known. Returns when the run succeeded.
    void throw_failure() const;
    /// The table read, every column as long as the longest.
    DataTable take_table();

    ReadContext context;

private:
    void check_record_count();
    std::string failure_message() const;

    SasFormat format_;
    std::string encoding_;
    InputFile file_;
    readstat_error_t result_ = READSTAT_OK;
};
