#include "conversion/read/readstat/reading.h"

#include "conversion/core/conversion_error.h"
#include "conversion/read/readstat/errors.h"
#include "conversion/read/readstat/handlers.h"

#include <memory>
#include <new>
#include <utility>

namespace {

using Parser = std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)>;

} // namespace

Reading::Reading(SasFormat format, FileView view, std::string encoding)
    : format_(format), encoding_(std::move(encoding)), file_(view)
{
    context.file = &file_;
    // A transport file stores its integers and IBM floating-point numbers most significant
    // byte first, by the format's definition; ReadStat does not say so.
    context.header.transport = format == SasFormat::xport;
    if (context.header.transport)
        context.header.byte_order = ByteOrder::big_endian;
}

void Reading::run(const char *native_path, int row_limit, long row_offset) noexcept
{
    Parser parser(readstat_parser_init(), readstat_parser_free);
    if (!parser) {
        context.failure = std::make_exception_ptr(std::bad_alloc());
        return;
    }
    try {
        if (!context.text && encoding_.empty())
            context.text.emplace(undeclared_encoding());
        if (!context.text && !(context.text = TextDecoder::named(encoding_)))
            throw ConversionError("Unknown character set: " + encoding_);
    } catch (...) {
        context.failure = std::current_exception();
        return;
    }
    file_.attach(parser.get());
    // Text as stored: ReadStat converts nothing when the file's character set is the one it
    // converts to (UTF-8), and the text decoder does the rest.
    readstat_set_file_character_encoding(parser.get(), "UTF-8");
    set_readstat_handlers(parser.get());
    if (context.record_shown)
        readstat_set_value_handler(parser.get(), nullptr); // the record shown is none the file holds
    if (row_limit > 0) {
        readstat_set_row_limit(parser.get(), row_limit);
        context.row_limit = static_cast<std::size_t>(row_limit);
    }
    if (row_offset > 0)
        readstat_set_row_offset(parser.get(), row_offset);
    result_ = format_ == SasFormat::sas7bdat ? readstat_parse_sas7bdat(parser.get(), native_path, &context)
                                             : readstat_parse_xport(parser.get(), native_path, &context);
    if (format_ == SasFormat::sas7bdat && row_limit == 0 && ok())
        check_record_count();
}

// A SAS7BDAT file is shown to ReadStat with the changes its own layout needs (deleted
// records, mixed pages, an older release's text, a record count for a file of none) and a
// character set code it knows.
void Reading::show(ShownFile shown)
{
    if (shown.record_length)
        context.scanned_record_length = shown.record_length;
    context.format_widths = std::move(shown.format_widths);
    context.record_shown = shown.record_shown;
    context.release_shown_otherwise = shown.release_shown_otherwise;
    context.deleted = std::move(shown.dropped);
    file_.set_patches(std::move(shown.patches));
    if (encoding_.empty() && shown.declared_encoding)
        context.text = TextDecoder::declared(*shown.declared_encoding);
}

// ReadStat checks the records it delivered against its header's count, but the reader drops
// those SAS marked deleted by their own numbers: the rows left must be every other record.
void Reading::check_record_count()
{
    const std::size_t deleted = context.deleted.returned_deleted();
    if (!context.stated_records || context.table.columns.empty()
        || (context.records == *context.stated_records && context.rows + deleted == context.records))
        return;
    context.failure = std::make_exception_ptr(
        ConversionError("The data set does not match its header: " + stated_records_text(*context.stated_records, deleted)
                        + ", but " + std::to_string(context.rows) + (deleted ? " others" : "") + " were read"));
}

void Reading::throw_failure() const
{
    if (context.failure)
        std::rethrow_exception(context.failure);
    if (result_ != READSTAT_OK)
        throw ConversionError(failure_message());
}

std::string Reading::failure_message() const
{
    // ReadStat reads an older release's file as it reads SAS 9's; where it fails, the user
    // learns that the release is older.
    const std::string release = context.release_shown_otherwise
                                    ? "This SAS data set was written by release " + context.header.release
                                          + ", whose files are read as SAS 9 lays them out, and this one could not be: "
                                    : std::string();
    if (result_ == READSTAT_ERROR_ROW_COUNT_MISMATCH && context.stated_records) {
        return release + "The data set is cut short or damaged: " + stated_records_text(*context.stated_records, 0)
               + ", but only " + std::to_string(context.records) + " could be read";
    }
    if (result_ == READSTAT_ERROR_MALLOC && file_.error() == 0 && !file_.ended_early()) {
        return release
               + readstat_allocation_text(format_ == SasFormat::sas7bdat ? context.scanned_record_length.value_or(0)
                                                                         : context.record_length());
    }
    return release + readstat_failure_text(result_, file_, context.reader_message);
}

DataTable Reading::take_table()
{
    DataTable table = std::move(context.table);
    for (Column &column : table.columns) {
        while (column.size() < context.rows)
            column.append_missing();
    }
    return table;
}
