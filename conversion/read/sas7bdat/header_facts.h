// What a SAS7BDAT file's own header says of its data set, beyond what ReadStat reports.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/sas7bdat/layout.h"

/// Takes the release, host, layout, byte order and character set that a SAS7BDAT file's
/// header states.
void take_sas7bdat_facts(DataSetHeader &header, const sas7bdat::Layout &layout);
