#include "conversion/read/sas7bdat/release.h"

#include <algorithm>
#include <cstdio>

namespace sas7bdat {

namespace {

struct Parsed
{
    char major = 0;
    int minor = -1;
    int revision = -1;
};

// As ReadStat parses the text: sscanf over the header from the release on.
std::optional<Parsed> parse_as_readstat(std::string_view header_end)
{
    const std::string text(header_end.substr(0, release_parse_size)); // NUL-terminated for sscanf
    Parsed parsed;
    if (std::sscanf(text.c_str(), "%c.%04dM%1d", &parsed.major, &parsed.minor, &parsed.revision) != 3)
        return std::nullopt;
    return parsed;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A release text as SAS 7, SAS 8 and the SAS 9.1 pre-releases wrote it: a version digit, a
// dot, a digit, then digits, dots and capital letters, padded with blanks or NULs.
bool is_older_sas_text(std::string_view release)
{
    if (release.size() < release_text_size || release[0] < '1' || release[0] > '9' || release[1] != '.'
        || !is_digit(release[2]))
        return false;
    const std::string_view rest = release.substr(3, release_text_size - 3);
    const std::size_t padding = std::min(rest.find_first_of(std::string_view(" \0", 2)), rest.size());
    const bool texts = std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(padding),
                                   [](char c) { return is_digit(c) || c == '.' || (c >= 'A' && c <= 'Z'); });
    const bool pads = std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(padding), rest.end(),
                                  [](char c) { return c == ' ' || c == '\0'; });
    return texts && pads;
}

bool readstat_parses_release(std::string_view header_end)
{
    const std::optional<Parsed> parsed = parse_as_readstat(header_end);
    return parsed && ((parsed->major >= '1' && parsed->major <= '9') || parsed->major == 'V');
}

} // namespace

std::optional<std::string> release_for_readstat(std::string_view header_end)
{
    const std::string_view release = header_end.substr(0, release_text_size);
    if (readstat_parses_release(header_end))
        return std::string(release);
    if (!is_older_sas_text(release))
        return std::nullopt;
    // Minor version 0 and revision 1: of SAS itself, whatever the major version.
    return std::string(1, release[0]) + ".0000M1";
}

bool release_taken_for_stat_transfer(std::string_view header_end)
{
    const std::optional<Parsed> parsed = parse_as_readstat(header_end);
    return parsed && (parsed->major == '8' || parsed->major == '9') && parsed->minor == 0 && parsed->revision == 0;
}

std::string untrusted_release_text(std::string_view release)
{
    std::string shown;
    for (const char c : release.substr(0, release_text_size)) {
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    while (shown.ends_with(' ') || shown.ends_with("\\x00"))
        shown.erase(shown.size() - (shown.back() == ' ' ? 1 : 4));
    return "This SAS data set was written by release \"" + shown
           + "\", whose text is not a version number as SAS writes one (\"9.0401M6\", \"8.00.00B\"): not"
             " read, rather than guess how that release laid out the file";
}

} // namespace sas7bdat
