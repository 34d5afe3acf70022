// What a file's header says of its data set, for the sheets that document a conversion:
// from ReadStat's metadata, and from a SAS7BDAT file's own header.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/text/text_decoder.h"

#include <readstat.h>

/// Takes the name, label, times, version, width and compression that ReadStat reports, its
/// texts decoded by `text`.
void take_metadata_facts(DataSetHeader &header, readstat_metadata_t *metadata, TextDecoder &text);

/// Takes the release, host, layout, byte order and character set that a SAS7BDAT file's
/// header states.
void take_sas7bdat_facts(DataSetHeader &header, const sas7bdat::Layout &layout);
