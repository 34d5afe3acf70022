/*
 * Fills a ReadContext while ReadStat parses. The metadata handler records the stated and expected
 * record counts and the header's facts. The variable handler adds one column per variable and maps
 * ReadStat's variable index to it. The value handler appends each value to its column at its live
 * record's row. Each of these three catches any exception, keeps it as the context's failure and
 * aborts the run, so that no exception passes through ReadStat's C code; the error handler only
 * keeps ReadStat's last message.
 */
#include "conversion/read/readstat/handlers.h"

#include "conversion/read/formats/sas_formats.h"
#include "conversion/read/formats/format_widths.h"
#include "conversion/read/readstat/metadata_facts.h"
#include "conversion/read/readstat/memory_budget.h"
#include "conversion/read/readstat/read_context.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace {

// A name, label or format, as ReadStat hands it (possibly null), in UTF-8.
std::string decoded(ReadContext &context, const char *raw)
{
    return std::string(context.text->decode(raw ? raw : ""));
}

int on_metadata(readstat_metadata_t *metadata, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    // With record_shown set, the row count is not read and counts as 0, so stated_records becomes
    // 0 and reported_rows stays as it was.
    const int rows = context->record_shown ? 0 : readstat_get_row_count(metadata);
    // A negative count leaves stated_records as it was.
    if (rows >= 0)
        context->stated_records = static_cast<std::size_t>(rows);
    // A negative variable count reserves nothing.
    context->table.columns.reserve(static_cast<std::size_t>(std::max(0, readstat_get_var_count(metadata))));
    const std::size_t deleted = context->deleted.returned_deleted();
    // Example: 1000 stated with 3 dropped gives 997 expected rows; when as many or more are
    // dropped, reported_rows is left as it was.
    if (rows > 0 && static_cast<std::size_t>(rows) > deleted)
        context->reported_rows = static_cast<std::size_t>(rows) - deleted;
    try {
        take_metadata_facts(context->header, metadata, *context->text);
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
        // Only a numeric variable takes its kind from its format, so a character variable with a
        // date format stays text.
        const ColumnKind kind = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_NUMERIC
                                    ? column_kind_for_format(format)
                                    : ColumnKind::text;
        // A negative index aborts the run before any column is added.
        if (index < 0)
            return READSTAT_HANDLER_ABORT;
        // The map grows to reach the index, new slots holding -1 for no column, so indexes may
        // arrive with gaps.
        if (context->column_of_variable.size() <= static_cast<std::size_t>(index))
            context->column_of_variable.resize(static_cast<std::size_t>(index) + 1, -1);
        // The new column's index is the count before the emplace_back below.
        context->column_of_variable[static_cast<std::size_t>(index)] = static_cast<int>(context->table.columns.size());
        // A width stored for this variable, where the list reaches its index, goes with the format
        // name into the display format.
        const auto stored = static_cast<std::size_t>(index) < context->format_widths.size()
                                ? std::optional(context->format_widths[static_cast<std::size_t>(index)])
                                : std::nullopt;
        DisplayFormat display = display_format(format, stored);
        context->table.columns.emplace_back(std::move(name), kind, decoded(*context, readstat_variable_get_label(variable)),
                                            std::move(format));
        context->table.columns.back().set_display_format(std::move(display));
        // widths runs parallel to table.columns, one storage width per column.
        context->widths.push_back(readstat_variable_get_storage_width(variable));
        // Moved after each variable, so after the last it holds the file's position once all
        // variables were read.
        context->data_start = context->file->position();
        return READSTAT_HANDLER_OK;
    } catch (...) {
        context->failure = std::current_exception();
        return READSTAT_HANDLER_ABORT;
    }
}

int on_value(int obs_index, readstat_variable_t *variable, readstat_value_t value, void *ctx)
{
    auto *context = static_cast<ReadContext *>(ctx);
    try {
        // Columns are reserved at the first value, once every variable has its column; reserved
        // guards the call.
        if (!context->reserved)
            reserve_columns(*context);
        const int index = readstat_variable_get_index(variable);
        // A value of a variable without a column, or with a negative index, aborts the run.
        if (obs_index < 0 || index < 0 || static_cast<std::size_t>(index) >= context->column_of_variable.size()
            || context->column_of_variable[static_cast<std::size_t>(index)] < 0)
            return READSTAT_HANDLER_ABORT;
        // records counts every record ReadStat delivered, dropped ones included; rows below counts
        // live ones.
        context->records = std::max(context->records, static_cast<std::size_t>(obs_index) + 1);
        const std::optional<std::size_t> live = context->deleted.live_record(static_cast<std::size_t>(obs_index));
        if (!live)
            return READSTAT_HANDLER_OK; // a deleted record
        Column &column = context->table.columns[static_cast<std::size_t>(context->column_of_variable[static_cast<std::size_t>(index)])];
        const std::size_t row = *live;
        if (column.size() > row)
            return READSTAT_HANDLER_OK; // a value delivered twice keeps the first
        // Example: a value for row 3 in a column holding one cell first appends missing cells for
        // rows 1 and 2.
        while (column.size() < row)
            column.append_missing();
        context->rows = std::max(context->rows, row + 1);

        if (column.kind() == ColumnKind::text) {
            // A text column takes only string values; any other kind of value becomes a missing
            // cell.
            const char *text = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING
                                   ? readstat_string_value(value)
                                   : nullptr;
            if (text)
                column.append_text(context->text->decode(text));
            else
                column.append_missing();
        } else if (readstat_value_is_tagged_missing(value)) {
            // A tagged missing value keeps its tag in the cell through nan_cell::missing.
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
    // A null message keeps the earlier one; each new message replaces it, so the last detail is
    // what remains.
    if (message)
        context->reader_message = message;
}

} // namespace

// Each handler takes the parser's user context as a ReadContext.
void set_readstat_handlers(readstat_parser_t *parser)
{
    readstat_set_metadata_handler(parser, on_metadata);
    readstat_set_variable_handler(parser, on_variable);
    readstat_set_value_handler(parser, on_value);
    readstat_set_error_handler(parser, on_error);
}
