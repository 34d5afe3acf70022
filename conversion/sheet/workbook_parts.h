// The parts of the workbook around its sheet: content types, relationships, document
// properties, the workbook and its styles (with the number formats the sheet asks for). One
// sheet, "Sheet1".
#pragma once

#include "conversion/sheet/cell_styles.h"

#include <string>
#include <string_view>

namespace workbook_parts {

/// What every XML part starts with.
inline constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

/// Cell style indexes, in the order of the cell formats in styles().
enum Style { style_plain = 0, style_header, style_date, style_date_time, style_time, style_duration, style_count };

std::string content_types();
std::string package_relationships();
std::string app_properties();
/// Created and modified now.
std::string core_properties();
std::string workbook();
std::string workbook_relationships();
/// Bold header, the number formats of dates, date-times, times and durations, then the
/// styles `cell_styles` adds for other number formats.
std::string styles(const CellStyles &cell_styles);

} // namespace workbook_parts
