#include "conversion/read/readstat/parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

bool run_parts(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::vector<std::thread> others;
    others.reserve(count);
    bool started = true;
    for (std::size_t i = 1; i < count && started; ++i) {
        try {
            others.emplace_back(work, i);
        } catch (const std::system_error &) { // no thread to be had
            started = false;
        }
    }
    if (started && count > 0)
        work(0);
    for (std::thread &other : others)
        other.join();
    return started;
}

namespace {

// Appends the columns of each table of `rest`, in order, to those of `table`.
void join_parts(DataTable &table, std::vector<DataTable> &rest, unsigned threads)
{
    // Each column takes the parts in their order; the columns are shared out among the threads.
    std::atomic<std::size_t> next_column = 0;
    const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), table.columns.size());
    std::vector<std::exception_ptr> failures(std::max<std::size_t>(helpers, 1));
    const auto join = [&](std::size_t thread) noexcept {
        try {
            for (std::size_t i; (i = next_column++) < table.columns.size();) {
                for (DataTable &part : rest)
                    table.columns[i].append(std::move(part.columns[i]));
            }
        } catch (...) {
            failures[thread] = std::current_exception();
        }
    };
    if (!run_parts(helpers, join))
        join(0); // the threads that ran took their columns; this one takes the rest
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace

DataTable join_readings(std::vector<std::unique_ptr<Reading>> &readings)
{
    DataTable table = readings.front()->take_table();
    std::vector<DataTable> rest;
    for (std::size_t i = 1; i < readings.size(); ++i)
        rest.push_back(readings[i]->take_table());
    const auto threads = static_cast<unsigned>(readings.size());
    readings.clear();
    join_parts(table, rest, threads);
    return table;
}
