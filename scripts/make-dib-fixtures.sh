#!/usr/bin/env bash
# Makes the run-length coded bitmaps of tests/app/fixtures/images with
# ImageMagick, each beside the same picture stored without compression,
# which ImageMagick writes from the coded one:
#   rle8-gradient.bmp   37 x 23, 8 bits, long runs (encoded mode)
#   rle8-noise.bmp      37 x 23, 8 bits, few runs (absolute mode mostly)
# and NAME-plain.bmp for each. The width is odd, so rows are padded.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/app/fixtures/images"
convert -size 37x23 gradient:red-blue -colors 200 -type Palette -compress RLE bmp3:"$out/rle8-gradient.bmp"
convert -size 37x23 xc: +noise Random -colors 64 -type Palette -compress RLE bmp3:"$out/rle8-noise.bmp"
for name in rle8-gradient rle8-noise; do
  convert "$out/$name.bmp" -compress none bmp3:"$out/$name-plain.bmp"
done
ls -l "$out"/rle8-*
