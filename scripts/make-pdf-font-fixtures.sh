#!/usr/bin/env bash
# Makes the PDF text fixtures of the standard fonts in
# tests/app/fixtures/convert:
#
#   standard_fonts.pdf  ghostscript's ps2pdf from a PostScript page that sets
#                       words in each of the fourteen standard fonts, which
#                       it writes without widths or font programs; the gap
#                       after each word alternates between a little under and
#                       a little over the gap readers take for a space
#
#   scripts/make-pdf-font-fixtures.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/app/fixtures/convert"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Words in each font, the gaps after them in parts of the size: 0.06, 0.14,
# 0.08, 0.12, 0.04, so that each line reads "w1w2 w3w4 w5w6". The baseline
# moves a hair up or down after each word, which makes ghostscript place the
# next word from the start of the line: where a word ends is then the
# reader's own sum of its glyph widths. Codes above 127 are the fonts' own
# (standard) encoding: fi, quotes, the em dash, AE, Oslash and OE; the
# Symbol and ZapfDingbats fonts' codes are their Greek letters, signs and
# dingbats.
python3 - "$tmp/fonts.ps" <<'PY'
import sys
latin = ["Typography", "WAVE", "\\256nal", "\\252quoted\\272", "dash\\320dash", "\\341\\351\\352"]
words = {
    "Symbol": ["abgd", "\\245\\261", "\\341x\\361", "\\345\\362", "WDPS", "lmnopq"],
    "ZapfDingbats": ["3456", "\\254\\255", "!\"#$", "nopq", "\\341\\342", "stuv"],
}
fonts = ["Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica", "Helvetica-Bold",
         "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique",
         "Courier-BoldOblique", "Symbol", "ZapfDingbats"]
gaps = [0.06, 0.14, 0.08, 0.12, 0.04, 0]
with open(sys.argv[1], "w") as f:
    f.write("%!PS\n")
    y = 740
    for font in fonts:
        f.write(f"/{font} findfont 12 scalefont setfont 72 {y} moveto\n")
        for i, (word, gap) in enumerate(zip(words.get(font, latin), gaps)):
            f.write(f"({word}) show {gap * 12:.2f} {0.05 if i % 2 == 0 else -0.05} rmoveto\n")
        y -= 20
    f.write("showpage\n")
PY
ps2pdf "$tmp/fonts.ps" "$out/standard_fonts.pdf"
