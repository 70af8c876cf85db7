#!/usr/bin/env bash
# Has LibreOffice write an RTF document of about 3.2 MB from a text of
# 7,400 paragraphs (soffice --convert-to rtf), then runs bench_rtf_clicks on
# it on an X server (Xvfb): the longest wait of a click in the rich-text
# view while the document goes in, against a bare Qt text edit handed the
# same document whole. The document is kept for later runs.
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
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bin" "$dir/rtf_clicks.rtf" "$paragraphs"
