#!/usr/bin/env bash
# Makes the EXIF orientation fixtures of the image pane's tests in
# tests/app/fixtures/images/exif: a 32 x 16 picture of four solid quadrants
# (red, blue / lime, yellow; each an 8 x 8 block multiple, so JPEG keeps the
# colours) stored as a camera stores it for each orientation 1 to 8, its
# EXIF Orientation tag written by exiftool, and beside each the picture as
# ImageMagick stands it up (convert -auto-orient) as a PPM.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/app/fixtures/images/exif"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -size 32x16 xc:white \
  -fill red -draw 'rectangle 0,0 15,7' -fill blue -draw 'rectangle 16,0 31,7' \
  -fill lime -draw 'rectangle 0,8 15,15' -fill yellow -draw 'rectangle 16,8 31,15' \
  upright.ppm
# How a camera stores the upright picture under each orientation: the
# inverse of what the tag tells a viewer to do.
stored=("" "" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate 270" "-transverse" "-rotate 90")
for n in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2086  # the operation is words
  convert upright.ppm ${stored[$n]} -sampling-factor 1x1 -quality 95 "orientation-$n.jpg"
  exiftool -q -overwrite_original "-Orientation#=$n" "orientation-$n.jpg"
  convert "orientation-$n.jpg" -auto-orient "orientation-$n.ref.ppm"
  cp "orientation-$n.jpg" "orientation-$n.ref.ppm" "$out/"
done
# A JPEG without EXIF is shown as stored.
convert upright.ppm -sampling-factor 1x1 -quality 95 "$out/no-exif.jpg"
