#!/usr/bin/env bash
# Makes the PDF text fixtures of the standard fonts and of letter and word
# spacing in tests/app/fixtures/convert:
#
#   standard_fonts.pdf  ghostscript's ps2pdf from a PostScript page that sets
#                       words in each of the fourteen standard fonts, which
#                       it writes without widths or font programs; the gap
#                       after each word alternates between a little under and
#                       a little over the gap readers take for a space
#   spacing.pdf         qpdf from a hand-written content stream: a space drawn
#                       with letter spacing (Tc) and word spacing (Tw) below
#                       and above zero, leaving the letters round it apart by
#                       nothing, a hair or a word gap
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

# "PA TTERN" in Helvetica at size 10 (a space 2.78 wide): each line's word
# spacing sets the gap between the A and the T, which is the space's advance
# plus the letter spacing after the A: 2.78 + 2 Tc + Tw.
cat > "$tmp/spacing" <<'CONTENT'
BT /F1 10 Tf 72 720 Td 0 Tc -2.78 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 700 Td 0 Tc -2.28 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 680 Td -1 Tc -0.78 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 660 Td -1 Tc -0.58 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 640 Td -1 Tc 0.72 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 620 Td -0.5 Tc -1.38 Tw (PA TTERN) Tj ET
BT /F1 10 Tf 72 600 Td 0.8 Tc -4.38 Tw (PA TTERN) Tj ET
CONTENT
{
  printf '%%PDF-1.5\n%%QDF-1.0\n\n'
  printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n\n'
  printf '2 0 obj\n<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>\nendobj\n\n'
  printf '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R'
  printf ' /Resources << /Font << /F1 6 0 R >> >> >>\nendobj\n\n'
  printf '4 0 obj\n<< /Length 5 0 R >>\nstream\n'
  cat "$tmp/spacing"
  printf 'endstream\nendobj\n\n5 0 obj\n%d\nendobj\n\n' "$(wc -c < "$tmp/spacing")"
  printf '6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n\n'
  printf 'xref\n0 1\n0000000000 65535 f \ntrailer <<\n  /Root 1 0 R\n  /Size 7\n>>\nstartxref\n0\n%%%%EOF\n'
} > "$tmp/spacing.qdf"
fix-qdf "$tmp/spacing.qdf" > "$tmp/spacing.pdf"
qpdf --compress-streams=y --object-streams=disable "$tmp/spacing.pdf" "$out/spacing.pdf"
