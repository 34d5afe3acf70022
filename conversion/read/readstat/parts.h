// Reading one large file on several cores: each part of its records read by a parser of its
// own, into a table of its own, the tables then joined in the order of their records.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/read/readstat/reading.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

/// Runs `work(i)` for every i below `count`, each on a thread of its own but 0, which runs on
/// the calling thread; returns when all are done. `work` must not throw. False, every thread
/// started joined and no work done beyond theirs, when a thread could not be had: the caller
/// then reads the file whole.
bool run_parts(std::size_t count, const std::function<void(std::size_t)> &work);

/// Takes the table of each of `readings`, in order, lets go of the parsers, and joins the
/// tables: column by column, so that no second copy of the table is ever whole, on a thread
/// for each reading, each taking the next column not yet taken. Every table must have the
/// columns of the first.
DataTable join_readings(std::vector<std::unique_ptr<Reading>> &readings);
