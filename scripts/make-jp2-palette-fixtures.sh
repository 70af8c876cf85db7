#!/usr/bin/env bash
# Makes the JP2 palette fixtures of tests/imaging/fixtures: a code stream of
# one 8-bit component of palette indices (opj_compress, lossless) wrapped by
# make-jp2-boxes.pl in a JP2 file whose palette box gives each index its
# colour, sRGB:
#
#   jp2_palette_depths.jp2      a sound palette whose columns are 8, 8 and 4
#                               bits deep
#   jp2_palette_depths.ref.pnm  opj_decompress's reading of it (one picture a
#                               column, each at its own depth), each column
#                               narrowed to 8 bits by pamdepth (which rounds)
#                               and stacked by rgb3toppm
#   jp2_palette_beyond.jp2      a damaged palette whose third column is 1-bit
#                               signed (-1 and 0) and holds 127 and 1 besides,
#                               as a file of a fuzzer's making does
#
# Indices, row after row of 4 x 2 pixels: 0 1 2 3 / 3 2 1 0. Run from
# anywhere; the outputs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

printf 'P5\n4 2\n255\n\0\1\2\3\3\2\1\0' > indices.pgm
opj_compress -i indices.pgm -o indices.j2k -n 1 > /dev/null

perl "$here/make-jp2-boxes.pl" --pclr='8,8,4/255,0,15;0,128,7;30,60,0;200,100,12' \
  indices.j2k "$out/jp2_palette_depths.jp2" 16
perl "$here/make-jp2-boxes.pl" --pclr='8,8,s1/10,20,0;30,40,-1;50,60,127;70,80,1' \
  indices.j2k "$out/jp2_palette_beyond.jp2" 16

# The tool writes a picture of each column where their depths differ.
opj_decompress -i "$out/jp2_palette_depths.jp2" -o column.pnm > /dev/null
for k in 0 1 2; do pamdepth 255 "column_$k.pgm" > "c$k.pgm"; done
rgb3toppm c0.pgm c1.pgm c2.pgm > "$out/jp2_palette_depths.ref.pnm"
chmod 644 "$out"/jp2_palette_*
