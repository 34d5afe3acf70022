// What a format catalog's own header says of it, for the Contents of a catalog converted as
// an input: its header is laid out as a SAS7BDAT file's.
#pragma once

#include "conversion/core/data_set_header.h"

#include <cstddef>
#include <span>

/// The bytes of a format catalog's header that take_sas7bcat_facts() reads.
inline constexpr std::size_t sas7bcat_facts_size = 256;

/// Takes what a format catalog's header states, laid out as a SAS7BDAT file's: the layout,
/// byte order, character set, release and host (as take_sas7bdat_facts()), the catalog's
/// name and its times (converted as ReadStat converts a data set's). `file_header` is the
/// file's first bytes, sas7bcat_facts_size of them or more, of a file that the catalog
/// reader has read; fewer leave all but `catalog` as they were.
void take_sas7bcat_facts(DataSetHeader &header, std::span<const unsigned char> file_header);
