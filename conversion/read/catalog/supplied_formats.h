// The display formats that SAS itself supplies, to tell a variable whose format is a user's
// (one a catalog should hold) from one whose format is SAS's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// True when `name` (as format_name() gives it: "COMMA", "$CHAR", "YYMMDDN", "" for w.d) is a
/// format SAS supplies, numeric or character.
bool is_supplied_format(std::string_view name);

/// Every name the list of SAS's formats holds, "$" first for a character format ("$" alone for $w.).
std::vector<std::string> supplied_format_names();
