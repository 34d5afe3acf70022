// The parts of the workbook around its sheets: content types, relationships, document
// properties, the workbook and its styles (with the number formats the sheets ask for).
#pragma once

#include "conversion/sheet/cell_styles.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace workbook_parts {

/// What every XML part starts with.
inline constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

/// Cell style indexes, in the order of the cell formats in styles().
/// style_right_text: a text aligned to the right, as the numbers of its column are (a date a
/// workbook cannot hold, written as text in a column of dates).
enum Style { style_plain = 0, style_header, style_date, style_date_time, style_time, style_duration, style_right_text, style_count };

/// A sheet as the workbook lists it: its name (valid, see sheet_names.h) and the number of
/// its part, xl/worksheets/sheet<part>.xml.
struct WorkbookSheet
{
    std::string name;
    std::size_t part = 0;
    std::size_t title_rows = 0; ///< the rows printed atop each of its pages, from the first
    std::string filter;         ///< the range of its filter ("A5:H20"); empty for none
};

/// The zip entry name of worksheet part `number` (from 1): "xl/worksheets/sheet1.xml".
std::string sheet_part_name(std::size_t number);
/// The content types of a workbook of `sheet_count` sheets, parts 1 to `sheet_count`, each
/// named; 0 when the count is not known before the sheets are written: every other XML
/// part is then named and the worksheets take the default type of XML parts.
std::string content_types(std::size_t sheet_count);
std::string package_relationships();
/// The document properties that list the sheets, by name in workbook order.
std::string app_properties(const std::vector<std::string> &sheet_names);
/// Created and modified now.
std::string core_properties();
/// The workbook: `sheets` in their order, the first the one shown on opening, with the names
/// that give each its print titles and its filter.
std::string workbook(const std::vector<WorkbookSheet> &sheets);
/// The workbook's relationships: worksheet parts 1 to `sheet_count` as rId1.., then the
/// styles and the shared strings.
std::string workbook_relationships(std::size_t sheet_count);
/// Bold header, the number formats of dates, date-times, times and durations, then the
/// styles `cell_styles` adds (other number formats, a header row that wraps).
std::string styles(const CellStyles &cell_styles);

} // namespace workbook_parts
