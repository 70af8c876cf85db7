#!/usr/bin/env python3
"""Writes app/tools/pdfstandardmetrics_p.h: the glyph widths of the standard
fonts that a PDF may name without giving widths (Times, Helvetica, Courier,
Symbol, ZapfDingbats), which the PDF text reader needs to tell a word gap
from a narrow move.

    scripts/make-pdf-font-metrics.py [OUT]

The widths are the fonts' published metrics. groff keeps Adobe's metrics of
Times, Helvetica and Symbol (its oldfont/devps files, made from Adobe's AFM
files); the URW base 35 fonts, ghostscript's metric-compatible versions of
the same fonts, give the letters of Latin Extended-A that those metrics
predate and the ZapfDingbats widths and codes. Where both have a glyph they
agree (the one exception, Helvetica's fraction, is taken from Adobe). The
glyph names of ZapfDingbats become characters by the Adobe glyph list for it
(the aglfn package). Courier is 600 wide throughout and needs no table;
Helvetica's obliques have the widths of the upright fonts.

Needs groff, fonts-urw-base35 and aglfn (apt-get install groff fonts-urw-base35 aglfn).
"""
import glob
import os
import sys

URW = "/usr/share/fonts/type1/urw-base35"
AGL = "/usr/share/aglfn"
here = os.path.dirname(os.path.abspath(__file__))
out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "tools", "pdfstandardmetrics_p.h")

oldfont = sorted(glob.glob("/usr/share/groff/*/oldfont/devps"))
if not oldfont or not os.path.isdir(URW) or not os.path.isdir(AGL):
    sys.exit("make-pdf-font-metrics: needs groff, fonts-urw-base35 and aglfn")
oldfont = oldfont[-1]


def read_afm(path):
    """name -> (code, width) of an AFM file."""
    glyphs = {}
    for line in open(path, encoding="latin-1"):
        if line.startswith("C "):
            fields = dict(p.strip().split(None, 1) for p in line.split(";") if p.strip())
            glyphs[fields["N"]] = (int(fields["C"]), round(float(fields["WX"])))
    glyphs.pop(".notdef", None)
    return glyphs


def read_groff(path):
    """name -> (code, width) of a groff font description (its charset)."""
    glyphs, in_charset = {}, False
    for line in open(path, encoding="latin-1"):
        if line.startswith("charset"):
            in_charset = True
            continue
        fields = line.split()
        if in_charset and len(fields) >= 5 and fields[1] != '"':
            glyphs[fields[4]] = (int(fields[3]), int(fields[1].split(",")[0]))
    return glyphs


def glyph_list(path):
    chars = {}
    for line in open(path, encoding="latin-1"):
        if line.startswith("#") or ";" not in line:
            continue
        name, codes = line.strip().split(";")
        chars.setdefault(name, int(codes.split()[0], 16))
    return chars


agl = glyph_list(os.path.join(AGL, "glyphlist.txt"))
dingbat_chars = glyph_list(os.path.join(AGL, "zapfdingbats.txt"))


def merged(adobe, urw, extra):
    """Adobe's glyphs, then those of URW's that extra(name) admits."""
    glyphs = dict(adobe)
    for name, (code, width) in urw.items():
        if name not in glyphs and extra(name):
            glyphs[name] = (code, width)
    return glyphs


def latin_extended(name):
    c = agl.get(name)
    return c is not None and 0x100 <= c <= 0x17F


latin_fonts = [
    ("kHelvetica", "HR", "NimbusSans-Regular"),
    ("kHelveticaBold", "HB", "NimbusSans-Bold"),
    ("kTimesRoman", "TR", "NimbusRoman-Regular"),
    ("kTimesBold", "TB", "NimbusRoman-Bold"),
    ("kTimesItalic", "TI", "NimbusRoman-Italic"),
    ("kTimesBoldItalic", "TBI", "NimbusRoman-BoldItalic"),
]
latin = {}
for var, groff_name, urw_name in latin_fonts:
    latin[var] = merged(read_groff(os.path.join(oldfont, groff_name)), read_afm(os.path.join(URW, urw_name + ".afm")),
        latin_extended)
# One list of characters for all six, the glyphs every one of them has.
common = set.intersection(*(set(g) for g in latin.values()))
missing = sorted(n for n in common if n not in agl)
if missing:
    sys.exit(f"make-pdf-font-metrics: glyphs the glyph list does not name: {missing}")
names = sorted(common, key=lambda n: agl[n])
if len({agl[n] for n in names}) != len(names):
    sys.exit("make-pdf-font-metrics: two glyphs of one character")

symbol = merged(read_afm(os.path.join(oldfont, "symbol.afm")), read_afm(os.path.join(URW, "StandardSymbolsPS.afm")),
    lambda name: True)
urw_symbol = read_afm(os.path.join(URW, "StandardSymbolsPS.afm"))
# The older metrics leave a few glyphs without a code that the fonts now encode.
symbol = {n: (urw_symbol.get(n, (c, w))[0] if c < 0 else c, w) for n, (c, w) in symbol.items()}
dingbats = read_afm(os.path.join(URW, "D050000L.afm"))


def rows(items, per_line, indent="    "):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


out = []
out.append("""// The glyph widths of the standard fonts that a PDF document may name
// without giving widths, in thousandths of the font size, as the fonts'
// published metrics give them. Written by scripts/make-pdf-font-metrics.py
// from the metrics files; not edited by hand. Courier's glyphs are all 600
// wide, and Helvetica's oblique fonts have the upright fonts' widths.
#pragma once

namespace PdfStandardMetrics {

// The characters of the Latin glyphs of Helvetica and Times, in order; each
// font's widths below are in this order.
constexpr char32_t kLatinChars[] = {""")
out.append(rows([f"0x{agl[n]:04X}," for n in names], 12))
out.append("};")
out.append("")
for var, _, _ in latin_fonts:
    out.append(f"constexpr short {var}[] = {{")
    out.append(rows([f"{latin[var][n][1]}," for n in names], 16))
    out.append("};")
out.append("")
out.append("""struct TCodedGlyph {
    unsigned char Code; // in the font's own encoding; 0 for none
    char32_t Char;      // of its glyph name
    short Width;
};

// The symbol font: Greek letters and mathematical signs.
constexpr TCodedGlyph kSymbol[] = {""")
sym = sorted(symbol.items(), key=lambda kv: (kv[1][0] < 0, kv[1][0], kv[0]))
for n, _ in sym:
    if n not in agl:
        sys.exit(f"make-pdf-font-metrics: symbol {n} has no character")
out.append(rows([f'{{0x{max(c, 0):02X}, 0x{agl[n]:04X}, {w}}},' for n, (c, w) in sym], 5))
out.append("};")
out.append("""
struct TDingbat {
    unsigned char Code; // in the font's own encoding
    const char* Name;
    char32_t Char;
    short Width;
};

// The dingbats font: its codes, glyph names, characters and widths.
constexpr TDingbat kDingbats[] = {""")
ding = sorted(dingbats.items(), key=lambda kv: kv[1][0])
for n, (c, w) in ding:
    if c < 0 or (n != "space" and n not in dingbat_chars):
        sys.exit(f"make-pdf-font-metrics: dingbat {n} has no code or character")
out.append(rows([f'{{0x{c:02X}, "{n}", 0x{dingbat_chars.get(n, 0x20):04X}, {w}}},' for n, (c, w) in ding], 3))
out.append("};")
out.append("")
out.append("} // namespace PdfStandardMetrics")
with open(out_path, "w") as f:
    f.write("\n".join(out) + "\n")

# Where Adobe's and URW's metrics disagree, for the record.
for var, groff_name, urw_name in latin_fonts:
    adobe, urw = read_groff(os.path.join(oldfont, groff_name)), read_afm(os.path.join(URW, urw_name + ".afm"))
    for n in sorted(set(adobe) & set(urw)):
        if adobe[n][1] != urw[n][1]:
            print(f"{var}: {n} is {adobe[n][1]} in Adobe's metrics, {urw[n][1]} in URW's; {adobe[n][1]} kept", file=sys.stderr)
print(f"{len(names)} Latin glyphs, {len(symbol)} symbols, {len(dingbats)} dingbats", file=sys.stderr)
