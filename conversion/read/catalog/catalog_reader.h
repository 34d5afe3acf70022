// Reading the user-defined formats of a SAS format catalog (.sas7bcat) ourselves: every
// member of its index, each format's entries and labels as PROC FORMAT stored them. Its text
// (names, character keys, labels) is decoded as a data set's: in the character set the catalog
// declares, or the one the caller names.
#pragma once

#include "conversion/core/data_set_header.h"
#include "conversion/read/catalog/format_definition.h"

#include <QString>

#include <span>
#include <string>

/// Reads every format of the catalog at `path`, its text decoded in the character set
/// `encoding` names (as ReadOptions::encoding does) or, when it is empty, the one the catalog
/// declares. Formats of a kind not applied are named in FormatLibrary::not_applied, informats
/// and earlier versions of a format in FormatLibrary::skipped.
/// Throws ConversionError, naming the catalog and what is wrong, when it cannot be read or
/// its structure does not add up; a catalog is never read in part. `header`, when given,
/// learns what the catalog's own header says (take_sas7bcat_facts()), from the bytes read.
FormatLibrary read_format_library(const QString &path, const std::string &encoding = {},
                                  DataSetHeader *header = nullptr);

/// As read_format_library(), from the catalog's bytes; messages name nothing but the fault.
FormatLibrary read_format_library(std::span<const unsigned char> bytes, const std::string &encoding = {});
