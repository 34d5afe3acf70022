// What a SAS7BDAT file needs before ReadStat reads it, all from the file itself: its deleted
// records, where its mixed pages' records start, its character set, its release, its header's
// facts, and the bytes ReadStat must be shown otherwise for these.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/format_widths.h"
#include "conversion/read/input_file.h"
#include "conversion/read/sas7bdat/deleted_records.h"
#include "conversion/read/text/text_decoder.h"

#include <cstdint>
#include <optional>
#include <vector>

struct Sas7bdatPreparation
{
    bool has_variables = true;       ///< false: nothing for ReadStat to read
    std::vector<BytePatch> patches;  ///< ordered by offset; ReadStat is told the text is UTF-8
    DeletedRecords deleted;
    std::vector<StoredFormatWidth> format_widths;  ///< by variable index
    std::optional<std::uint64_t> record_length;    ///< as the pages say
    std::optional<TextDecoder> declared_text;      ///< the character set the file declares
    /// True when ReadStat is shown a release text other than the file's (release.h).
    bool release_shown_otherwise = false;
    /// True when the file holds no records and ReadStat is shown one: it stops after the first
    /// page of a file that states none, before the subheaders of the others. It must then be
    /// asked for no values.
    bool record_shown = false;
};

/// Prepares the reading of the SAS7BDAT file at `native_path`, and puts what its header says
/// into `header`. A file that cannot be opened, or whose header is not understood, gives an
/// empty preparation: ReadStat's own reading then reports what it can. Throws ConversionError
/// when its pages are longer than ReadStat can read, hold another number of records than the
/// header states, or when its release text says nothing to be trusted.
Sas7bdatPreparation prepare_sas7bdat(const char *native_path, DataSetHeader &header);
