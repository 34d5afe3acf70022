// What a file's header says of its data set, for the sheets that document a conversion:
// from ReadStat's metadata, and from a SAS7BDAT file's own header.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/sas7bdat/layout.h"
#include "conversion/read/text/text_decoder.h"

#include <readstat.h>

#include <cstddef>
#include <span>

/// Takes the name, label, times, version, width and compression that ReadStat reports, its
/// texts decoded by `text`.
void take_metadata_facts(DataSetHeader &header, readstat_metadata_t *metadata, TextDecoder &text);

/// Takes the release, host, layout, byte order and character set that a SAS7BDAT file's
/// header states.
void take_sas7bdat_facts(DataSetHeader &header, const sas7bdat::Layout &layout);

/// The bytes of a format catalog's header that take_sas7bcat_facts() reads.
inline constexpr std::size_t sas7bcat_facts_size = 256;

/// Takes what a format catalog's header states, laid out as a SAS7BDAT file's: the layout,
/// byte order, character set, release and host (as take_sas7bdat_facts()), the catalog's
/// name and its times (converted as ReadStat converts a data set's). `file_header` is the
/// file's first bytes, sas7bcat_facts_size of them or more, of a file that the catalog
/// reader has read; fewer leave all but `catalog` as they were.
void take_sas7bcat_facts(DataSetHeader &header, std::span<const unsigned char> file_header);
