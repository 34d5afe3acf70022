// What ReadStat's handlers build during one run of a parser: the table, the header's facts,
// the counts that check the run, and the first failure met.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/core/data_table.h"
#include "conversion/read/formats/format_widths.h"
#include "conversion/read/readstat/dropped_records.h"
#include "conversion/read/readstat/input_file.h"
#include "conversion/read/text/text_decoder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <numeric>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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
    bool record_shown = false;       // a SAS7BDAT file of no records shown to ReadStat with one
    bool release_shown_otherwise = false; // a SAS7BDAT file whose release text ReadStat cannot parse
    InputFile *file = nullptr;
    DroppedRecords deleted;        // a SAS7BDAT file's deleted records that ReadStat returns
    std::optional<TextDecoder> text;            // names, formats and values, as stored, into UTF-8
    std::optional<std::uint64_t> scanned_record_length; // a SAS7BDAT file's, as its pages say
    std::vector<StoredFormatWidth> format_widths;       // a SAS7BDAT file's, by variable index
    std::string reader_message; // the last detail ReadStat reported
    std::exception_ptr failure; // an exception must not cross ReadStat's C frames

    /// The length of one record: every variable's storage width.
    std::size_t record_length() const { return std::accumulate(widths.begin(), widths.end(), std::size_t(0)); }
};
