#include "conversion/sheet/cell_styles.h"

#include "conversion/sheet/workbook_parts.h"

#include <algorithm>

int CellStyles::number_style(const std::string &code)
{
    auto at = std::find(added_.begin(), added_.end(), code);
    if (at == added_.end())
        at = added_.insert(added_.end(), code);
    return workbook_parts::style_count + static_cast<int>(at - added_.begin());
}
