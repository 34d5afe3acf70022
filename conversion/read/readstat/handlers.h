// ReadStat's handlers of a parser run: the data set's metadata, each variable, each value
// and ReadStat's error detail, gathered into a ReadContext.
#pragma once

#include <readstat.h>

/// Sets the handlers of `parser`, which then takes a ReadContext as its user context.
void set_readstat_handlers(readstat_parser_t *parser);
