// Reading a SAS format catalog (.sas7bcat) through ReadStat's catalog parser, for the
// user-defined formats whose labels the conversion may show instead of values.
//
// What ReadStat reports: for each entry of a format, its name, one value and the label.
// Numbers come negated from the byte form SAS keeps them in, which ReadStat undoes rightly
// for numbers from 0 up only; a negative one is repaired here. Special missing values come
// as such. Nothing tells a range from a single value, and neither its other end nor the
// LOW, HIGH and OTHER keywords nor excluded ends (<) are reported: a range arrives as a single
// value, so only the formats' single values are applied as SAS applies them.
#pragma once

#include "conversion/read/catalog/user_formats.h"

#include <QString>

#include <string>

/// Reads every user-defined format of the catalog at `path`, its text decoded as a data
/// set's: in the character set `encoding` names (as ReadOptions::encoding does) or, when it
/// is empty, the one the catalog declares. Throws ConversionError, naming the catalog, when it
/// cannot be read or holds no format; the reason is what the file is when its first bytes show
/// another kind (file_kind_mismatch), or what stands there when it is no regular file
/// (special_file), which is never opened.
FormatCatalog read_format_catalog(const QString &path, const std::string &encoding = {});

/// The number that a format of a SAS catalog maps, from the value ReadStat reports for it.
/// SAS keeps a number from 0 up with its sign bit set and a negative one with every bit
/// inverted, so that the bytes sort as the numbers; ReadStat negates what it finds, which
/// gives back the first but leaves a negative number with all bits but the sign inverted
/// (-7 arrives as -0.62499999999999989).
double catalog_number(double reported);
