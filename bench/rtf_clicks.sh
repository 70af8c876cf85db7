#!/usr/bin/env bash
# Has LibreOffice write an RTF document of about 3.2 MB from a text of
# 7,400 paragraphs (soffice --convert-to rtf), and writes one of 3.2 MB of
# 40,000 paragraphs with a bordered table of 2,000 rows amid them, in the
# control words LibreOffice writes a table in; then runs bench_rtf_clicks
# on both on an X server (Xvfb): the longest wait of a click in the
# rich-text view while a document goes in, against a bare Qt text edit
# handed the same document whole. The documents are kept for later runs.
# Usage: bench/rtf_clicks.sh BENCH_BUILD_DIR
set -euo pipefail
bin="${1:?usage: bench/rtf_clicks.sh BENCH_BUILD_DIR}/bench_rtf_clicks"
dir="${VISTREL_BENCH_DIR:-${TMPDIR:-/tmp}/vistrel-bench}"
mkdir -p "$dir"
for tool in soffice xvfb-run; do
  if ! command -v "$tool" >/dev/null; then
    echo "work not done: $tool is missing"
    exit 1
  fi
done
paragraphs=7400
if [ ! -s "$dir/rtf_clicks.rtf" ]; then
  awk -v n="$paragraphs" 'BEGIN {
    split("the quick brown fox jumps over the lazy dog while a patient reader turns each page of the long manual and notes every word that matters", w, " ")
    for (p = 0; p < n; p++) {
      line = "Paragraph " p ":"
      for (k = 0; k < 40; k++)
        line = line " " w[(p * 7 + k * 3 + int(k / 5)) % 24 + 1]
      print line "."
      print ""
    }
  }' > "$dir/rtf_clicks.txt"
  profile=$(mktemp -d)
  trap 'rm -rf "$profile"' EXIT
  soffice -env:UserInstallation="file://$profile" --headless --convert-to rtf --outdir "$dir" "$dir/rtf_clicks.txt" >/dev/null 2>&1
  rm -f "$dir/rtf_clicks.txt"
fi
table_paragraphs=40000
if [ ! -s "$dir/rtf_clicks_table.rtf" ]; then
  awk -v n="$table_paragraphs" -v rows=2000 -v at=20000 'BEGIN {
    split("the quick brown fox jumps over the lazy dog while a patient reader turns each page of the long manual and notes every word that matters", w, " ")
    printf "{\\rtf1\\ansi\\deff0\\adeflang1025\r\n"
    printf "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Liberation Serif;}{\\f1\\fswiss\\fprq2\\fcharset0 Liberation Sans;}}\r\n"
    printf "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;}\r\n"
    for (p = 0; p < n; p++) {
      if (p == at) {
        for (r = 0; r < rows; r++) {
          printf "\\trowd\\trql\\trleft0\\ltrrow\\trpaddft3\\trpaddt0\\trpaddfl3\\trpaddl0"
          for (k = 1; k <= 4; k++)
            printf "\\clbrdrl\\brdrs\\brdrw1\\brdrcf2\\clbrdrb\\brdrs\\brdrw1\\brdrcf2\\clbrdrr\\brdrs\\brdrw1\\brdrcf2\\cellx%d", k * 2410
          printf "\r\n"
          for (k = 0; k < 4; k++)
            printf "\\pard\\plain\\intbl\\ql{\\loch\\f1\\fs20 Row %d cell %d %s}\\cell", r, k, w[(r + k) % 24 + 1]
          printf "\\row\r\n"
        }
      }
      line = "Paragraph " p ":"
      for (k = 0; k < 2; k++)
        line = line " " w[(p * 7 + k * 3) % 24 + 1]
      printf "\\pard\\sa140 %s.\\par\r\n", line
    }
    printf "}\r\n"
  }' > "$dir/rtf_clicks_table.rtf.part"
  mv "$dir/rtf_clicks_table.rtf.part" "$dir/rtf_clicks_table.rtf"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" "$dir/rtf_clicks.rtf" "$paragraphs" \
  "$dir/rtf_clicks_table.rtf" "$table_paragraphs"
