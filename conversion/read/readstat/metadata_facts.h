// What ReadStat's metadata says of a data set, for the sheets that document a conversion.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/text/text_decoder.h"

#include <readstat.h>

/// Takes the name, label, times, version, width and compression that ReadStat reports, its
/// texts decoded by `text`.
void take_metadata_facts(DataSetHeader &header, readstat_metadata_t *metadata, TextDecoder &text);
