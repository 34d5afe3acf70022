// The names of one workbook's sheets, made valid and unique as spreadsheets require.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

/// Longest sheet name, in UTF-16 units.
inline constexpr qsizetype max_sheet_name = 31;

/// A sheet's name as a formula or a link names it: in quotes, each quote in it doubled
/// ('It''s').
std::string quoted_sheet_name(std::string_view name);

class SheetNames
{
public:
    /// Returns a name for a new sheet, as close to `wanted` (UTF-8) as the rules allow, and
    /// records it as taken: each of [ ] : * ? / \, each control character (tab and line feed
    /// among them), U+FFFE and U+FFFF become "_", as does an apostrophe at either end; an
    /// empty name becomes "Sheet"; the name is cut to 31 characters; a name taken already,
    /// without regard to case, or "History" (which spreadsheets keep for themselves) gets
    /// " (2)", " (3)", ... within those 31.
    std::string claim(std::string_view wanted);

private:
    bool taken(const QString &name) const;

    std::vector<QString> taken_{QStringLiteral("history")}; // case-folded
};
