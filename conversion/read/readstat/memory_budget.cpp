#include "conversion/read/readstat/memory_budget.h"

#include <algorithm>
#include <cstddef>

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
    // read in two parts after its header). The first of several parts makes room for them all.
    if (context.row_limit > 0)
        rows = std::min(rows, std::max(context.row_limit, context.reserve_rows));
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
