#!/usr/bin/env bash
# Makes the GIFs of a full colour table cut short, under
# tests/imaging/fixtures, with ImageMagick and head. Run from anywhere; the
# outputs are committed.
#
#   gif_full_table.gif        a 96 x 128 photo-like picture (a plasma
#                             fractal above its own mirror image) reduced
#                             to 256 colours without dithering, so both
#                             halves use every entry of the full table
#   gif_full_table_i.gif      the same picture written interlaced
#   gif_full_table_cut.gif    gif_full_table.gif cut to its first 7000 bytes:
#                             the data ends in the lower half, after the
#                             pixels read have used every one of the 256
#                             entries, so no index is left to mark the
#                             pixels the file never reached
#   gif_full_table_i_cut.gif  gif_full_table_i.gif cut to 7600 bytes, in the
#                             last interlace pass
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/imaging/fixtures"
convert -size 96x64 -seed 11 plasma:fractal -blur 0x1 \( +clone -flip \) -append +dither -colors 256 \
    "$out/gif_full_table.gif"
convert "$out/gif_full_table.gif" -interlace GIF "$out/gif_full_table_i.gif"
head -c 7000 "$out/gif_full_table.gif" > "$out/gif_full_table_cut.gif"
head -c 7600 "$out/gif_full_table_i.gif" > "$out/gif_full_table_i_cut.gif"
for f in gif_full_table gif_full_table_i; do
    colours=$(identify -format %k "$out/$f.gif")
    [ "$colours" = 256 ] || { echo "$f.gif uses $colours colours, not 256" >&2; exit 1; }
done
