// A data set variable's display format made whole: ReadStat's text of it, completed with
// the width and decimals the file's column format subheader stores.
#pragma once

#include "conversion/core/data_table.h"

#include <optional>
#include <string_view>

/// A format's width and decimals as a data set's column format subheader stores them.
struct StoredFormatWidth
{
    int width = 0;
    int decimals = 0;
};

/// The display format of a variable of a data set, from ReadStat's text of it (`reported`)
/// and what the file's column format subheader stores (`stored`; nothing for a transport
/// file, where ReadStat's text is whole). ReadStat leaves the width out of a 32-bit file's
/// text and the decimals out of a 64-bit file's, so the stored numbers complete it; a text
/// with numbers of its own (ReadStat's writer stores "COMMA12.2" as the name) keeps them when
/// the subheader stores none. Where the two disagree, only the name is kept.
DisplayFormat display_format(std::string_view reported, const std::optional<StoredFormatWidth> &stored);
