#!/usr/bin/env bash
# The PDF text peer matrix (.ci/run runs its fast mode): PDF files written by groff
# (gropdf, and PostScript through ghostscript's ps2pdf) from manual pages,
# by ghostscript from PostScript pages set in each of the fourteen standard
# fonts (which it writes without widths, so each reader measures the words
# with its own metrics of those fonts), and by LibreOffice from documents
# with paragraphs, hyphenation, tables and accented text (one of three
# pages with a header and footer on each and words faded, which it draws
# through a form of each page), each also
# encrypted by qpdf (RC4 40 and 128 bits, AES 128 and 256 bits, with and
# without a user password), read by our reader (tools/vx_pdftext, what the
# PDF text window writes) and by pdftotext -layout, and compared word by
# word. Also two columns set by groff, and a manual page and a document
# rewritten by cairo (pdftocairo), into qpdf's object streams, linearized
# by qpdf (the catalog named only by the first page's trailer; the
# encrypted copies qpdf makes of them are not linearized), and with their
# pages turned.
#
#   scripts/peer-matrix-pdf.sh [-f] [-b BUILD] [-k DIR]
#
#   -f        fast (what .ci/run runs): three manual pages (ls, tar, sed)
#             instead of ten, and the encrypted copies of two files (a
#             manual page and the writer's document) instead of all; every
#             writer and every cipher still
#   -b BUILD  the build folder whose tools/vx_pdftext reads our side
#             (default build/test, made there with the vx_pdftext target
#             when missing)
#   -k DIR    keep the PDF files and both texts in DIR (default: a temporary
#             folder, removed at the end)
#
# One row per file: the words each side gives, then "same" or the places
# where the words differ (ours -> pdftotext's). Each place is judged by the
# page's own drawing, as ghostscript's txtwrite gives it glyph by glyph
# (at a tenth of a point): its lines, left to right, broken into words at
# a drawn space or a gap over a tenth of the font size, as a reader takes
# a word gap (a glyph's box ends at its usual width, so a character
# spacing opens a gap). Ours is right at a place only where the drawing
# has ours' words there in that order, with three words on each side (or
# the start or end of the text), at that place of the whole text as the
# two line up; the same words drawn elsewhere (a page header, a sentence
# said again) do not count, and words the peer has before ours' start or
# after its end that the drawing starts or ends with are lost words. So
# is a word the peer has at a place that the page draws there (as the peer
# and the drawing line up) and that none of ours' words stands for, read
# across or down: a page lost between two with the same header leaves
# ours' words round the place following each other in the drawing.
# Elsewhere the place is a FAULT: a kerning step read as a space, two
# words run together, words out of order, a word or a page lost. Where the script knows the text (the two
# columns, written with NAME.truth.txt) each side is compared with it
# instead: ours is a FAULT wherever it differs, and the peer's difference
# says whether it has the text's words in another order (pdftotext -layout
# reads across the columns). The drawing cannot judge that file: txtwrite
# gives groff's "fi" ligature as "o". An encrypted copy must give exactly
# the text of its plain file. A FAULT fails the run (exit status 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/test"
keep=""
fast=no
while getopts "fb:k:" opt; do
  case $opt in
    f) fast=yes ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    k) keep="$OPTARG" ;;
    *) sed -n 2,26p "$0" >&2; exit 2 ;;
  esac
done
for tool in groff ps2pdf soffice qpdf pdftotext python3 man gs; do
  command -v "$tool" >/dev/null || { echo "peer-matrix-pdf: $tool is missing" >&2; exit 2; }
done
ours="$build/tools/vx_pdftext"
[ -x "$ours" ] || cmake --build "$build" --target vx_pdftext >/dev/null
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
export ASAN_OPTIONS=detect_leaks=0

# ---- the writers
cd "$work"
pages="ls tar grep find cp sort date gzip xargs sed"
[ "$fast" = yes ] && pages="ls tar sed"
for page in $pages; do
  src=$(man -w "$page" 2>/dev/null) || continue
  man -Tpdf "$page" > "man-$page.pdf" 2>/dev/null
  case "$src" in *.gz) zcat "$src" ;; *) cat "$src" ;; esac | groff -man -Tps 2>/dev/null > "ps-$page.ps"
  ps2pdf "ps-$page.ps" "ps-$page.pdf" && rm -f "ps-$page.ps"
done
# A page in each standard font: words whose gaps alternate round the gap the
# readers take for a space (6, 14, 2, 20, 8 and 12 hundredths of the size),
# the baseline a hair higher or lower after each word so that ghostscript
# places every word from the start of the line, where a wrong glyph width
# moves a word's end. Codes above 127 are the fonts' own encodings:
# ligatures, quotes, dashes and Latin letters; Greek letters, signs and
# brackets; dingbats.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
latin = ["Typography", "WAVE", "jumps", "\\256nal", "ba\\257e", "\\252quoted\\272", "dash\\320dash", "\\341\\351\\352",
         "\\365\\370\\373", "AVAToday", "Kerning", "fix", "\\241Hola!", "\\275\\241\\277", "(paren)", "x=y+z;",
         "1,234.56", "50%", "#@&*", "Mmmm", "iiiiil", "\\343\\350\\353\\361\\372"]
words = {
    "Symbol": ["abgd", "\\245\\261", "\\341x\\361", "\\345\\362", "WDPS", "\\304\\305\\306", "lmnopq", "\\253\\256",
               "\\271\\272\\273"],
    "ZapfDingbats": ["3456", "\\254\\255", "!\"#$", "nopq", "\\341\\342", "\\325\\326", "stuv", "\\252\\253"],
}
gaps = [0.06, 0.14, 0.02, 0.2, 0.08, 0.12]
for font in ["Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica", "Helvetica-Bold",
             "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique",
             "Courier-BoldOblique", "Symbol", "ZapfDingbats"]:
    w = words.get(font, latin)
    lines, y = [], 720
    for start in range(0, len(w), 3):
        for shift in range(2):
            ps = [f"72 {y} moveto"]
            for i, word in enumerate(w[start:start + 3] * 2):
                gap = gaps[(i + shift + start) % len(gaps)]
                ps.append(f"({word}) show {gap * 12:.3f} {0.05 if i % 2 == 0 else -0.05} rmoveto")
            lines.append(" ".join(ps))
            y -= 18
    with open(f"{work}/std-{font}.ps", "w") as f:
        f.write(f"%!PS\n/{font} findfont 12 scalefont setfont\n" + "\n".join(lines) + "\nshowpage\n")
PY
for ps in std-*.ps; do ps2pdf "$ps" "${ps%.ps}.pdf" && rm -f "$ps"; done
python3 - "$work" <<'PY'
import sys, html
work = sys.argv[1]
para = ("Lorem ipsum dolor sit amet, na\u00efve fa\u00e7ade and caf\u00e9 society, "
        "internationalization of extraordinarily long words that hyphenate, "
        "\u201cquoted\u201d text \u2014 a dash \u2013 and numbers 1,234.56. ")
rows = "".join(f"<tr><td>item {i}</td><td>{i * 7}</td><td>{i * 1.25:.2f}</td></tr>" for i in range(1, 9))
body = "".join(f"<h2>Section {s}</h2><p style='text-align:justify'>{para * 4}</p>" for s in range(1, 4))
with open(f"{work}/writer-doc.html", "w", encoding="utf-8") as f:
    f.write(f"<html><head><meta charset='utf-8'></head><body><h1>Report</h1>{body}"
            f"<table border='1'><tr><th>Name</th><th>Count</th><th>Price</th></tr>{rows}</table></body></html>")
with open(f"{work}/writer-text.txt", "w", encoding="utf-8") as f:
    f.write((para * 3 + "\n\n") * 6)
# Three pages, each with a header whose last word is faded, a footer, and
# faded words.
pages = ""
for n in range(1, 4):
    style = ' text:style-name="Break"' if n > 1 else ""
    pages += (f'<text:p{style}>Page {n} opens: {html.escape(para)}</text:p>'
              f'<text:p>Words <text:span text:style-name="Faded">faded on page {n}</text:span> close it.</text:p>')
ns = " ".join(f'xmlns:{k}="urn:oasis:names:tc:opendocument:xmlns:{v}"' for k, v in
              [("office", "office:1.0"), ("style", "style:1.0"), ("text", "text:1.0"), ("draw", "drawing:1.0"),
               ("svg", "svg-compatible:1.0"), ("fo", "xsl-fo-compatible:1.0")])
with open(f"{work}/writer-pages.fodt", "w", encoding="utf-8") as f:
    f.write(f'<?xml version="1.0" encoding="UTF-8"?><office:document {ns} '
            'xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:styles>'
            '<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/>'
            '</style:style></office:styles><office:automatic-styles>'
            '<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"'
            ' fo:margin="2cm"/></style:page-layout>'
            '<style:style style:name="Faded" style:family="text"><style:text-properties loext:opacity="40%"/></style:style>'
            '</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">'
            '<style:header><text:p>Running header <text:span text:style-name="Faded">alpha</text:span></text:p></style:header>'
            '<style:footer><text:p>Running footer omega</text:p></style:footer></style:master-page></office:master-styles>'
            f'<office:body><office:text>{pages}</office:text></office:body></office:document>')
PY
# A profile of its own, so that a LibreOffice already open (or another run)
# does not take the conversion.
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work" \
  "$work/writer-doc.html" "$work/writer-text.txt" "$work/writer-pages.fodt" >/dev/null 2>&1
rm -rf writer-doc.html writer-text.txt writer-pages.fodt profile
# Two columns set by groff's ms macros, with no hyphenation and no page
# header, so that their text is known word for word (NAME.truth.txt): each
# side is compared with it. Then, of a manual page and the writer's
# document: cairo's writing (pdftocairo), qpdf's object streams, and pages
# turned a quarter and a half.
python3 - "$work/groff-two-columns.truth.txt" > two-columns.ms <<'PY'
import sys
para = ("Columns of text are read down the first column and then down the second; "
        "a reader that reads across the page mixes the two halves of every line. ")
print(".nr HY 0\n.ds CH\n.2C")
words = []
for s in range(1, 7):
    print(f".SH\nPart {s}\n.PP\n" + para * 5)
    words += ["Part", str(s)] + (para * 5).split()
with open(sys.argv[1], "w") as truth:
    truth.write("\n".join(words) + "\n")
PY
groff -ms -Tpdf two-columns.ms > groff-two-columns.pdf 2>/dev/null && rm -f two-columns.ms
for base in man-ls writer-doc; do
  [ -f "$base.pdf" ] || continue
  pdftocairo -pdf "$base.pdf" "cairo-$base.pdf"
  qpdf --object-streams=generate "$base.pdf" "objstm-$base.pdf"
  qpdf --rotate=90 "$base.pdf" "rotated90-$base.pdf"
  qpdf --rotate=180 "$base.pdf" "rotated180-$base.pdf"
  qpdf --linearize "$base.pdf" "linearized-$base.pdf"
done
for plain in *.pdf; do
  base=${plain%.pdf}
  [ "$fast" = yes ] && [ "$base" != man-ls ] && [ "$base" != writer-doc ] && continue
  qpdf --allow-weak-crypto --encrypt secret owner 40 -- "$plain" "$base.enc-rc4-40.pdf"
  qpdf --allow-weak-crypto --encrypt secret owner 128 --use-aes=n -- "$plain" "$base.enc-rc4-128.pdf"
  qpdf --encrypt secret owner 128 --use-aes=y -- "$plain" "$base.enc-aes-128.pdf"
  qpdf --encrypt "" owner 256 -- "$plain" "$base.enc-aes-256-nouser.pdf"
done

# ---- both readers, word by word
status=0
printf '%-48s %7s %7s  %s\n' file ours peer verdict
for pdf in $(ls *.pdf | grep -v '\.enc-') $(ls *.pdf | grep '\.enc-'); do
  case "$pdf" in *.enc-*) password=secret; [[ $pdf == *nouser* ]] && password="" ;; *) password="" ;; esac
  "$ours" "$pdf" "$password" > "$pdf.ours.txt" 2>/dev/null || true
  pdftotext -layout -enc UTF-8 ${password:+-upw "$password"} "$pdf" "$pdf.peer.txt" 2>/dev/null || true
  plain=""
  [[ $pdf == *.enc-* ]] && plain="${pdf%%.enc-*}.pdf.ours.txt"
  gs -q -r720 -dNOPAUSE -dBATCH -sDEVICE=txtwrite -dTextFormat=0 ${password:+-sPDFPassword="$password"} \
    -sOutputFile="$pdf.drawn.xml" "$pdf" >/dev/null 2>&1 || true
  truth="${pdf%%.enc-*}"
  truth="${truth%.pdf}.truth.txt"
  [ -f "$truth" ] || truth=""
  python3 - "$pdf" "$pdf.ours.txt" "$pdf.peer.txt" "$plain" "$pdf.drawn.xml" "$truth" <<'PY' || status=1
import sys, collections, difflib, html, re
name, ours_file, peer_file, plain, drawn_file, truth_file = sys.argv[1:7]
ours_text = open(ours_file, encoding="utf-8", errors="replace").read()
ours = ours_text.split()
peer = open(peer_file, encoding="utf-8", errors="replace").read().split()
notes, unknown = [], False
if plain and open(plain, encoding="utf-8", errors="replace").read() != ours_text:
    notes.append("NOT the text of its plain copy")
    unknown = True

def drawn_orders(path):
    """The words the pages draw, in the two orders a page is read in:
    across (lines by their baseline, top to bottom, each left to right)
    and down (the same pieces of lines, column by column: a column is a
    stretch across the page that no piece of a line crosses). Glyphs come
    in tenths of a point; a word ends at a drawn space, at a gap over a
    tenth of the font size and where the next glyph stands back to the
    left; a piece of a line ends at a gap over two font sizes."""
    across, down = [], []
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return across, down
    drawn = []  # (page, y0, x0, x1, size, font, glyph)
    for number, page in enumerate(text.split("<page>")[1:]):
        for span in re.finditer(r'<span [^>]*font="([^"]*)" size="([0-9.]+)"[^>]*>(.*?)</span>', page, re.S):
            font, size = span.group(1), float(span.group(2)) * 10
            for c in re.finditer(r'<char bbox="(-?\d+) (-?\d+) (-?\d+) (-?\d+)" c="([^"]*)"/>', span.group(3)):
                x0, y0, x1, _ = (int(v) for v in c.groups()[:4])
                drawn.append((number, y0, x0, x1, size, font, html.unescape(c.group(5))))
    # txtwrite gives a glyph's box up to where the next glyph is placed, so
    # a character spacing (what ps2pdf makes of groff's spaced-out "a \")
    # widens the box over the gap it opens. A glyph's own width is the one
    # it is drawn with most often in its font and size; a box wider than
    # that ends there.
    widths = collections.Counter((g[5], g[4], g[6], g[3] - g[2]) for g in drawn)
    usual = {}
    for (font, size, c, width), count in sorted(widths.items(), key=lambda item: item[1]):
        usual[font, size, c] = width
    for number in sorted({g[0] for g in drawn}):
        glyphs = [(y0, x0, min(x1, x0 + usual[font, size, c]), size, c)
                  for page, y0, x0, x1, size, font, c in drawn if page == number]
        lines = []
        for g in sorted(glyphs):
            if lines and abs(g[0] - lines[-1][0][0]) <= 0.3 * g[3]:
                lines[-1].append(g)
            else:
                lines.append([g])
        pieces = []  # (x0, x1, words) of each piece of a line, line by line
        for line in lines:
            words, word, end, start = [], "", None, None
            for _, x0, x1, size, c in sorted(line, key=lambda g: g[1]):
                if end is not None and x0 - end > 2 * size:
                    if word:
                        words.append(word)
                    pieces.append((start, end, words))
                    words, word, start = [], "", None
                elif c.isspace() or (end is not None and (x0 - end > 0.1 * size or x0 < end - size)):
                    if word:
                        words.append(word)
                    word = ""
                if not c.isspace():
                    word += c
                start = x0 if start is None else start
                end = x1
            if word:
                words.append(word)
            pieces.append((start, end, words))
        for p in pieces:
            across.extend(p[2])
        columns = []
        for x0, x1, _ in sorted(pieces, key=lambda p: p[0]):
            if columns and x0 <= columns[-1][1]:
                columns[-1][1] = max(columns[-1][1], x1)
            else:
                columns.append([x0, x1])
        for c0, c1 in columns:
            for p in pieces:
                if c0 <= p[0] <= c1:
                    down.extend(p[2])
    return across, down

def lined_up(words, order):
    """Where each of the words stands in one order of the drawing, by the
    longest runs the two share (None where the drawing has no such word
    there)."""
    at = [None] * len(words)
    for block in difflib.SequenceMatcher(None, words, order, autojunk=False).get_matching_blocks():
        for k in range(block.size):
            at[block.a + k] = block.b + k
    return at

orders = drawn_orders(drawn_file)
ours_at = [lined_up(ours, order) for order in orders]
# Where ours' words stand; the start and the end of the text just outside
# the drawing.
drawn = [[-1] + at + [len(order)] for at, order in zip(ours_at, orders)]
# The drawn words that ours gives, and where the peer's words stand, in each
# order.
ours_cover = [set(at) - {None} for at in ours_at]
peer_at = [lined_up(peer, order) for order in orders]

def lost_here(j1, j2):
    """The peer's words j1..j2 include a word the page draws there, as the
    peer and the drawing line up, that none of ours' words stands for, in
    every order the page is read in: ours lost it. Where ours lost a page,
    the drawing's next page header, the same as the lost page's, lines up
    with ours' end of the page before it, so ours' words round the place
    follow each other in the drawing; the lost page's other words stand for
    none of ours."""
    return bool(orders) and all(any(at[j] is not None and at[j] not in cover for j in range(j1, j2))
                                for at, cover in zip(peer_at, ours_cover))
CONTEXT = 3

def as_drawn(i1, i2, j1, j2):
    """Ours' words i1..i2, with three words on each side (or as many as
    there are up to the start or the end of the text), follow each other
    as the page draws them, read across or down, with nothing between and
    at this place of the whole text as the two line up: the same words
    drawn at another place do not count, so a page or a word of ours lost
    is not explained by a page header or a sentence drawn again."""
    first, last = max(i1 - CONTEXT, -1), min(i2 + CONTEXT - 1, len(ours))
    # Words the peer has before ours' start or after ours' end that also
    # start or end the drawing are words ours lost there, however well the
    # words it does have match a page header drawn again further on.
    lost = peer[j1:j2]
    if lost and ((i1 == 0 and any(order[:CONTEXT] == lost[:CONTEXT] for order in orders)) or
                 (i2 == len(ours) and any(order[-CONTEXT:] == lost[-CONTEXT:] for order in orders))):
        return False
    return any(all(at[k + 1] is not None and at[k + 2] == at[k + 1] + 1 for k in range(first, last))
               for at in drawn)

def places(a, b):
    return [o for o in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes() if o[0] != "equal"]

if truth_file:
    # The text is known: each side is judged by it, not by the drawing.
    truth = open(truth_file, encoding="utf-8").read().split()
    for op, i1, i2, j1, j2 in places(ours, truth):
        notes.append(f"FAULT: ours {' '.join(ours[i1:i2])!r} where the text has {' '.join(truth[j1:j2])!r}")
        unknown = True
    peer_places = places(peer, truth)
    if peer_places:
        how = ("the same words in another order" if sorted(peer) == sorted(truth)
               else "other words")
        notes.append(f"pdftotext gives {how} than the text written ({len(peer_places)} places)"
                     + ("; ours is the text written" if not unknown else ""))
    ops = []
else:
    ops = places(ours, peer)
for op, i1, i2, j1, j2 in ops:
    if op == "equal":
        continue
    a, b = ours[i1:i2], peer[j1:j2]
    if lost_here(j1, j2):
        why = "FAULT: ours lost words the page draws here"
        unknown = True
    elif as_drawn(i1, i2, j1, j2):
        why = "the page draws ours"
    else:
        why = "FAULT: the page does not draw ours here"
        unknown = True
    notes.append(f"{' '.join(a)!r} -> {' '.join(b)!r} ({why})")
# The faults first: a row shows what fails it.
notes.sort(key=lambda n: "FAULT" not in n)
verdict = "same" if not notes else "; ".join(notes[:4]) + (f"; ... {len(notes)} places" if len(notes) > 4 else "")
if unknown:
    verdict = "FAULT " + verdict
print(f"{name:48s} {len(ours):7d} {len(peer):7d}  {verdict}")
sys.exit(1 if unknown else 0)
PY
done
exit $status
