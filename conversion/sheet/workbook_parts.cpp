#include "conversion/sheet/workbook_parts.h"

#include "conversion/sheet/sheet_names.h"
#include "conversion/sheet/xml_text.h"

#include <ctime>
#include <string_view>
#include <vector>

namespace {

using workbook_parts::xml_declaration;

constexpr std::string_view worksheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

constexpr std::string_view content_types_start =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
constexpr std::string_view content_types_fixed =
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
constexpr std::string_view content_types_end =
    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";

constexpr std::string_view package_relationships_xml =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr std::string_view app_properties_start =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Quillmont</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
    "<vt:variant><vt:i4>";
constexpr std::string_view app_properties_end =
    "</vt:vector></TitlesOfParts>"
    "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
    "</Properties>";

constexpr std::string_view workbook_start =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView/></bookViews>"
    "<sheets>";

constexpr std::string_view relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Two fills and one border are required by Excel; custom number formats start at id 164.
// The fixed styles use the first four; styles added for other number formats follow.
constexpr int first_custom_format = 164;
constexpr int fixed_formats = 4;

constexpr std::string_view styles_start =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"";
constexpr std::string_view fixed_number_formats =
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/>";
constexpr std::string_view styles_middle =
    "</numFmts>"
    "<fonts count=\"2\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"";
// In the order of workbook_parts::Style.
constexpr std::string_view fixed_cell_formats =
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
    "<alignment horizontal=\"right\"/></xf>";
constexpr std::string_view styles_end =
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\"/>"
    "</styleSheet>";

// "A5:H20" as "$A$5:$H$20".
std::string absolute(const std::string &range)
{
    std::string fixed;
    bool in_digits = false;
    for (const char c : range) {
        const bool digit = c >= '0' && c <= '9';
        if (c != ':' && (fixed.empty() || fixed.back() == ':' || (digit && !in_digits)))
            fixed += '$';
        fixed += c;
        in_digits = digit;
    }
    return fixed;
}

std::string part(std::string_view body)
{
    std::string xml(workbook_parts::xml_declaration);
    xml += body;
    return xml;
}

} // namespace

namespace workbook_parts {

std::string sheet_part_name(std::size_t number)
{
    return "xl/worksheets/sheet" + std::to_string(number) + ".xml";
}

std::string content_types(std::size_t sheet_count)
{
    std::string xml = part(content_types_start);
    if (sheet_count == 0) {
        xml += "<Default Extension=\"xml\" ContentType=\"";
        xml += worksheet_type;
        xml += "\"/>";
    } else {
        xml += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    }
    xml += content_types_fixed;
    for (std::size_t number = 1; number <= sheet_count; ++number) {
        xml += "<Override PartName=\"/" + sheet_part_name(number) + "\" ContentType=\"";
        xml += worksheet_type;
        xml += "\"/>";
    }
    xml += content_types_end;
    return xml;
}

std::string package_relationships() { return part(package_relationships_xml); }

std::string app_properties(const std::vector<std::string> &sheet_names)
{
    const std::string count = std::to_string(sheet_names.size());
    std::string xml = part(app_properties_start);
    xml += count + "</vt:i4></vt:variant></vt:vector></HeadingPairs>"
                   "<TitlesOfParts><vt:vector size=\"" + count + "\" baseType=\"lpstr\">";
    for (const std::string &name : sheet_names) {
        xml += "<vt:lpstr>";
        xml_text::append_escaped(xml, name);
        xml += "</vt:lpstr>";
    }
    xml += app_properties_end;
    return xml;
}

std::string workbook(const std::vector<WorkbookSheet> &sheets)
{
    std::string xml = part(workbook_start);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        xml += "<sheet name=\"";
        xml_text::append_attribute(xml, sheets[i].name);
        xml += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(sheets[i].part) + "\"/>";
    }
    xml += "</sheets>";
    std::string names;
    const auto define = [&](std::string_view name, std::size_t sheet, std::string_view hidden, const std::string &range) {
        names += "<definedName name=\"";
        names += name;
        names += "\" localSheetId=\"" + std::to_string(sheet) + '"';
        names += hidden;
        names += '>';
        xml_text::append_escaped(names, quoted_sheet_name(sheets[sheet].name) + '!' + range);
        names += "</definedName>";
    };
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!sheets[i].filter.empty())
            define("_xlnm._FilterDatabase", i, " hidden=\"1\"", absolute(sheets[i].filter));
        if (sheets[i].title_rows > 0)
            define("_xlnm.Print_Titles", i, "", "$1:$" + std::to_string(sheets[i].title_rows));
    }
    if (!names.empty())
        xml += "<definedNames>" + names + "</definedNames>";
    xml += "</workbook>";
    return xml;
}

std::string workbook_relationships(std::size_t sheet_count)
{
    std::string xml = part("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    const auto relationship = [&](std::size_t id, std::string_view type, const std::string &target) {
        xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
        xml += relationship_type;
        xml += type;
        xml += "\" Target=\"" + target + "\"/>";
    };
    for (std::size_t number = 1; number <= sheet_count; ++number)
        relationship(number, "worksheet", sheet_part_name(number).substr(3)); // relative to xl/
    relationship(sheet_count + 1, "styles", "styles.xml");
    relationship(sheet_count + 2, "sharedStrings", "sharedStrings.xml");
    xml += "</Relationships>";
    return xml;
}

std::string styles(const CellStyles &cell_styles)
{
    const std::vector<std::string> &formats = cell_styles.number_formats();
    std::string xml(workbook_parts::xml_declaration);
    xml += styles_start;
    xml += std::to_string(fixed_formats + formats.size());
    xml += "\">";
    xml += fixed_number_formats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        xml += "<numFmt numFmtId=\"" + std::to_string(first_custom_format + fixed_formats + i) + "\" formatCode=\"";
        xml_text::append_attribute(xml, formats[i]);
        xml += "\"/>";
    }
    xml += styles_middle;
    xml += std::to_string(style_count + cell_styles.added().size());
    xml += "\">";
    xml += fixed_cell_formats;
    for (const CellStyles::Added &style : cell_styles.added()) {
        if (style.number_format < 0) { // the header row of labels: bold, wrapped
            xml += "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
                   "applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf>";
            continue;
        }
        xml += "<xf numFmtId=\"" + std::to_string(first_custom_format + fixed_formats + style.number_format)
               + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    xml += styles_end;
    return xml;
}

std::string core_properties()
{
    char now[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string xml(workbook_parts::xml_declaration);
    xml += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
    xml += now;
    xml += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
    xml += now;
    xml += "</dcterms:modified></cp:coreProperties>";
    return xml;
}

} // namespace workbook_parts
