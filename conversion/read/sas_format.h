// The two kinds of SAS file that hold a data set, as every reader of them tells them apart.
#pragma once

/// The two input formats.
enum class SasFormat { sas7bdat, xport };
