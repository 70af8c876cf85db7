#!/usr/bin/env bash
# Makes the fixtures that tell lzma files ("alone" format) from other files,
# under tests/archive/fixtures/foreign/lzma: real .lzma files written by xz
# across its options (presets, the smallest dictionary, a dictionary of
# 2^n + 2^(n-1) bytes, one rounded up to that, extreme lc/lp/pb, an empty
# input, a stream from a pipe) and files that are no lzma: text in UTF-8,
# UTF-16LE and UTF-32LE (iconv; a UTF-32 text whose second character is a
# space starts with a byte below 225 and a power of two, as an lzma header
# does) and small pictures written by ImageMagick. Run from anywhere; the
# outputs are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/archive/fixtures/foreign/lzma"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"
printf 'a short text compressed as lzma, a short text compressed as lzma\n' > words.txt
: > empty.txt
lz() { xz --format=lzma -c "$@"; }
lz -0 words.txt > preset0.lzma
lz -9e words.txt > preset9e.lzma
lz --lzma1=preset=1,dict=4KiB words.txt > dict4k.lzma
lz --lzma1=preset=1,dict=1536KiB words.txt > dict1536k.lzma
lz --lzma1=preset=1,dict=3000000 words.txt > dict-rounded.lzma
lz --lzma1=preset=1,lc=0,lp=4,pb=4 words.txt > lc0lp4pb4.lzma
lz --lzma1=preset=1,lc=4,lp=0,pb=0 words.txt > lc4lp0pb0.lzma
lz empty.txt > empty.lzma
cat words.txt | lz > piped.lzma
for f in *.lzma; do xz -t --format=lzma "$f"; done
printf 'I am a text of several words, not a compressed file.\n' > text-utf8.txt
iconv -f UTF-8 -t UTF-16LE text-utf8.txt > text-utf16le.txt
iconv -f UTF-8 -t UTF-32LE text-utf8.txt > text-utf32le.txt
for ext in png bmp gif jpg tga tif pcx; do convert -size 8x8 gradient:red-blue "picture.$ext"; done
cp ./*.lzma text-*.txt picture.* "$out/"
echo "fixtures written to $out"
