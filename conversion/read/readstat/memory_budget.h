// The room a table is given before its first value, within one budget for all its columns.
#pragma once

#include "conversion/read/readstat/read_context.h"

/// Reserves room in the columns of `context` for the records the run expects, so that
/// columns never grow by copying, within a budget of a few times the file's size.
void reserve_columns(ReadContext &context);
