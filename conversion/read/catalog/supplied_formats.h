// The display formats that SAS itself supplies, to tell a variable whose format is a user's
// (one a catalog should hold) from one whose format is SAS's.
#pragma once

#include <string_view>

/// True when `name` (as format_name() gives it: "COMMA", "$CHAR", "YYMMDDN", "" for w.d) is a
/// format SAS supplies, numeric or character.
bool is_supplied_format(std::string_view name);
