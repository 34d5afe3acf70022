// The user-defined formats of a SAS format catalog, as PROC FORMAT stored them: each format's
// entries in their stored order and its labels, with everything its CNTLOUT= listing shows
// (FMTNAME, TYPE, START, END, LABEL, SEXCL, EEXCL, HLO). Plain values; reading them is
// catalog_reader's job, applying them format_lookup's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What a format's labels are for.
enum class FormatType {
    numeric, ///< VALUE for numbers (CNTLOUT type N)
    text,    ///< VALUE for character values, "$" before the name (type C)
    picture, ///< PICTURE, for numbers (type P): each label is a template
};

/// How a label shows the values it is given.
enum class LabelKind {
    text,             ///< the label itself
    format_reference, ///< another format: "[DATE9.]", "[$UPCASE.]"
    picture,          ///< a PICTURE template, applied to the number
};

/// One label of a format.
struct FormatLabel
{
    LabelKind kind = LabelKind::text;
    /// The label as CNTLOUT's LABEL shows it, valid UTF-8: the text, "[NAMEw.d]" for another
    /// format, the template for a picture.
    std::string text;
    /// For LabelKind::format_reference: the format named, in capitals ("DATE", "$UPCASE"),
    /// with its width and decimals (0 where not given).
    std::string format_name;
    int width = 0;
    int decimals = 0;
    /// For LabelKind::picture: the PREFIX= text and the MULT= factor.
    std::string prefix;
    double multiplier = 0;
};

/// One entry of a format: a value or a range and the label it takes. A single value is a
/// range whose start and end are equal.
struct FormatEntry
{
    /// Numeric formats: the range's ends, and the ends widened by the format's FUZZ= (which
    /// SAS stores beside them). Not used for a special missing key.
    double start = 0;
    double end = 0;
    double fuzzy_start = 0;
    double fuzzy_end = 0;
    /// A numeric key that is a missing value: '.' the ordinary one, '_' or 'A' to 'Z' a special
    /// one; 0 for a number.
    char missing = 0;
    /// Text formats: the range's ends as stored, trailing blanks dropped, valid UTF-8.
    std::string text_start;
    std::string text_end;
    bool low = false;            ///< the start is LOW: no lower bound
    bool high = false;           ///< the end is HIGH: no upper bound
    bool start_excluded = false; ///< "<-": the start itself is not in the range (SEXCL Y)
    bool end_excluded = false;   ///< "-<": the end itself is not in the range (EEXCL Y)
    std::uint32_t label = 0;     ///< index into FormatDefinition::labels
};

/// One format: its name, type, entries in stored order and labels.
struct FormatDefinition
{
    /// The name in capitals, "$" first for a text format ("SEXF", "$YN").
    std::string name;
    FormatType type = FormatType::numeric;
    std::vector<FormatEntry> entries;
    std::vector<FormatLabel> labels;
    /// The label of OTHER, the values no entry holds; none when the format has no OTHER.
    std::optional<std::uint32_t> other;
    /// FUZZ=: a number this close to an inclusive end of a range is held by it.
    double fuzz = 0;
    /// DEFAULT=: the width a label is shown in when the variable's format gives none; SAS
    /// stores the longest label's length when no DEFAULT= was given. 0 when not known.
    int default_width = 0;
};

/// Every format of a catalog, by name. Not copied: the lookups made while labelling a table
/// (user_formats) keep the addresses of its formats and labels, which a copy would not share.
struct FormatLibrary
{
    FormatLibrary() = default;
    FormatLibrary(FormatLibrary &&) = default;
    FormatLibrary &operator=(FormatLibrary &&) = default;
    FormatLibrary(const FormatLibrary &) = delete;
    FormatLibrary &operator=(const FormatLibrary &) = delete;

    std::map<std::string, FormatDefinition, std::less<>> formats;
    /// The formats the catalog holds that are not applied, by name, with their kind in words:
    /// "PICTURE" for a picture stored in a layout whose templates are not known, "member type
    /// 7" for a kind not known. Their variables show their values.
    std::map<std::string, std::string, std::less<>> not_applied;
    /// The members read but not formats (informats, "@NAME"; other kinds), by name and why.
    std::vector<std::string> skipped;

    /// The format that display format `format` ("SEXF.", "$yn3", "sexf") names, or nullptr.
    const FormatDefinition *find(std::string_view format) const;
};
