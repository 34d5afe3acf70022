#include "conversion/core/system_error_text.h"

#include <cstring>

std::string system_error_text(int error)
{
    // glibc's description, never translated (strerror follows LC_MESSAGES and the codeset).
    if (const char *text = ::strerrordesc_np(error))
        return text;
    return "Unknown error " + std::to_string(error);
}
