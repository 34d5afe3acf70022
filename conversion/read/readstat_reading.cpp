#include "conversion/read/readstat_reading.h"

#include "conversion/conversion_error.h"
#include "conversion/read/sas7bdat_layout.h"
#include "conversion/read/sas7bdat_records.h"
#include "conversion/read/sas7bdat_scan.h"
#include "conversion/read/sas_encodings.h"
#include "conversion/read/sas_formats.h"
#include "conversion/system_error_text.h"
#include "conversion/unique_fd.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name, label or format, as ReadStat hands it (possibly null), in UTF-8.
std::string decoded(ReadContext &context, const char *raw)
{
    return std::string(context.text->decode(raw ? raw : ""));
}

int on_metadata(readstat_metadata_t *metadata, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    const int rows = readstat_get_row_count(metadata);
    if (rows >= 0)
        context->stated_records = static_cast<std::size_t>(rows);
    context->table.columns.reserve(static_cast<std::size_t>(std::max(0, readstat_get_var_count(metadata))));
    const std::size_t deleted = context->deleted.returned_deleted();
    if (rows > 0 && static_cast<std::size_t>(rows) > deleted)
        context->reported_rows = static_cast<std::size_t>(rows) - deleted;
    try {
        DataSetHeader &header = context->header;
        header.name = decoded(*context, readstat_get_table_name(metadata));
        header.label = decoded(*context, readstat_get_file_label(metadata));
        header.created = readstat_get_creation_time(metadata);
        header.modified = readstat_get_modified_time(metadata);
        header.format_version = readstat_get_file_format_version(metadata);
        header.is_64bit = readstat_get_file_format_is_64bit(metadata) != 0;
        if (const readstat_endian_t order = readstat_get_endianness(metadata); order != READSTAT_ENDIAN_NONE)
            header.byte_order = order == READSTAT_ENDIAN_BIG ? ByteOrder::big_endian : ByteOrder::little_endian;
        const readstat_compress_t compression = readstat_get_compression(metadata);
        header.compression = compression == READSTAT_COMPRESS_ROWS ? "RLE"
                             : compression == READSTAT_COMPRESS_BINARY ? "RDC"
                                                                       : "none";
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
    return READSTAT_HANDLER_OK;
}

int on_variable(int index, readstat_variable_t *variable, const char *, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    try {
        std::string name = decoded(*context, readstat_variable_get_name(variable));
        std::string format = decoded(*context, readstat_variable_get_format(variable));
        const ColumnKind kind = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_NUMERIC
                                    ? column_kind_for_format(format)
                                    : ColumnKind::text;
        if (index < 0)
            return READSTAT_HANDLER_ABORT;
        if (context->column_of_variable.size() <= static_cast<std::size_t>(index))
            context->column_of_variable.resize(static_cast<std::size_t>(index) + 1, -1);
        context->column_of_variable[static_cast<std::size_t>(index)] = static_cast<int>(context->table.columns.size());
        const auto stored = static_cast<std::size_t>(index) < context->format_widths.size()
                                ? std::optional(context->format_widths[static_cast<std::size_t>(index)])
                                : std::nullopt;
        DisplayFormat display = display_format(format, stored);
        context->table.columns.emplace_back(std::move(name), kind, decoded(*context, readstat_variable_get_label(variable)),
                                            std::move(format));
        context->table.columns.back().set_display_format(std::move(display));
        context->widths.push_back(readstat_variable_get_storage_width(variable));
        context->data_start = context->file->position();
        return READSTAT_HANDLER_OK;
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

// Reserves room before the first value, so that columns never grow by copying. Transport
// files do not state their record count: it follows from the file's size and the record
// length. Untouched reserved memory costs no memory, only address space, which servers and
// clusters without overcommit limit; so all the room made shares one budget, a few times the
// file's size, enough for every value of an uncompressed file. A compressed file may hold
// more, and a header may promise more than the file holds: their columns grow as they fill.
// Within the budget, each column gets its 8 bytes a record, then each text column its
// declared width, or its share of what is left.
void reserve_columns(ReadContext &context)
{
    constexpr std::size_t budget_per_file_byte = 8;
    context.reserved = true;
    const auto file_size = static_cast<std::size_t>(context.file->size());
    std::size_t rows = std::max(context.reported_rows, context.reserve_rows);
    const std::size_t length = context.record_length();
    if (rows == 0 && length > 0)
        rows = file_size / length;
    rows = std::min(rows, file_size);
    // A run limited to a few rows makes room for no more. Besides the waste, a large block
    // freed early raises glibc's threshold for mapping memory, and the next large tables then
    // come from the heap, where what is freed stays resident (+15 % peak for a transport file
    // read in halves after its header).
    if (context.row_limit > 0)
        rows = std::min(rows, context.row_limit);
    const long double budget = static_cast<long double>(file_size) * budget_per_file_byte;
    const std::size_t columns = context.table.columns.size();
    if (columns > 0)
        rows = std::min<std::size_t>(rows, static_cast<std::size_t>(budget / (8.0L * columns)));
    auto declared_text = [&](std::size_t i) {
        return static_cast<long double>(rows) * static_cast<long double>(std::min<std::size_t>(context.widths[i], 32767));
    };
    long double wanted = 0;
    for (std::size_t i = 0; i < columns; ++i) {
        if (context.table.columns[i].kind() == ColumnKind::text)
            wanted += declared_text(i);
    }
    const long double left = budget - 8.0L * rows * columns;
    const long double share = wanted > left ? std::max(left, 0.0L) / wanted : 1;
    for (std::size_t i = 0; i < columns; ++i) {
        Column &column = context.table.columns[i];
        column.reserve(rows, column.kind() == ColumnKind::text ? static_cast<std::size_t>(declared_text(i) * share) : 0);
    }
}

int on_value(int obs_index, readstat_variable_t *variable, readstat_value_t value, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    try {
        if (!context->reserved)
            reserve_columns(*context);
        const int index = readstat_variable_get_index(variable);
        if (obs_index < 0 || index < 0 || static_cast<std::size_t>(index) >= context->column_of_variable.size()
            || context->column_of_variable[static_cast<std::size_t>(index)] < 0)
            return READSTAT_HANDLER_ABORT;
        context->records = std::max(context->records, static_cast<std::size_t>(obs_index) + 1);
        const std::optional<std::size_t> live = context->deleted.live_record(static_cast<std::size_t>(obs_index));
        if (!live)
            return READSTAT_HANDLER_OK; // a deleted record
        Column &column = context->table.columns[static_cast<std::size_t>(context->column_of_variable[static_cast<std::size_t>(index)])];
        const std::size_t row = *live;
        if (column.size() > row)
            return READSTAT_HANDLER_OK; // a value delivered twice keeps the first
        while (column.size() < row)
            column.append_missing();
        context->rows = std::max(context->rows, row + 1);

        if (column.kind() == ColumnKind::text) {
            const char *text = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING
                                   ? readstat_string_value(value)
                                   : nullptr;
            if (text)
                column.append_text(context->text->decode(text));
            else
                column.append_missing();
        } else if (readstat_value_is_tagged_missing(value)) {
            column.append_number(nan_cell::missing(readstat_value_tag(value)));
        } else if (readstat_value_is_system_missing(value) || readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC) {
            column.append_missing();
        } else {
            column.append_number(readstat_double_value(value));
        }
        return READSTAT_HANDLER_OK;
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

void on_error(const char *message, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    if (message)
        context->reader_message = message;
}

// ReadStat's largest allocation, 16 MiB less 4 KiB: a page, a record, the list of variables
// must each fit in one. Beyond it, and for nothing at all, it fails with "Unable to allocate
// memory", whatever the memory at hand.
constexpr std::uint64_t largest_allocation = 0xFFF000;

// True when the transport file at `native_path` describes no variables: the count of its
// first member's variable descriptions, in the header record that announces them, is 0.
bool xport_has_no_variables(const char *native_path)
{
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    char records[80 * 8];
    const ssize_t n = fd ? ::pread(fd.get(), records, sizeof records, 0) : -1;
    for (ssize_t at = 0; at + 80 <= n; at += 80) {
        const std::string_view record(records + at, 80);
        if (record.starts_with("HEADER RECORD*******NAMSTV") || record.starts_with("HEADER RECORD*******NAMESTR"))
            return record.substr(53, 5) == "00000";
    }
    return false;
}

// "its header states 1000 observations", and how many of them SAS marked deleted.
std::string stated_records_text(std::size_t stated, std::size_t deleted)
{
    return "its header states " + std::to_string(stated) + " observations"
           + (deleted ? ", " + std::to_string(deleted) + " of them deleted" : std::string());
}

using Parser = std::unique_ptr<readstat_parser_t, decltype(&readstat_parser_free)>;

} // namespace

std::size_t ReadContext::record_length() const
{
    return std::accumulate(widths.begin(), widths.end(), std::size_t(0));
}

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

void Reading::run(const char *native_path, int row_limit) noexcept
{
    Parser parser(readstat_parser_init(), readstat_parser_free);
    if (!parser) {
        context.failure = std::make_exception_ptr(std::bad_alloc());
        return;
    }
    try {
        if (format_ == SasFormat::sas7bdat && !prepare_sas7bdat(native_path))
            return; // nothing for ReadStat to read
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
    readstat_set_metadata_handler(parser.get(), on_metadata);
    readstat_set_variable_handler(parser.get(), on_variable);
    readstat_set_value_handler(parser.get(), on_value);
    readstat_set_error_handler(parser.get(), on_error);
    if (row_limit > 0) {
        readstat_set_row_limit(parser.get(), row_limit);
        context.row_limit = static_cast<std::size_t>(row_limit);
    }
    result_ = format_ == SasFormat::sas7bdat ? readstat_parse_sas7bdat(parser.get(), native_path, &context)
                                             : readstat_parse_xport(parser.get(), native_path, &context);
    // ReadStat cannot make room for no variables at all; such a file is an empty table.
    if (result_ == READSTAT_ERROR_MALLOC && format_ == SasFormat::xport && context.table.columns.empty()
        && xport_has_no_variables(native_path))
        result_ = READSTAT_OK;
    if (format_ == SasFormat::sas7bdat && row_limit == 0 && ok())
        check_record_count();
}

// Before ReadStat reads a SAS7BDAT file: its deleted records, where its mixed pages' records
// start, and its character set, all from the file itself; ReadStat is shown the file with the
// changes these need, and a character set code it knows. False when the file has no
// variables, and so nothing to read. A file that cannot be opened, or whose header is not
// understood, is left to ReadStat's own reading to report.
bool Reading::prepare_sas7bdat(const char *native_path)
{
    const UniqueFd fd(::open(native_path, O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    const ReadAt read = [&fd](std::uint64_t offset, unsigned char *out, std::size_t size) {
        return read_exactly(fd.get(), offset, out, size);
    };
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::optional<sas7bdat::Layout> layout = sas7bdat::read_layout(read, size);
    std::vector<BytePatch> patches;
    if (layout) {
        if (layout->page_size > largest_allocation) {
            throw ConversionError("This data set's pages are " + std::to_string(layout->page_size)
                                  + " bytes long; this reader cannot read pages longer than "
                                  + std::to_string(largest_allocation) + " bytes");
        }
        // What the header says, kept for the Contents sheet; ReadStat's metadata adds the rest.
        context.header.release = header_field_text(layout->release);
        context.header.host = header_field_text(layout->host);
        context.header.is_64bit = layout->wide;
        context.header.byte_order = layout->little_endian ? ByteOrder::little_endian : ByteOrder::big_endian;
        const SasEncoding *declared_encoding = sas_encoding_for_code(layout->encoding);
        context.header.encoding = declared_encoding ? declared_encoding->name
                                                    : "unknown (code " + std::to_string(layout->encoding) + ")";
        const Sas7bdatScan scan = scan_sas7bdat(*layout, read, size);
        if (scan.variable_count == 0u)
            return false;
        if (scan.row_size) {
            context.scanned_record_length = scan.row_size->record_length;
            const std::optional<std::uint64_t> held = count_sas7bdat_records(*layout, read, size);
            if (held && *held != scan.row_size->record_count) {
                throw ConversionError("The data set does not match its header: "
                                      + stated_records_text(scan.row_size->record_count, scan.row_size->deleted_count)
                                      + ", but its pages hold " + std::to_string(*held));
            }
        }
        if (scan.row_size)
            context.header.deleted_records = scan.row_size->deleted_count;
        context.format_widths = scan.format_widths;
        context.deleted = DeletedRecords::find(*layout, read, size, scan);
        patches = context.deleted.patches();
        patches.insert(patches.end(), scan.patches.begin(), scan.patches.end());
        patches.push_back({sas7bdat::encoding_offset, 20}); // UTF-8, as ReadStat is told
        std::sort(patches.begin(), patches.end(), [](const BytePatch &a, const BytePatch &b) { return a.offset < b.offset; });
    }
    file_.set_patches(std::move(patches));
    if (!encoding_.empty() || !layout)
        return true; // named by the caller, or nothing declared
    if (const SasEncoding *declared = sas_encoding_for_code(layout->encoding))
        context.text.emplace(*declared);
    else
        context.text = TextDecoder::for_unknown_code(layout->encoding);
    return true;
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
    if (result_ == READSTAT_ERROR_ROW_COUNT_MISMATCH && context.stated_records) {
        return "The data set is cut short or damaged: " + stated_records_text(*context.stated_records, 0) + ", but only "
               + std::to_string(context.records) + " could be read";
    }
    if (result_ == READSTAT_ERROR_MALLOC && file_.error() == 0 && !file_.ended_early()) {
        const std::uint64_t length = format_ == SasFormat::sas7bdat ? context.scanned_record_length.value_or(0)
                                                                    : context.record_length();
        if (length > largest_allocation) {
            return "This file's records are " + std::to_string(length)
                   + " bytes long; this reader cannot read records longer than " + std::to_string(largest_allocation)
                   + " bytes";
        }
        return std::string(readstat_error_message(READSTAT_ERROR_PARSE))
               + " (a part of it is larger than this reader can hold, or it is damaged)";
    }
    return readstat_failure_text(result_, file_, context.reader_message);
}

// ReadStat's message for the result, with the best reason we know: the system's, the file
// being short, or ReadStat's own detail.
std::string readstat_failure_text(readstat_error_t result, const InputFile &file, std::string detail)
{
    std::string message = readstat_error_message(result);
    if (file.error() != 0)
        return message + ": " + system_error_text(file.error());
    if (file.ended_early())
        return message + (file.size() == 0 ? ": the file is empty"
                                           : ": the file ends too early; it is truncated or not a SAS file");
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ' || detail.back() == '.'))
        detail.pop_back();
    if (detail.starts_with("ReadStat: "))
        detail.erase(0, 10);
    return detail.empty() ? message : message + " (" + detail + ")";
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
