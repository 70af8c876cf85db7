#!/usr/bin/env bash
# Makes the TIFF layout fixtures of tests/imaging/fixtures (tif_layout_*):
# layouts the TIFF reader once showed black, refused or wrong, each beside
# ImageMagick's reading of it at 16 bits narrowed to 8 by rounding, as it
# shows a picture (.ref.pnm, or .ref.pam where the page has alpha).
#
#   scripts/make-tiff-layout-fixtures.sh [REPRO_FOLDER]
#
# Most are made here by ImageMagick and tiffcp from a 37 x 21 cut of
# ImageMagick's built-in photograph (wider than a 16-pixel tile, odd sides);
# the rest are reproducers as they came (REPRO_FOLDER, by default the
# shared one), named after the fault. The fixtures are committed: this only
# runs again when one is added.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
repro=${1:-/work/shared/repro}
magick=/usr/bin/convert  # ImageMagick itself, not a stand-in earlier on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# ImageMagick's reading, upright and in sRGB, narrowed by pamdepth (which
# rounds); with alpha as PAM.
ref() { "$magick" "$1" -auto-orient -colorspace sRGB -depth 16 ppm:- | pamdepth 255 > "$2"; }
refa() { "$magick" "$1" -auto-orient -colorspace sRGB -depth 16 pam:- | pamdepth 255 > "$2"; }
# ImageMagick warns of a predictor tag it sets on floating-point pages and
# exits 1 having written the file.
im() { "$magick" "$@" 2> /dev/null || [ -s "${!#}" ]; }

"$magick" rose: -crop 37x21+16+12 +repage src.ppm
"$magick" -size 21x37 gradient:black-white -rotate 90 mask.pgm
"$magick" src.ppm mask.pgm -alpha off -compose CopyOpacity -composite rgba.png

# Uncompressed tiles narrower than the page, contiguous and in separate
# planes.
"$magick" src.ppm -compress none rgb8.tif
tiffcp -c none -t -w 16 -l 16 rgb8.tif "$out/tif_layout_rgb_tile16_uncompressed.tif"
tiffcp -c none -t -w 16 -l 16 -p separate rgb8.tif "$out/tif_layout_rgb_tile16_separate.tif"
# RGB of 2, 5, 12 and 32 bits a sample.
for d in 2 5 12 32; do
  im src.ppm -depth "$d" -compress none "$out/tif_layout_rgb${d}bit.tif"
done
# Floating point: 16-bit grey, 32-bit RGB with alpha, 64-bit CMYK.
im src.ppm -colorspace Gray -define quantum:format=floating-point -depth 16 "$out/tif_layout_float16_grey.tif"
im rgba.png -define quantum:format=floating-point -depth 32 "$out/tif_layout_float32_rgba.tif"
im src.ppm -colorspace CMYK -define quantum:format=floating-point -depth 64 "$out/tif_layout_float64_cmyk.tif"

# CIELab of 8 bits, whose signed a and b the peers read with a twist of
# their own (see LabLevels in imaging/vxtiff.cpp).
"$magick" src.ppm -colorspace Lab "$out/tif_layout_lab8.tif"

for f in tif_layout_rgb_tile16_uncompressed tif_layout_rgb_tile16_separate tif_layout_rgb2bit tif_layout_rgb5bit \
         tif_layout_rgb12bit tif_layout_rgb32bit tif_layout_float16_grey tif_layout_float64_cmyk tif_layout_lab8; do
  ref "$out/$f.tif" "$out/$f.ref.pnm"
done
refa "$out/tif_layout_float32_rgba.tif" "$out/tif_layout_float32_rgba.ref.pam"

# Reproducers, named after the fault they showed.
cp "$repro/tiff-rgb-tiled-16x16-uncompressed.tiff" "$out/tif_layout_rgb_tile_uncompressed_was_black.tif"
cp "$repro/tiff-rgb-4bit.tif" "$out/tif_layout_rgb4bit_was_black.tif"
cp "$repro/tiff-cmyk-16bit-planar.tif" "$out/tif_layout_cmyk16_planar_was_black.tif"
cp "$repro/tiff-ycbcr-coefficients-1-over-0.tif" "$out/tif_layout_ycbcr_coefficients_1_over_0.tif"
cp "$repro/tiff-palette-16bit.tif" "$out/tif_layout_palette16_was_noise.tif"
cp "$repro/tiff-rgb-12bit.tiff" "$out/tif_layout_rgb12bit_was_refused.tif"
cp "$repro/tiff-rgba-associated-alpha.tif" "$out/tif_layout_rgba_associated.tif"
chmod u+w "$out"/tif_layout_*_was_*.tif "$out"/tif_layout_ycbcr_coefficients_1_over_0.tif "$out"/tif_layout_rgba_associated.tif
for f in tif_layout_rgb_tile_uncompressed_was_black tif_layout_rgb4bit_was_black tif_layout_cmyk16_planar_was_black \
         tif_layout_ycbcr_coefficients_1_over_0 tif_layout_palette16_was_noise tif_layout_rgb12bit_was_refused; do
  ref "$out/$f.tif" "$out/$f.ref.pnm"
done
refa "$out/tif_layout_rgba_associated.tif" "$out/tif_layout_rgba_associated.ref.pam"
