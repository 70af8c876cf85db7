// The character sets PDF fonts and strings are written in: the simple-font
// encodings (standard, WinAnsi, MacRoman, and the Symbol and ZapfDingbats
// fonts' own), PDFDoc, the glyph names of the Adobe glyph list that they
// use, and the widths of the standard fonts that documents may use without
// giving widths.
#pragma once

#include <array>
#include <string>
#include <string_view>

// A code of a simple font as a Unicode character; 0 where the encoding has
// no character.
using TPdfEncoding = std::array<char32_t, 256>;

enum class TPdfEncodingName { Standard, WinAnsi, MacRoman, PdfDoc, Symbol, ZapfDingbats };
const TPdfEncoding& PdfEncoding(TPdfEncodingName name);

// The character of a glyph name: a name of the glyph list (eacute, fi,
// quoteright), "uniXXXX", "uXXXX" to "uXXXXXX"; a suffix after a dot
// (a.sc, one.oldstyle) is left out. 0 for a name it does not know. A
// ligature of several names joined by "_" (f_f_i) gives its first letter
// here; PdfGlyphNameText gives all of them.
char32_t PdfGlyphNameToUnicode(std::string_view name);
// The characters of a glyph name, several for "f_f_i" or "uni00660069";
// empty for a name it does not know.
std::u32string PdfGlyphNameText(std::string_view name);
// The character of a glyph name of the ZapfDingbats font ("a1" to "a206"),
// which means nothing in other fonts; 0 for a name it does not have.
char32_t PdfDingbatGlyphToUnicode(std::string_view name);

// The standard fonts whose widths are known without the font's /Widths.
// Helvetica's oblique fonts have the widths of the upright ones, and every
// Courier glyph is as wide as any other.
enum class TPdfStandardFont {
    None, Courier, Helvetica, HelveticaBold, TimesRoman, TimesBold, TimesItalic, TimesBoldItalic, Symbol, ZapfDingbats,
};
// The standard font of a base font name: the standard names ("Times-Bold",
// "Helvetica-BoldOblique"), a subset's ("ABCDEF+Courier") and the names of
// their twins on other systems ("Arial,Bold", "TimesNewRomanPS-ItalicMT").
TPdfStandardFont PdfStandardFont(std::string_view baseFont);
// The width of the glyph of character c in a standard font, in thousandths
// of the font size. A character the font has no glyph for, and any in no
// standard font, gets the font's usual width.
int PdfStandardWidth(TPdfStandardFont font, char32_t c);
