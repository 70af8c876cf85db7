/*
 * Maps PDF glyph names and the simple built-in encodings to Unicode characters, and gives the
 * widths of the standard fonts. GlyphNames turns kGlyphNames, plus the single letters, into a hash
 * map that SingleName and PdfGlyphNameText search, falling back on the "uniXXXX" and "uXXXX" forms
 * and joining names split by "_". PdfEncoding builds each of its six code tables on the first
 * call, mostly through Build from a 128-entry high half, with fixes added on top. PdfStandardFont
 * sorts a BaseFont name into one of the standard faces, and PdfStandardWidth looks up a
 * character's width in that face, with a default for each face when the character is not listed.
 * Every table is a function-local static, made once on first use and shared by later calls.
 */
#include "pdfencodings.h"

#include "pdfstandardmetrics_p.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The name points at a string literal, which lives as long as the program, so GlyphNames can key
// its map on string_views of it without copying.
struct TGlyphName {
    const char* name;
    char32_t code;
};

// The glyph names of the encodings below and of the fonts that documents
// commonly carry (TeX's, the standard fonts'), with their characters as the
// Adobe glyph list gives them. Letters and digits are added by the code.
constexpr TGlyphName kGlyphNames[] = {
    {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
    {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"quoteright", 0x2019}, {"parenleft", 0x28},
    {"parenright", 0x29}, {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D},
    {"period", 0x2E}, {"slash", 0x2F}, {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33},
    {"four", 0x34}, {"five", 0x35}, {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39},
    {"colon", 0x3A}, {"semicolon", 0x3B}, {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E},
    {"question", 0x3F}, {"at", 0x40}, {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D},
    {"asciicircum", 0x5E}, {"underscore", 0x5F}, {"grave", 0x60}, {"quoteleft", 0x2018}, {"braceleft", 0x7B},
    {"bar", 0x7C}, {"braceright", 0x7D}, {"asciitilde", 0x7E},
    {"nbspace", 0xA0}, {"nonbreakingspace", 0xA0}, {"exclamdown", 0xA1}, {"cent", 0xA2}, {"sterling", 0xA3},
    {"currency", 0xA4}, {"yen", 0xA5}, {"brokenbar", 0xA6}, {"section", 0xA7}, {"dieresis", 0xA8},
    {"copyright", 0xA9}, {"ordfeminine", 0xAA}, {"guillemotleft", 0xAB}, {"guillemetleft", 0xAB},
    {"logicalnot", 0xAC}, {"sfthyphen", 0xAD}, {"registered", 0xAE}, {"macron", 0xAF}, {"degree", 0xB0},
    {"plusminus", 0xB1}, {"twosuperior", 0xB2}, {"threesuperior", 0xB3}, {"acute", 0xB4}, {"mu", 0xB5},
    {"paragraph", 0xB6}, {"periodcentered", 0xB7}, {"middot", 0xB7}, {"cedilla", 0xB8}, {"onesuperior", 0xB9},
    {"ordmasculine", 0xBA}, {"guillemotright", 0xBB}, {"guillemetright", 0xBB}, {"onequarter", 0xBC},
    {"onehalf", 0xBD}, {"threequarters", 0xBE}, {"questiondown", 0xBF},
    {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acircumflex", 0xC2}, {"Atilde", 0xC3}, {"Adieresis", 0xC4},
    {"Aring", 0xC5}, {"AE", 0xC6}, {"Ccedilla", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9},
    {"Ecircumflex", 0xCA}, {"Edieresis", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icircumflex", 0xCE},
    {"Idieresis", 0xCF}, {"Eth", 0xD0}, {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3},
    {"Ocircumflex", 0xD4}, {"Otilde", 0xD5}, {"Odieresis", 0xD6}, {"multiply", 0xD7}, {"Oslash", 0xD8},
    {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC}, {"Yacute", 0xDD},
    {"Thorn", 0xDE}, {"germandbls", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acircumflex", 0xE2},
    {"atilde", 0xE3}, {"adieresis", 0xE4}, {"aring", 0xE5}, {"ae", 0xE6}, {"ccedilla", 0xE7},
    {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecircumflex", 0xEA}, {"edieresis", 0xEB}, {"igrave", 0xEC},
    {"iacute", 0xED}, {"icircumflex", 0xEE}, {"idieresis", 0xEF}, {"eth", 0xF0}, {"ntilde", 0xF1},
    {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocircumflex", 0xF4}, {"otilde", 0xF5}, {"odieresis", 0xF6},
    {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucircumflex", 0xFB},
    {"udieresis", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"ydieresis", 0xFF},
    {"Amacron", 0x100}, {"amacron", 0x101}, {"Abreve", 0x102}, {"abreve", 0x103}, {"Aogonek", 0x104},
    {"aogonek", 0x105}, {"Cacute", 0x106}, {"cacute", 0x107}, {"Ccaron", 0x10C}, {"ccaron", 0x10D},
    {"Dcaron", 0x10E}, {"dcaron", 0x10F}, {"Dcroat", 0x110}, {"dcroat", 0x111}, {"Emacron", 0x112},
    {"emacron", 0x113}, {"Edotaccent", 0x116}, {"edotaccent", 0x117}, {"Eogonek", 0x118}, {"eogonek", 0x119},
    {"Ecaron", 0x11A}, {"ecaron", 0x11B}, {"Gbreve", 0x11E}, {"gbreve", 0x11F}, {"Imacron", 0x12A},
    {"imacron", 0x12B}, {"Iogonek", 0x12E}, {"iogonek", 0x12F}, {"Idotaccent", 0x130}, {"dotlessi", 0x131},
    {"Lacute", 0x139}, {"lacute", 0x13A}, {"Lcaron", 0x13D}, {"lcaron", 0x13E}, {"Lslash", 0x141},
    {"lslash", 0x142}, {"Nacute", 0x143}, {"nacute", 0x144}, {"Ncaron", 0x147}, {"ncaron", 0x148},
    {"Omacron", 0x14C}, {"omacron", 0x14D}, {"Ohungarumlaut", 0x150}, {"ohungarumlaut", 0x151},
    {"OE", 0x152}, {"oe", 0x153}, {"Racute", 0x154}, {"racute", 0x155}, {"Rcaron", 0x158}, {"rcaron", 0x159},
    {"Sacute", 0x15A}, {"sacute", 0x15B}, {"Scedilla", 0x15E}, {"scedilla", 0x15F}, {"Scaron", 0x160},
    {"scaron", 0x161}, {"Tcaron", 0x164}, {"tcaron", 0x165}, {"Umacron", 0x16A}, {"umacron", 0x16B},
    {"Uring", 0x16E}, {"uring", 0x16F}, {"Uhungarumlaut", 0x170}, {"uhungarumlaut", 0x171},
    {"Uogonek", 0x172}, {"uogonek", 0x173}, {"Ydieresis", 0x178}, {"Zacute", 0x179}, {"zacute", 0x17A},
    {"Zdotaccent", 0x17B}, {"zdotaccent", 0x17C}, {"Zcaron", 0x17D}, {"zcaron", 0x17E}, {"florin", 0x192},
    {"dotlessj", 0x237}, {"circumflex", 0x2C6}, {"caron", 0x2C7}, {"breve", 0x2D8}, {"dotaccent", 0x2D9},
    {"ring", 0x2DA}, {"ogonek", 0x2DB}, {"tilde", 0x2DC}, {"hungarumlaut", 0x2DD},
    {"Alpha", 0x391}, {"Beta", 0x392}, {"Gamma", 0x393}, {"Epsilon", 0x395}, {"Zeta", 0x396}, {"Eta", 0x397},
    {"Theta", 0x398}, {"Iota", 0x399}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Nu", 0x39D},
    {"Xi", 0x39E}, {"Omicron", 0x39F}, {"Pi", 0x3A0}, {"Rho", 0x3A1}, {"Sigma", 0x3A3}, {"Tau", 0x3A4},
    {"Upsilon", 0x3A5}, {"Phi", 0x3A6}, {"Chi", 0x3A7}, {"Psi", 0x3A8}, {"alpha", 0x3B1}, {"beta", 0x3B2},
    {"gamma", 0x3B3}, {"delta", 0x3B4}, {"epsilon", 0x3B5}, {"zeta", 0x3B6}, {"eta", 0x3B7}, {"theta", 0x3B8},
    {"iota", 0x3B9}, {"kappa", 0x3BA}, {"lambda", 0x3BB}, {"nu", 0x3BD}, {"xi", 0x3BE}, {"omicron", 0x3BF},
    {"pi", 0x3C0}, {"rho", 0x3C1}, {"sigma1", 0x3C2}, {"sigma", 0x3C3}, {"tau", 0x3C4}, {"upsilon", 0x3C5},
    {"phi", 0x3C6}, {"chi", 0x3C7}, {"psi", 0x3C8}, {"omega", 0x3C9}, {"theta1", 0x3D1}, {"Upsilon1", 0x3D2},
    {"phi1", 0x3D5}, {"omega1", 0x3D6},
    {"endash", 0x2013}, {"emdash", 0x2014}, {"quotesinglbase", 0x201A}, {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D}, {"quotedblbase", 0x201E}, {"dagger", 0x2020}, {"daggerdbl", 0x2021},
    {"bullet", 0x2022}, {"ellipsis", 0x2026}, {"perthousand", 0x2030}, {"minute", 0x2032}, {"second", 0x2033},
    {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"fraction", 0x2044}, {"Euro", 0x20AC},
    {"trademark", 0x2122}, {"Omega", 0x2126}, {"arrowleft", 0x2190}, {"arrowup", 0x2191},
    {"arrowright", 0x2192}, {"arrowdown", 0x2193}, {"arrowboth", 0x2194}, {"universal", 0x2200},
    {"partialdiff", 0x2202}, {"existential", 0x2203}, {"emptyset", 0x2205}, {"Delta", 0x2206},
    {"gradient", 0x2207}, {"element", 0x2208}, {"notelement", 0x2209}, {"suchthat", 0x220B},
    {"product", 0x220F}, {"summation", 0x2211}, {"minus", 0x2212}, {"asteriskmath", 0x2217},
    {"radical", 0x221A}, {"proportional", 0x221D}, {"infinity", 0x221E}, {"angle", 0x2220},
    {"logicaland", 0x2227}, {"logicalor", 0x2228}, {"intersection", 0x2229}, {"union", 0x222A},
    {"integral", 0x222B}, {"therefore", 0x2234}, {"similar", 0x223C}, {"congruent", 0x2245},
    {"approxequal", 0x2248}, {"notequal", 0x2260}, {"equivalence", 0x2261}, {"lessequal", 0x2264},
    {"greaterequal", 0x2265}, {"propersubset", 0x2282}, {"propersuperset", 0x2283}, {"reflexsubset", 0x2286},
    {"reflexsuperset", 0x2287}, {"circleplus", 0x2295}, {"circlemultiply", 0x2297}, {"perpendicular", 0x22A5},
    {"dotmath", 0x22C5}, {"lozenge", 0x25CA}, {"spade", 0x2660}, {"club", 0x2663}, {"heart", 0x2665},
    {"diamond", 0x2666}, {"ff", 0xFB00}, {"fi", 0xFB01}, {"fl", 0xFB02}, {"ffi", 0xFB03}, {"ffl", 0xFB04},
    {"radicalex", 0xF8E5}, {"apple", 0xF8FF},
    // The rest of the symbol font's names: the angle brackets round a man
    // page's addresses, arrows, letters of logic and sets.
    {"angleleft", 0x2329}, {"angleright", 0x232A}, {"aleph", 0x2135}, {"Ifraktur", 0x2111},
    {"Rfraktur", 0x211C}, {"weierstrass", 0x2118}, {"carriagereturn", 0x21B5}, {"arrowdblleft", 0x21D0},
    {"arrowdblup", 0x21D1}, {"arrowdblright", 0x21D2}, {"arrowdbldown", 0x21D3}, {"arrowdblboth", 0x21D4},
    {"notsubset", 0x2284}, {"integraltp", 0x2320}, {"integralbt", 0x2321},
    // The symbol font's pieces of tall brackets and its sans and serif signs.
    {"copyrightserif", 0xF6D9}, {"registerserif", 0xF6DA}, {"trademarkserif", 0xF6DB}, {"arrowvertex", 0xF8E6},
    {"arrowhorizex", 0xF8E7}, {"registersans", 0xF8E8}, {"copyrightsans", 0xF8E9}, {"trademarksans", 0xF8EA},
    {"parenlefttp", 0xF8EB}, {"parenleftex", 0xF8EC}, {"parenleftbt", 0xF8ED}, {"bracketlefttp", 0xF8EE},
    {"bracketleftex", 0xF8EF}, {"bracketleftbt", 0xF8F0}, {"bracelefttp", 0xF8F1}, {"braceleftmid", 0xF8F2},
    {"braceleftbt", 0xF8F3}, {"braceex", 0xF8F4}, {"integralex", 0xF8F5}, {"parenrighttp", 0xF8F6},
    {"parenrightex", 0xF8F7}, {"parenrightbt", 0xF8F8}, {"bracketrighttp", 0xF8F9}, {"bracketrightex", 0xF8FA},
    {"bracketrightbt", 0xF8FB}, {"bracerighttp", 0xF8FC}, {"bracerightmid", 0xF8FD}, {"bracerightbt", 0xF8FE},
    // The rest of Latin Extended-A, which the standard text fonts carry.
    {"Ccircumflex", 0x108}, {"ccircumflex", 0x109}, {"Cdotaccent", 0x10A}, {"cdotaccent", 0x10B},
    {"Ebreve", 0x114}, {"ebreve", 0x115}, {"Gcircumflex", 0x11C}, {"gcircumflex", 0x11D}, {"Gdotaccent", 0x120},
    {"gdotaccent", 0x121}, {"Gcommaaccent", 0x122}, {"gcommaaccent", 0x123}, {"Hcircumflex", 0x124},
    {"hcircumflex", 0x125}, {"Hbar", 0x126}, {"hbar", 0x127}, {"Itilde", 0x128}, {"itilde", 0x129},
    {"Ibreve", 0x12C}, {"ibreve", 0x12D}, {"IJ", 0x132}, {"ij", 0x133}, {"Jcircumflex", 0x134},
    {"jcircumflex", 0x135}, {"Kcommaaccent", 0x136}, {"kcommaaccent", 0x137}, {"kgreenlandic", 0x138},
    {"Lcommaaccent", 0x13B}, {"lcommaaccent", 0x13C}, {"Ldot", 0x13F}, {"ldot", 0x140}, {"Ncommaaccent", 0x145},
    {"ncommaaccent", 0x146}, {"napostrophe", 0x149}, {"Eng", 0x14A}, {"eng", 0x14B}, {"Obreve", 0x14E},
    {"obreve", 0x14F}, {"Rcommaaccent", 0x156}, {"rcommaaccent", 0x157}, {"Scircumflex", 0x15C},
    {"scircumflex", 0x15D}, {"Tcommaaccent", 0x162}, {"tcommaaccent", 0x163}, {"Tbar", 0x166}, {"tbar", 0x167},
    {"Utilde", 0x168}, {"utilde", 0x169}, {"Ubreve", 0x16C}, {"ubreve", 0x16D}, {"Wcircumflex", 0x174},
    {"wcircumflex", 0x175}, {"Ycircumflex", 0x176}, {"ycircumflex", 0x177}, {"longs", 0x17F},
};

// The map is built once, on the first call. emplace never replaces an entry, so if a name were
// listed twice the first code would stand.
const std::unordered_map<std::string_view, char32_t>& GlyphNames()
{
    // A function-local static is initialised once, and C++ makes that first initialisation
    // thread-safe.
    static const std::unordered_map<std::string_view, char32_t> names = [] {
        std::unordered_map<std::string_view, char32_t> m;
        for (const TGlyphName& g : kGlyphNames)
            m.emplace(g.name, g.code);
        // Each single-letter name maps to its own ASCII code, for example "a" to 0x61, so the
        // table need not list them.
        static const char* const kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "a", "b", "c", "d", "e", "f", "g",
            "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
        for (const char* l : kLetters)
            m.emplace(l, static_cast<char32_t>(l[0]));
        return m;
    }();
    return names;
}

// Hex digits as one number; false when there are none or one is no digit.
bool HexNumber(std::string_view digits, char32_t& value)
{
    // Empty input fails, so "u" or "uni" with no digits after it is never read as zero.
    if (digits.empty())
        return false;
    // value is reset here, so whatever the caller left in it does not count.
    value = 0;
    for (char c : digits) {
        const int v = HexDigitValue(c);
        if (v < 0)
            return false;
        // Digits accumulate from the left, so "00E9" gives 0xE9. The callers pass at most six
        // digits, which keeps value below 2^24 with no overflow.
        value = value * 16 + static_cast<char32_t>(v);
    }
    return true;
}

// Rejects zero, anything past the Unicode range and the surrogate range, so "uD800" or "u110000"
// yields no character.
bool Usable(char32_t c) { return c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The characters of one glyph name without "_" joins.
std::u32string SingleName(std::string_view name)
{
    // Drops a suffix after the first dot, so "a.sc" is read as "a". The dot > 0 test keeps a name
    // that starts with a dot, such as ".notdef", whole, and it then fails the lookup below.
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    const auto& names = GlyphNames();
    // Listed names are tried first, so the "uni" and "u" forms are only reached for names the
    // table does not have.
    if (const auto it = names.find(name); it != names.end())
        return std::u32string(1, it->second);
    // "uni" and groups of four hex digits, each a character.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        std::u32string text;
        for (std::size_t at = 3; at < name.size(); at += 4) {
            char32_t c;
            // One bad group or one unusable code empties the whole result, rather than keeping the
            // groups read so far.
            if (!HexNumber(name.substr(at, 4), c) || !Usable(c))
                return {};
            text += c;
        }
        return text;
    }
    // "u" and four to six hex digits.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        char32_t c;
        if (HexNumber(name.substr(1), c) && Usable(c))
            return std::u32string(1, c);
    }
    // An empty string means the name is unknown, and callers test for that.
    return {};
}

// The high half of the encodings (0x80 to 0xFF), with the few places of the
// low half where they leave ASCII.
constexpr char32_t kStandardHigh[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 90
    0, 0xA1, 0xA2, 0xA3, 0x2044, 0xA5, 0x192, 0xA7, 0xA4, 0x27, 0x201C, 0xAB, 0x2039, 0x203A, 0xFB01, 0xFB02, // A0
    0, 0x2013, 0x2020, 0x2021, 0xB7, 0, 0xB6, 0x2022, 0x201A, 0x201E, 0x201D, 0xBB, 0x2026, 0x2030, 0, 0xBF, // B0
    0, 0x60, 0xB4, 0x2C6, 0x2DC, 0xAF, 0x2D8, 0x2D9, 0xA8, 0, 0x2DA, 0xB8, 0, 0x2DD, 0x2DB, 0x2C7, // C0
    0x2014, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // D0
    0, 0xC6, 0, 0xAA, 0, 0, 0, 0, 0x141, 0xD8, 0x152, 0xBA, 0, 0, 0, 0, // E0
    0, 0xE6, 0, 0, 0, 0x131, 0, 0, 0x142, 0xF8, 0x153, 0xDF, 0, 0, 0, 0, // F0
};

// Laid out like kStandardHigh: entry i is the character of code 0x80 + i, and a zero entry leaves
// that code with no character.
constexpr char32_t kWinAnsiHigh[128] = {
    0x20AC, 0x2022, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x2C6, 0x2030, 0x160, 0x2039, 0x152, 0x2022, 0x17D, 0x2022,
    0x2022, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x2022, 0x17E, 0x178,
    0x20, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0x2D, 0xAE, 0xAF, // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, // E0
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, // F0
};

// The same layout, from code 0x80 up.
constexpr char32_t kMacRomanHigh[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, // 80
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, // 90
    0x2020, 0xB0, 0xA2, 0xA3, 0xA7, 0x2022, 0xB6, 0xDF, 0xAE, 0xA9, 0x2122, 0xB4, 0xA8, 0x2260, 0xC6, 0xD8, // A0
    0x221E, 0xB1, 0x2264, 0x2265, 0xA5, 0xB5, 0x2202, 0x2211, 0x220F, 0x3C0, 0x222B, 0xAA, 0xBA, 0x2126, 0xE6, 0xF8, // B0
    0xBF, 0xA1, 0xAC, 0x221A, 0x192, 0x2248, 0x2206, 0xAB, 0xBB, 0x2026, 0x20, 0xC0, 0xC3, 0xD5, 0x152, 0x153, // C0
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xF7, 0x25CA, 0xFF, 0x178, 0x2044, 0xA4, 0x2039, 0x203A, 0xFB01, 0xFB02, // D0
    0x2021, 0xB7, 0x201A, 0x201E, 0x2030, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, // E0
    0xF8FF, 0xD2, 0xDA, 0xDB, 0xD9, 0x131, 0x2C6, 0x2DC, 0xAF, 0x2D8, 0x2D9, 0x2DA, 0xB8, 0x2DD, 0x2DB, 0x2C7, // F0
};

// The same layout. PdfEncoding then sets the control codes and low codes where this encoding
// differs from ASCII.
constexpr char32_t kPdfDocHigh[128] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x192, 0x2044, // 80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x141, 0x152, 0x160, // 90
    0x178, 0x17D, 0x131, 0x142, 0x153, 0x161, 0x17E, 0,
    0x20AC, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0, 0xAE, 0xAF, // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, // E0
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, // F0
};

// Builds a full table: printable ASCII 0x20 to 0x7E maps to itself, and the high half is copied
// in. The control codes and 0x7F stay 0 unless a caller sets them. For example,
// Build(kWinAnsiHigh, true)[0x41] is 0x41.
TPdfEncoding Build(const char32_t (&high)[128], bool asciiQuotes)
{
    // The braces zero-initialise every slot, so any code that is not set below reads as 0, meaning
    // no character.
    TPdfEncoding e {};
    for (char32_t c = 0x20; c < 0x7F; ++c)
        e[c] = c;
    // Without ASCII quotes, 0x27 and 0x60 take the characters the glyph list gives "quoteright"
    // and "quoteleft". Only the standard encoding asks for this.
    if (!asciiQuotes) {
        e[0x27] = 0x2019;
        e[0x60] = 0x2018;
    }
    // high[i] lands at code 128 + i, so high[0x21] becomes the entry for code 0xA1.
    for (int i = 0; i < 128; ++i)
        e[128 + i] = high[i];
    return e;
}

} // namespace

// Each table is built once, on the first call, whatever name that call asks for. Each is returned
// by reference and stays alive until the program ends.
const TPdfEncoding& PdfEncoding(TPdfEncodingName name)
{
    static const TPdfEncoding standard = Build(kStandardHigh, false);
    static const TPdfEncoding winAnsi = [] {
        TPdfEncoding e = Build(kWinAnsiHigh, true);
        // Code 0x7F, which Build leaves at 0, is given a character only in this encoding.
        e[0x7F] = 0x2022;
        return e;
    }();
    static const TPdfEncoding macRoman = Build(kMacRomanHigh, true);
    static const TPdfEncoding pdfDoc = [] {
        TPdfEncoding e = Build(kPdfDocHigh, true);
        // Codes 0x18 to 0x1F take the eight characters of low, in order. This must follow Build,
        // which leaves the control codes 0.
        const char32_t low[8] = {0x2D8, 0x2C7, 0x2C6, 0x2D9, 0x2DD, 0x2DB, 0x2DA, 0x2DC};
        for (int i = 0; i < 8; ++i)
            e[0x18 + i] = low[i];
        // Tab, line feed and carriage return map to themselves here, because Build leaves every
        // control code at 0.
        e[0x09] = 0x09;
        e[0x0A] = 0x0A;
        e[0x0D] = 0x0D;
        return e;
    }();
    static const TPdfEncoding symbol = [] {
        // The font's own codes, each the character of its glyph's name;
        // but its Delta, Omega and mu are Greek letters, which the glyph
        // list gives as the increment, ohm and micro signs.
        TPdfEncoding e {};
        // Glyphs with code 0 have no place in the encoding and are skipped. If two glyphs share a
        // code, the later one wins.
        for (const PdfStandardMetrics::TCodedGlyph& g : PdfStandardMetrics::kSymbol)
            if (g.Code)
                e[g.Code] = g.Char;
        // These are set after the loop, so they replace whatever kSymbol gave these three codes.
        e['D'] = 0x394;
        e['W'] = 0x3A9;
        e['m'] = 0x3BC;
        return e;
    }();
    static const TPdfEncoding dingbats = [] {
        TPdfEncoding e {};
        // Every dingbat is written, with no test on its code. A later glyph with the same code
        // overwrites an earlier one.
        for (const PdfStandardMetrics::TDingbat& g : PdfStandardMetrics::kDingbats)
            e[g.Code] = g.Char;
        return e;
    }();
    // Each enumerator has its case. The return after the switch only serves a value outside the
    // enum, which falls back to the standard table.
    switch (name) {
    case TPdfEncodingName::Standard: return standard;
    case TPdfEncodingName::WinAnsi: return winAnsi;
    case TPdfEncodingName::MacRoman: return macRoman;
    case TPdfEncodingName::PdfDoc: return pdfDoc;
    case TPdfEncodingName::Symbol: return symbol;
    case TPdfEncodingName::ZapfDingbats: return dingbats;
    }
    return standard;
}

// Turns a glyph name into its characters, or into an empty string when any part is unknown.
std::u32string PdfGlyphNameText(std::string_view name)
{
    // A name with no "_", or whose first "_" is at the start (such as "_a"), is looked up whole as
    // a single name.
    if (name.find('_') == std::string_view::npos || name.find('_') == 0)
        return SingleName(name);
    // The suffix is cut from the whole name before splitting, so "T_h.alt" gives the parts "T" and
    // "h".
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    std::u32string text;
    // The <= runs one more pass for the part after the last "_". from = to + 1 then passes the end
    // and stops the loop. For example, "f_f_i" gives "f", "f" and "i", which is three characters.
    for (std::size_t from = 0; from <= name.size();) {
        std::size_t to = name.find('_', from);
        if (to == std::string_view::npos)
            to = name.size();
        const std::u32string part = SingleName(name.substr(from, to - from));
        // An empty part, as in "a__b" or a trailing "_", also fails, because SingleName finds
        // nothing for "". The whole name then yields nothing.
        if (part.empty())
            return {};
        text += part;
        from = to + 1;
    }
    return text;
}

// Only the first character counts, so "f_i" gives 'f'. An unknown name gives 0.
char32_t PdfGlyphNameToUnicode(std::string_view name)
{
    const std::u32string text = PdfGlyphNameText(name);
    return text.empty() ? 0 : text[0];
}

// Looks up the dingbat font's own glyph names, which are not in the general glyph table. An
// unknown name gives 0. emplace keeps the first of any duplicate names.
char32_t PdfDingbatGlyphToUnicode(std::string_view name)
{
    static const std::unordered_map<std::string_view, char32_t> names = [] {
        std::unordered_map<std::string_view, char32_t> m;
        for (const PdfStandardMetrics::TDingbat& g : PdfStandardMetrics::kDingbats)
            m.emplace(g.Name, g.Char);
        return m;
    }();
    const auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

namespace {

// substr clamps to the text's length, so a text shorter than the prefix never matches.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The widths of a font whose glyphs are listed by code, by character: the
// character of each glyph's name and the one its code has in the font's
// own encoding, sorted.
using TWidthsByChar = std::vector<std::pair<char32_t, short>>;

// Sorting orders pairs by character, then by width. unique then keeps the first pair of each run
// of one character, which is the smallest width: {(0x41, 600), (0x41, 500)} leaves (0x41, 500).
TWidthsByChar Sorted(TWidthsByChar widths)
{
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end(),
                     [](const auto& a, const auto& b) { return a.first == b.first; }),
        widths.end());
    return widths;
}

// Pairing c with the smallest short makes lower_bound land on the first pair for c, if there is
// one. Otherwise, or when c is missing, the given default is returned.
int Find(const TWidthsByChar& widths, char32_t c, int otherwise)
{
    const auto it = std::lower_bound(widths.begin(), widths.end(), std::make_pair(c, short(-32768)));
    return it != widths.end() && it->first == c ? it->second : otherwise;
}

} // namespace

TPdfStandardFont PdfStandardFont(std::string_view baseFont)
{
    // "ABCDEF+Helvetica-Bold": a subset keeps the name after its tag.
    if (baseFont.size() > 7 && baseFont[6] == '+')
        baseFont.remove_prefix(7);
    // The style words are found anywhere in the name, so "Times-BoldItalic" yields
    // TimesBoldItalic. Oblique counts as italic.
    const bool bold = Contains(baseFont, "Bold");
    const bool italic = Contains(baseFont, "Italic") || Contains(baseFont, "Oblique");
    // Arial is read as Helvetica. Italic is ignored for both, so "Helvetica-Oblique" yields plain
    // Helvetica.
    if (StartsWith(baseFont, "Helvetica") || StartsWith(baseFont, "Arial"))
        return bold ? TPdfStandardFont::HelveticaBold : TPdfStandardFont::Helvetica;
    if (StartsWith(baseFont, "Times"))
        return bold ? (italic ? TPdfStandardFont::TimesBoldItalic : TPdfStandardFont::TimesBold)
                    : (italic ? TPdfStandardFont::TimesItalic : TPdfStandardFont::TimesRoman);
    // Every Courier name yields the one Courier value, whatever its weight or slant, since its
    // width never changes.
    if (StartsWith(baseFont, "Courier"))
        return TPdfStandardFont::Courier;
    if (StartsWith(baseFont, "Symbol"))
        return TPdfStandardFont::Symbol;
    if (StartsWith(baseFont, "ZapfDingbats") || StartsWith(baseFont, "Dingbats"))
        return TPdfStandardFont::ZapfDingbats;
    // Any other family yields None, for which PdfStandardWidth gives 500.
    return TPdfStandardFont::None;
}

int PdfStandardWidth(TPdfStandardFont font, char32_t c)
{
    namespace M = PdfStandardMetrics;
    // kLatinChars must stay sorted for the binary search. Each width array runs parallel to it, so
    // a character's index in kLatinChars is also its index in the widths.
    const auto latin = [c](const short (&widths)[std::size(M::kLatinChars)], int otherwise) {
        const auto* end = std::end(M::kLatinChars);
        const auto* it = std::lower_bound(std::begin(M::kLatinChars), end, c);
        return it != end && *it == c ? widths[it - std::begin(M::kLatinChars)] : otherwise;
    };
    switch (font) {
    // A fixed pitch: every character is 600 wide, listed or not.
    case TPdfStandardFont::Courier: return 600;
    // The second argument is the width a character gets when kLatinChars does not list it.
    case TPdfStandardFont::Helvetica: return latin(M::kHelvetica, 556);
    case TPdfStandardFont::HelveticaBold: return latin(M::kHelveticaBold, 556);
    case TPdfStandardFont::TimesRoman: return latin(M::kTimesRoman, 500);
    case TPdfStandardFont::TimesBold: return latin(M::kTimesBold, 500);
    case TPdfStandardFont::TimesItalic: return latin(M::kTimesItalic, 500);
    case TPdfStandardFont::TimesBoldItalic: return latin(M::kTimesBoldItalic, 500);
    case TPdfStandardFont::Symbol: {
        // Each glyph's width is recorded under the character of its name, and also under the
        // character its code has in the font's own encoding. Those differ for the three letters
        // that PdfEncoding overrides, so both characters find the width.
        static const TWidthsByChar widths = [] {
            const TPdfEncoding& own = PdfEncoding(TPdfEncodingName::Symbol);
            TWidthsByChar w;
            for (const M::TCodedGlyph& g : M::kSymbol) {
                w.emplace_back(g.Char, g.Width);
                // Code 0, or a code whose own-encoding entry is 0, adds no second key.
                if (g.Code && own[g.Code])
                    w.emplace_back(own[g.Code], g.Width);
            }
            return Sorted(std::move(w));
        }();
        return Find(widths, c, 500);
    }
    case TPdfStandardFont::ZapfDingbats: {
        // Keyed by each dingbat's character alone, sorted for Find, with duplicate characters
        // dropped as Sorted does.
        static const TWidthsByChar widths = [] {
            TWidthsByChar w;
            for (const M::TDingbat& g : M::kDingbats)
                w.emplace_back(g.Char, g.Width);
            return Sorted(std::move(w));
        }();
        return Find(widths, c, 500);
    }
    // None, and any value outside the enum, fall to the width below.
    case TPdfStandardFont::None: break;
    }
    return 500;
}
