// What a SAS7BDAT file needs before ReadStat reads it, all from the file itself: its deleted
// records, where its mixed pages' records start, its character set, its release, its header's
// facts, and the bytes ReadStat must be shown otherwise for these (readstat/shown_file.h).
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/readstat/shown_file.h"

/// Prepares the reading of the SAS7BDAT file at `native_path`, and puts what its header says
/// into `header`. A file that cannot be opened, or whose header is not understood, gives an
/// empty preparation: ReadStat's own reading then reports what it can. Throws ConversionError
/// when its pages are longer than ReadStat can read, hold another number of records than the
/// header states, or when its release text says nothing to be trusted.
ShownFile prepare_sas7bdat(const char *native_path, DataSetHeader &header);
