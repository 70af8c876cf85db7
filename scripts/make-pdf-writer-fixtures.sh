#!/usr/bin/env bash
# Makes the PDF text fixtures of a document LibreOffice writes, in
# tests/app/fixtures/convert:
#
#   writer_pages.pdf   three pages from a flat OpenDocument text: a header
#                      and a footer on every page, the header's last word
#                      faded (character transparency, which the writer
#                      draws through a transparency group, a form XObject
#                      of each page), a picture made by ImageMagick and a
#                      faded phrase on the first page, a half-transparent
#                      shape with words on the second
#   writer_pages_linearized.pdf
#                      qpdf's linearized copy: the trailer at the file's end
#                      gives no catalog, the first page's trailer at the
#                      start does
#   writer_pages_linearized_password.pdf
#                      the same encrypted (AES-128, user password "secret"):
#                      the encryption too stands only in the first trailer
#   writer_pages_linearized_objstm_password.pdf
#                      the same with the objects in object streams and
#                      cross-reference streams (AES-256, "secret")
#
#   scripts/make-pdf-writer-fixtures.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/app/fixtures/convert"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 120x80 gradient:red-blue "$tmp/picture.png"
source "$here/scripts/odf-namespaces.sh"
cat > "$tmp/writer_pages.fodt" <<FODT
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns
 xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin="2cm"/></style:page-layout>
  <style:style style:name="Faded" style:family="text"><style:text-properties loext:opacity="40%"/></style:style>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:opacity="50%" draw:fill="solid" draw:fill-color="#3366ff"/></style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Running header <text:span text:style-name="Faded">alpha</text:span></text:p></style:header>
   <style:footer><text:p>Running footer omega</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:p>Page one opens here.</text:p>
  <text:p><draw:frame draw:name="picture" text:anchor-type="as-char" svg:width="3cm" svg:height="2cm"><draw:image xlink:href="picture.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>
  <text:p>Page one <text:span text:style-name="Faded">faded words</text:span> close here.</text:p>
  <text:p text:style-name="Break">Page two opens here.</text:p>
  <text:p><draw:rect draw:style-name="gr1" text:anchor-type="as-char" svg:width="4cm" svg:height="2cm"><text:p>Shape words</text:p></draw:rect></text:p>
  <text:p text:style-name="Break">Page three opens here.</text:p>
 </office:text></office:body>
</office:document>
FODT
soffice -env:UserInstallation="file://$tmp/profile" --headless --convert-to pdf --outdir "$tmp" "$tmp/writer_pages.fodt" > /dev/null
cp "$tmp/writer_pages.pdf" "$out/writer_pages.pdf"
qpdf --linearize "$tmp/writer_pages.pdf" "$out/writer_pages_linearized.pdf"
qpdf --linearize --encrypt secret owner 128 --use-aes=y -- "$tmp/writer_pages.pdf" \
  "$out/writer_pages_linearized_password.pdf"
qpdf --linearize --object-streams=generate --encrypt secret owner 256 -- "$tmp/writer_pages.pdf" \
  "$out/writer_pages_linearized_objstm_password.pdf"
