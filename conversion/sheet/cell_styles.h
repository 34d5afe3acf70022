// The cell styles a workbook declares: the fixed ones every workbook has (workbook_parts::Style:
// plain, bold header, ISO dates and times) and, after them, those its sheets ask for (one for
// each further number format its cells use, a header row of labels that wraps), in the order
// first asked for.
#pragma once

#include <string>
#include <vector>

class CellStyles
{
public:
    /// A style added after the fixed ones.
    struct Added
    {
        int number_format = -1; ///< index into number_formats(); -1 for the wrapped header
    };

    /// The index of the style that shows a number with the number format `code` ("#,##0.00"),
    /// added after those already declared when no style has it yet.
    int number_style(const std::string &code);
    /// The index of the style of a header row of labels: bold, its text wrapped.
    int label_header_style();

    /// The added styles, in their order: style workbook_parts::style_count + i is added()[i].
    const std::vector<Added> &added() const { return added_; }
    /// The number formats the added styles use, each once.
    const std::vector<std::string> &number_formats() const { return formats_; }

private:
    int add(int number_format);

    std::vector<Added> added_;
    std::vector<std::string> formats_;
};
