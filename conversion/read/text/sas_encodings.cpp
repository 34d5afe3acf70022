#include "conversion/read/text/sas_encodings.h"

#include "conversion/read/text/sas_encoding_tables.h"

#include <algorithm>
#include <cctype>

// Which code means which character set is nowhere published by SAS. The codes below are
// those of ReadStat 1.1.8's table and of the parso project's (a SAS7BDAT reader for Java),
// checked against the small data sets that the parso project wrote with SAS 9.4 in each
// encoding, named after it (charset_p852, charset_sjs4, ...): where the two tables differ
// those files decide. They place the PC code pages as ReadStat does (parso's are shifted),
// show that 136 is Windows Japanese (ReadStat 1.1.8: Korean CP949), 141 Windows Korean and
// 142 IBM Korean (ReadStat: both CP949), and that 248 is the Shift-JIS of JIS X 0213 (parso:
// JIS X 0201). The EBCDIC code pages and their "open edition" twins come from parso's table
// alone, 38 (latin6) from pandas'.
//
// Decoding: glibc's iconv where it has a converter that decodes as SAS means. Where it has
// none, or an outdated one (its Mac OS Roman, Icelandic, Cyrillic and Ukrainian predate the
// euro sign and Apple's later corrections; Apple's Cyrillic now holds the Ukrainian letters),
// a table generated from Python's or OpenJDK's mapping (sas_encoding_tables). Choices of
// converter: Big5 and Shift-JIS are read as Windows writes them (code pages 950 and 932,
// ASCII-based), since SAS on Windows writes their bytes; EUC-CN is read as GBK, which holds
// it and the characters Windows adds; IBM 942 with its ASCII-based single bytes.

namespace {

namespace t = sas_encoding_tables;

// Names as SAS spells its encodings, as far as known (`--encoding` accepts them). Codes 0 and
// 204 ("any") declare no character set.
constexpr SasEncoding encodings[] = {
    {0, "default", Decoding::undeclared},
    {20, "utf-8", Decoding::utf8},
    {28, "us-ascii", Decoding::undeclared}, // any byte above 0x7F is undeclared
    {29, "latin1", Decoding::iconv, "ISO-8859-1"},
    {30, "latin2", Decoding::iconv, "ISO-8859-2"},
    {31, "latin3", Decoding::iconv, "ISO-8859-3"},
    {32, "latin4", Decoding::iconv, "ISO-8859-4"},
    {33, "cyrillic", Decoding::iconv, "ISO-8859-5"},
    {34, "arabic", Decoding::iconv, "ISO-8859-6"},
    {35, "greek", Decoding::iconv, "ISO-8859-7"},
    {36, "hebrew", Decoding::iconv, "ISO-8859-8"},
    {37, "latin5", Decoding::iconv, "ISO-8859-9"},
    {38, "latin6", Decoding::iconv, "ISO-8859-10"},
    {39, "thai", Decoding::iconv, "ISO-8859-11"},
    {40, "latin9", Decoding::iconv, "ISO-8859-15"},
    {41, "pcoem437", Decoding::iconv, "IBM437"},
    {42, "pcoem850", Decoding::iconv, "IBM850"},
    {43, "pcoem852", Decoding::iconv, "IBM852"},
    {44, "pcoem857", Decoding::iconv, "IBM857"},
    {45, "pcoem858", Decoding::iconv, "IBM858"},
    {46, "pcoem862", Decoding::iconv, "IBM862"},
    {47, "pcoem864", Decoding::iconv, "IBM864"},
    {48, "pcoem865", Decoding::iconv, "IBM865"},
    {49, "pcoem866", Decoding::iconv, "IBM866"},
    {50, "pcoem869", Decoding::iconv, "IBM869"},
    {51, "pcoem874", Decoding::iconv, "IBM874"},
    {52, "pcoem921", Decoding::iconv, "IBM921"},
    {53, "pcoem922", Decoding::iconv, "IBM922"},
    {54, "pcoem1129", Decoding::iconv, "IBM1129"},
    {55, "pcoem720", Decoding::single_byte, nullptr, &t::cp720},
    {56, "pcoem737", Decoding::iconv, "CP737"},
    {57, "pcoem775", Decoding::iconv, "IBM775"},
    {58, "pcoem860", Decoding::iconv, "IBM860"},
    {59, "pcoem863", Decoding::iconv, "IBM863"},
    {60, "wlatin2", Decoding::iconv, "WINDOWS-1250"},
    {61, "wcyrillic", Decoding::iconv, "WINDOWS-1251"},
    {62, "wlatin1", Decoding::iconv, "WINDOWS-1252"},
    {63, "wgreek", Decoding::iconv, "WINDOWS-1253"},
    {64, "wturkish", Decoding::iconv, "WINDOWS-1254"},
    {65, "whebrew", Decoding::iconv, "WINDOWS-1255"},
    {66, "warabic", Decoding::iconv, "WINDOWS-1256"},
    {67, "wbaltic", Decoding::iconv, "WINDOWS-1257"},
    {68, "wvietnamese", Decoding::iconv, "WINDOWS-1258"},
    {69, "macroman", Decoding::single_byte, nullptr, &t::mac_roman},
    {70, "macarabic", Decoding::single_byte, nullptr, &t::mac_arabic},
    {71, "machebrew", Decoding::single_byte, nullptr, &t::mac_hebrew},
    {72, "macgreek", Decoding::single_byte, nullptr, &t::mac_greek},
    {73, "macthai", Decoding::single_byte, nullptr, &t::mac_thai},
    {75, "macturkish", Decoding::single_byte, nullptr, &t::mac_turkish},
    {76, "macukraine", Decoding::single_byte, nullptr, &t::mac_cyrillic}, // Apple merged the two
    {78, "ebcdic037", Decoding::iconv, "IBM037", nullptr, nullptr, false},
    {87, "ebcdic424", Decoding::iconv, "IBM424", nullptr, nullptr, false},
    {88, "ebcdic500", Decoding::iconv, "IBM500", nullptr, nullptr, false},
    {89, "ebcdic838", Decoding::single_byte, nullptr, &t::ibm838, nullptr, false},
    {90, "ebcdic870", Decoding::iconv, "IBM870", nullptr, nullptr, false},
    {91, "ebcdic875", Decoding::iconv, "IBM875", nullptr, nullptr, false},
    {95, "ebcdic1025", Decoding::iconv, "IBM1025", nullptr, nullptr, false},
    {98, "ebcdic1112", Decoding::iconv, "IBM1112", nullptr, nullptr, false},
    {99, "ebcdic1122", Decoding::iconv, "IBM1122", nullptr, nullptr, false},
    {102, "open_ed-424", Decoding::iconv, "IBM424", nullptr, nullptr, false},
    {103, "open_ed-838", Decoding::single_byte, nullptr, &t::ibm838, nullptr, false},
    {104, "open_ed-870", Decoding::iconv, "IBM870", nullptr, nullptr, false},
    {105, "open_ed-875", Decoding::iconv, "IBM875", nullptr, nullptr, false},
    {108, "open_ed-1025", Decoding::iconv, "IBM1025", nullptr, nullptr, false},
    {109, "open_ed-1026", Decoding::iconv, "IBM1026", nullptr, nullptr, false},
    {110, "open_ed-1047", Decoding::iconv, "IBM1047", nullptr, nullptr, false},
    {111, "open_ed-1112", Decoding::iconv, "IBM1112", nullptr, nullptr, false},
    {112, "open_ed-1122", Decoding::iconv, "IBM1122", nullptr, nullptr, false},
    {117, "ibm-937", Decoding::iconv, "IBM937", nullptr, nullptr, false},
    {118, "ms-950", Decoding::iconv, "CP950"},
    {119, "euc-tw", Decoding::iconv, "EUC-TW"},
    {123, "big5", Decoding::iconv, "CP950"},
    {124, "ibm-935", Decoding::iconv, "IBM935", nullptr, nullptr, false},
    {125, "euc-cn", Decoding::iconv, "GBK"},
    {126, "ms-936", Decoding::iconv, "CP936"},
    {128, "ibm-1381", Decoding::double_byte, nullptr, nullptr, &t::ibm1381},
    {129, "ibm-939", Decoding::iconv, "IBM939", nullptr, nullptr, false},
    {130, "ibm-930", Decoding::iconv, "IBM930", nullptr, nullptr, false},
    {134, "euc-jp", Decoding::iconv, "EUC-JP"},
    {136, "ms-932", Decoding::iconv, "CP932"},
    {137, "ibm-942", Decoding::double_byte, nullptr, nullptr, &t::ibm942},
    {138, "shift-jis", Decoding::iconv, "CP932"},
    {139, "ibm-933", Decoding::iconv, "IBM933", nullptr, nullptr, false},
    {140, "euc-kr", Decoding::iconv, "EUC-KR"},
    {141, "ms-949", Decoding::iconv, "CP949"},
    {142, "ibm-949", Decoding::double_byte, nullptr, nullptr, &t::ibm949},
    {163, "maciceland", Decoding::single_byte, nullptr, &t::mac_iceland},
    {167, "iso-2022-jp", Decoding::iconv, "ISO-2022-JP", nullptr, nullptr, false},
    {168, "iso-2022-kr", Decoding::iconv, "ISO-2022-KR", nullptr, nullptr, false},
    {169, "iso-2022-cn", Decoding::iconv, "ISO-2022-CN", nullptr, nullptr, false},
    {172, "iso-2022-cn-ext", Decoding::iconv, "ISO-2022-CN-EXT", nullptr, nullptr, false},
    {173, "open_ed-037", Decoding::iconv, "IBM037", nullptr, nullptr, false},
    {183, "ebcdic1140", Decoding::iconv, "IBM1140", nullptr, nullptr, false},
    {184, "ebcdic1141", Decoding::iconv, "IBM1141", nullptr, nullptr, false},
    {185, "ebcdic1142", Decoding::iconv, "IBM1142", nullptr, nullptr, false},
    {186, "ebcdic1143", Decoding::iconv, "IBM1143", nullptr, nullptr, false},
    {187, "ebcdic1144", Decoding::iconv, "IBM1144", nullptr, nullptr, false},
    {188, "ebcdic1145", Decoding::iconv, "IBM1145", nullptr, nullptr, false},
    {189, "ebcdic1146", Decoding::iconv, "IBM1146", nullptr, nullptr, false},
    {190, "ebcdic1147", Decoding::iconv, "IBM1147", nullptr, nullptr, false},
    {191, "ebcdic1148", Decoding::iconv, "IBM1148", nullptr, nullptr, false},
    {192, "open_ed-1140", Decoding::iconv, "IBM1140", nullptr, nullptr, false},
    {193, "open_ed-1141", Decoding::iconv, "IBM1141", nullptr, nullptr, false},
    {194, "open_ed-1142", Decoding::iconv, "IBM1142", nullptr, nullptr, false},
    {195, "open_ed-1143", Decoding::iconv, "IBM1143", nullptr, nullptr, false},
    {196, "open_ed-1144", Decoding::iconv, "IBM1144", nullptr, nullptr, false},
    {197, "open_ed-1145", Decoding::iconv, "IBM1145", nullptr, nullptr, false},
    {198, "open_ed-1146", Decoding::iconv, "IBM1146", nullptr, nullptr, false},
    {199, "open_ed-1147", Decoding::iconv, "IBM1147", nullptr, nullptr, false},
    {200, "open_ed-1148", Decoding::iconv, "IBM1148", nullptr, nullptr, false},
    {204, "any", Decoding::undeclared},
    {205, "gb18030", Decoding::iconv, "GB18030"},
    {207, "ebcdic1097", Decoding::iconv, "IBM1097", nullptr, nullptr, false},
    {208, "open_ed-1097", Decoding::iconv, "IBM1097", nullptr, nullptr, false},
    {211, "ebcdic1149", Decoding::iconv, "IBM1149", nullptr, nullptr, false},
    {212, "open_ed-1149", Decoding::iconv, "IBM1149", nullptr, nullptr, false},
    {227, "latin8", Decoding::iconv, "ISO-8859-14"},
    {234, "open_ed-930", Decoding::iconv, "IBM930", nullptr, nullptr, false},
    {235, "open_ed-933", Decoding::iconv, "IBM933", nullptr, nullptr, false},
    {236, "open_ed-935", Decoding::iconv, "IBM935", nullptr, nullptr, false},
    {237, "open_ed-937", Decoding::iconv, "IBM937", nullptr, nullptr, false},
    {238, "open_ed-939", Decoding::iconv, "IBM939", nullptr, nullptr, false},
    {242, "latin7", Decoding::iconv, "ISO-8859-13"},
    {245, "maccroatian", Decoding::single_byte, nullptr, &t::mac_croatian},
    {246, "maccyrillic", Decoding::single_byte, nullptr, &t::mac_cyrillic},
    {247, "macromania", Decoding::single_byte, nullptr, &t::mac_romanian},
    {248, "shift-jisx0213", Decoding::iconv, "SHIFT_JISX0213"},
};

bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const SasEncoding> sas_encodings()
{
    return encodings;
}

const SasEncoding *sas_encoding_for_code(int code)
{
    const auto at = std::find_if(std::begin(encodings), std::end(encodings),
                                 [code](const SasEncoding &e) { return e.code == code; });
    return at == std::end(encodings) ? nullptr : at;
}

const SasEncoding *sas_encoding_named(std::string_view name)
{
    const auto at = std::find_if(std::begin(encodings), std::end(encodings),
                                 [name](const SasEncoding &e) { return same_name(e.name, name); });
    return at == std::end(encodings) ? nullptr : at;
}

const SasEncoding &undeclared_encoding()
{
    return encodings[0];
}
