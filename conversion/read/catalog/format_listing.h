// A format catalog written out as PROC FORMAT's CNTLOUT= data set writes it, so that a user
// can see what a catalog holds and which labels its values take.
#pragma once

#include "conversion/core/data_table.h"
#include "conversion/read/catalog/format_definition.h"
#include "conversion/read/catalog/user_formats.h"

#include <cstddef>
#include <string>

/// Every format of `library` as a table, one row per entry in stored order and a last row for
/// OTHER where the format has one, formats by name: FMTNAME (without "$"), TYPE (N, C or P),
/// START, END (numbers as BEST16. writes them: best_text(), "LOW", "HIGH",
/// "**OTHER**", a missing value as ".", ".A"), LABEL, SEXCL and EEXCL ("Y" or "N"), and HLO
/// (L for LOW, H for HIGH, O for OTHER, F for a label that names another format); then each
/// format not applied, its name and kind (P for a PICTURE) and nothing else.
DataTable format_listing(const FormatLibrary &library);

/// The formats that `formats` applies, listed as format_listing() lists one catalog: of two
/// with one name, the first catalog's.
DataTable format_listing(const UserFormats &formats);

/// `value` as SAS's BESTw. format writes it, without the blanks that align it: an integer
/// that fits `width` in plain digits; otherwise in decimals, rounded to as many as fit and
/// to at most 15 significant digits, without trailing zeros, where at least one significant
/// digit shows; else in E notation ("1.5E20", "-2.5E-17") with as many digits as fit.
std::string best_text(double value, std::size_t width);
