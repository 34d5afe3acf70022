// The cell styles a workbook declares: the fixed ones every workbook has (workbook_parts::Style:
// plain, bold header, ISO dates and times) and, after them, one for each further number format
// its cells use, in the order first asked for.
#pragma once

#include <string>
#include <vector>

class CellStyles
{
public:
    /// The index of the style that shows a number with the number format `code` ("#,##0.00"),
    /// added after those already declared when no style has it yet.
    int number_style(const std::string &code);
    /// The number formats of the added styles, in their order: style workbook_parts::style_count + i
    /// has added_formats()[i].
    const std::vector<std::string> &added_formats() const { return added_; }

private:
    std::vector<std::string> added_;
};
