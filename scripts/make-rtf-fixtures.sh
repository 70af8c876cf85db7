#!/usr/bin/env bash
# Makes the rich-text fixtures of tests/app/fixtures with LibreOffice itself,
# from the flat OpenDocument text below. The fixtures are committed, so this
# only runs again when one is added. Needs the converter
# (scripts/install-deps.sh).
#
#   libreoffice-table.rtf   a report with a page header (text and a page
#                           number field), a heading, a paragraph with fields
#                           (a fixed date, the page number, a link), a small
#                           picture, and a bordered 4-row table: a bold,
#                           centred header row, a shaded cell, a cell of two
#                           paragraphs and a cell spanning two columns;
#                           a paragraph after the table
#   libreoffice-astral.rtf  text with characters beyond U+FFFF, which
#                           LibreOffice writes as surrogate pairs with a
#                           \uc change between the halves
#                           ("\uc0 \u55357\uc1 \u56832\'3f"): emoji,
#                           CJK ideographs of the extension planes and a
#                           musical symbol, beside basic-plane CJK, in plain
#                           and bold runs
#
# Usage: make-rtf-fixtures.sh [NAME.rtf ...]   (default: every fixture)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/app/fixtures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 4x4 picture: red, green, blue and white quarters.
png=$(/usr/bin/python3 - <<'EOF'
import base64, struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = []
for y in range(4):
    row = b"\0"
    for x in range(4):
        row += [b"\xff\0\0", b"\0\xff\0", b"\0\0\xff", b"\xff\xff\xff"][(y // 2) * 2 + x // 2]
    rows.append(row)
data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
print(base64.b64encode(data).decode())
EOF
)

. "$here/scripts/odf-namespaces.sh"

cat > "$tmp/libreoffice-table.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><dc:title>Fixture report</dc:title></office:meta>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm"
     fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
   <style:header-style><style:header-footer-properties fo:min-height="0.6cm"/></style:header-style>
  </style:page-layout>
  <style:style style:name="Title" style:family="paragraph">
   <style:paragraph-properties fo:text-align="center"/>
   <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Head" style:family="paragraph">
   <style:paragraph-properties fo:text-align="center"/>
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Tbl" style:family="table">
   <style:table-properties style:width="12cm" table:align="left"/>
  </style:style>
  <style:style style:name="ColA" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>
  <style:style style:name="ColB" style:family="table-column"><style:table-column-properties style:column-width="3cm"/></style:style>
  <style:style style:name="ColC" style:family="table-column"><style:table-column-properties style:column-width="4cm"/></style:style>
  <style:style style:name="Cell" style:family="table-cell">
   <style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/>
  </style:style>
  <style:style style:name="Shaded" style:family="table-cell">
   <style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm" fo:background-color="#ffff00"/>
  </style:style>
  <style:style style:name="Pic" style:family="graphic">
   <style:graphic-properties style:wrap="none" style:vertical-pos="top" style:vertical-rel="baseline"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Quarterly header, page <text:page-number text:select-page="current">1</text:page-number></text:p></style:header>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p text:style-name="Title">Quarterly report</text:p>
   <text:p>Dated <text:date text:fixed="true" text:date-value="2024-03-05">2024-03-05</text:date>, page <text:page-number text:select-page="current">1</text:page-number>, see <text:a xlink:type="simple" xlink:href="https://example.com/report">the report site</text:a>.</text:p>
   <text:p>A picture: <draw:frame draw:style-name="Pic" draw:name="Quarters" text:anchor-type="as-char" svg:width="1cm" svg:height="1cm"><draw:image><office:binary-data>$png</office:binary-data></draw:image></draw:frame> after it.</text:p>
   <table:table table:name="Sales" table:style-name="Tbl">
    <table:table-column table:style-name="ColA"/>
    <table:table-column table:style-name="ColB"/>
    <table:table-column table:style-name="ColC"/>
    <table:table-row>
     <table:table-cell table:style-name="Cell"><text:p text:style-name="Head">Item</text:p></table:table-cell>
     <table:table-cell table:style-name="Cell"><text:p text:style-name="Head">Qty</text:p></table:table-cell>
     <table:table-cell table:style-name="Cell"><text:p text:style-name="Head">Price</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:style-name="Cell"><text:p>Apples</text:p></table:table-cell>
     <table:table-cell table:style-name="Shaded"><text:p>12</text:p></table:table-cell>
     <table:table-cell table:style-name="Cell"><text:p>3.50</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:style-name="Cell"><text:p>Pears</text:p><text:p>second line</text:p></table:table-cell>
     <table:table-cell table:style-name="Cell"><text:p>4</text:p></table:table-cell>
     <table:table-cell table:style-name="Cell"><text:p>7.25</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:style-name="Cell" table:number-columns-spanned="2"><text:p>Total</text:p></table:table-cell>
     <table:covered-table-cell/>
     <table:table-cell table:style-name="Cell"><text:p>10.75</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p>End of report.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$tmp/libreoffice-astral.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
   <text:p>Smile 😀 and thumbs <text:span text:style-name="B">👍 bold</text:span> up.</text:p>
   <text:p>𠮷野家 and 𩸽, then 𝄞 end.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(libreoffice-table.rtf libreoffice-astral.rtf)
profile="file://$tmp/profile"
for name in "${names[@]}"; do
  soffice -env:UserInstallation="$profile" --headless --norestore --convert-to rtf --outdir "$tmp" \
    "$tmp/${name%.rtf}.fodt" >/dev/null 2>&1
  cp "$tmp/$name" "$out/"
  ls -l "$out/$name"
done
