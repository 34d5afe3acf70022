// The parts of the workbook that do not depend on the data: content types, relationships,
// document properties, the workbook and its styles. One sheet, "Sheet1".
#pragma once

#include <string>
#include <string_view>

namespace workbook_parts {

/// What every XML part starts with.
inline constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

/// Cell style indexes, in the order of the cell formats in styles(); style_label_header only
/// in styles(true).
enum Style { style_plain = 0, style_header, style_date, style_date_time, style_time, style_duration, style_label_header };

std::string content_types();
std::string package_relationships();
std::string app_properties();
/// Created and modified now.
std::string core_properties();
std::string workbook();
std::string workbook_relationships();
/// Bold header, and the number formats of dates, date-times, times and durations; with
/// `label_header`, also a bold header whose text wraps, for a row of labels.
std::string styles(bool label_header = false);

} // namespace workbook_parts
