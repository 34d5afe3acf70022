// ASCII case, as SAS's names take it: only a to z change, whatever the locale, and bytes of
// other characters pass as they are.
#pragma once

#include <string>
#include <string_view>

/// `text` with a to z in capitals.
inline std::string ascii_upper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}
