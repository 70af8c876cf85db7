#!/usr/bin/env bash
# Makes the codec fixtures of tests/imaging/fixtures with netpbm and
# ImageMagick, each beside its reference decoding (.ref.pnm, or .ref.pam
# where the picture has alpha) made by the netpbm decoder of the same
# format, or by ImageMagick for what ImageMagick wrote. Run from anywhere; the fixtures are
# committed, so this only needs to run again when a fixture is added.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# A 13 x 7 picture (odd sizes, so every row needs padding) with 91 colours.
awk 'BEGIN { w = 13; h = 7; printf "P3\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%d %d %d\n", (x * 19 + y * 7) % 256, (y * 37) % 256, (x * y * 11 + 50) % 256 }' > src.ppm
pnmquant 16 src.ppm > q16.ppm 2>/dev/null
pnmquant 2 src.ppm | ppmtopgm | pgmtopbm -threshold > bw.pbm 2>/dev/null
# 200 pixels wide: the WBMP width needs two bytes.
pbmmake -gray 200 3 > wide.pbm

q() { "$@" 2>/dev/null; }
# ImageMagick's reading of a file (with its options) as 8-bit PPM, at the
# levels it shows: it works at 16 bits and rounds to 8 when it shows a
# picture, while its own "-depth 8" output drops the remainder, so the
# 16-bit output is narrowed by pamdepth, which rounds alike.
imref() { src=$1; target=$2; shift 2; convert "$src" "$@" -depth 16 ppm:- | pamdepth 255 > "$target"; }

# GIF, read by the image classes (the graphic class has its own fixtures):
# netpbm's pamtogif for stills of 2, 16 and 91 colours, interlaced frames
# of 1, 2, 3, 4 and 10 lines, and gifsicle for an animation whose second
# frame covers part of the first. References: giftopnm for the stills,
# ImageMagick's coalesced frames for the animation.
make_gif_fixtures() {
  q pamtogif src.ppm > "$out/gif_still91.gif"
  q pamtogif q16.ppm > "$out/gif_still16.gif"
  q pamtogif bw.pbm > "$out/gif_still2.gif"
  for f in still91 still16 still2; do q giftopnm "$out/gif_$f.gif" > "$out/gif_$f.ref.pnm"; done
  awk 'BEGIN { w = 11; h = 10; printf "P3\n%d %d\n255\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 23) % 256, (y * 25) % 256, (x * y * 7 + 90) % 256 }' > tall.ppm
  for h in 1 2 3 4 10; do
    pamcut -height "$h" tall.ppm > cut.ppm
    q pamtogif -interlace cut.ppm > "$out/gif_interlaced_h$h.gif"
    q giftopnm "$out/gif_interlaced_h$h.gif" > "$out/gif_interlaced_h$h.ref.pnm"
  done
  convert -size 13x7 xc:'#204080' f1.gif
  pamcut -left 3 -top 2 -width 6 -height 4 src.ppm | q pnmquant 8 | q pamtogif > f2.gif
  convert -size 13x7 xc:'#c0c020' f3.gif
  gifsicle --colors 256 --logical-screen 13x7 --delay 20 f1.gif --position 3,2 f2.gif --position 0,0 f3.gif > "$out/gif_anim3.gif"
  convert "$out/gif_anim3.gif" -coalesce -depth 8 "anim_%d.ppm"
  cp anim_1.ppm "$out/gif_anim3_frame1.ref.pnm"
  # Every disposal method: a full first frame, then frames with transparent
  # (black) pixels that go back to the background, give back the picture
  # before them, stay, and one more that stays. gifsicle puts their colours
  # in one global table; ImageMagick's coalesced frames, with alpha where
  # the background shows, are the references.
  printf 'P3 5 4 255\n0 0 0 224 32 32 224 32 32 0 0 0 224 32 32\n224 32 32 0 0 0 224 32 32 224 32 32 224 32 32\n'\
'224 32 32 224 32 32 224 32 32 0 0 0 224 32 32\n0 0 0 224 32 32 224 32 32 224 32 32 0 0 0\n' > t1.ppm
  printf 'P3 4 3 255\n32 192 32 0 0 0 32 192 32 32 192 32\n0 0 0 32 192 32 32 192 32 0 0 0\n'\
'32 192 32 32 192 32 0 0 0 32 192 32\n' > t2.ppm
  printf 'P3 3 3 255\n224 224 32 224 224 32 0 0 0\n224 224 32 0 0 0 224 224 32\n0 0 0 224 224 32 224 224 32\n' > t3.ppm
  for f in t1 t2 t3; do q pamtogif -transparent=rgb:00/00/00 $f.ppm > $f.gif; done
  gifsicle --logical-screen 13x7 --delay 5 f1.gif --disposal background --position 1,1 t1.gif \
    --disposal previous --position 6,2 t2.gif --disposal asis --position 8,3 t3.gif \
    --disposal none --position 2,3 t1.gif > "$out/gif_disposal.gif" 2>/dev/null
  convert "$out/gif_disposal.gif" -coalesce -depth 8 "disposal_%d.pam"
  for i in 0 1 2 3 4; do cp "disposal_$i.pam" "$out/gif_disposal.coalesce$i.ref.pam"; done
  # The screen around a first frame without transparency, and what that
  # frame gives back when it restores the picture before it: the screen's
  # background colour (blue, in the global table with the frame's red).
  # Then a frame with transparent pixels that goes back to the background,
  # and one more.
  printf 'P3 4 3 255\n224 32 32 224 32 32 224 32 32 32 64 192\n224 32 32 224 32 32 224 32 32 224 32 32\n'\
'224 32 32 224 32 32 224 32 32 224 32 32\n' > s0.ppm
  q pamtogif s0.ppm > s0.gif
  gifsicle --logical-screen 13x7 --background '#2040C0' --delay 5 --disposal previous --position 2,2 s0.gif \
    --disposal background --position 0,0 t2.gif --disposal none --position 9,4 t3.gif \
    > "$out/gif_screen_background.gif" 2>/dev/null
  convert "$out/gif_screen_background.gif" -coalesce -depth 8 "screen_%d.pam"
  for i in 0 1 2; do cp "screen_$i.pam" "$out/gif_screen_background.coalesce$i.ref.pam"; done
}
make_gif_fixtures
if [ "${1:-}" = gif ]; then exit 0; fi

# PAM (P7): netpbm's RGB, and ImageMagick's grey with alpha (8 bits) and
# RGB with alpha (16 bits), each against the tools' 8-bit reading.
make_pam_fixtures() {
  pamtopam < src.ppm > "$out/pam_rgb.pam"
  q pamtopnm "$out/pam_rgb.pam" > "$out/pam_rgb.ref.pnm"
  ppmtopgm src.ppm > grey.pgm
  pnminvert grey.pgm > greymask.pgm
  convert grey.pgm greymask.pgm -alpha off -compose CopyOpacity -composite -depth 8 pam:"$out/pam_ga.pam"
  convert src.ppm -alpha set -channel A -fx '((i*19+j*53)%256)/255' +channel -depth 16 pam:"$out/pam_rgba16.pam"
  for f in pam_ga pam_rgba16; do convert "$out/$f.pam" -depth 8 pam:"$out/$f.ref.pam"; done
}
make_pam_fixtures
if [ "${1:-}" = pam ]; then exit 0; fi

# Alpha and orientation as other readers keep them, on a 37 x 21 picture:
# PNG grey with alpha at 8 bits and colour with alpha at 16 (ImageMagick),
# and a colour file whose tRNS names a transparent colour (pnmtopng); TIFF
# with associated alpha (ImageMagick), unassociated alpha in 16 x 16 tiles
# and in separate planes (tiffcp of the fixture above), at 16 bits
# (ImageMagick), RGB pages of orientations 5 to 8 read in strips and one
# read through the RGBA reader, and CMYK; a JPEG 2000 file with an alpha
# component (opj_compress). References keep alpha: pngtopam, ImageMagick's
# reading, opj_decompress; pages are turned by ImageMagick's -auto-orient.
make_alpha_fixtures() {
  awk 'BEGIN { w = 37; h = 21; printf "P3\n%d %d\n255\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 7 + y * 3) % 256, (y * 12 + x) % 256, (x * y * 5 + 40) % 256 }' > a.ppm
  ppmtopgm a.ppm > a.pgm
  pnminvert a.pgm > amask.pgm
  png() { target=$1; shift; convert "$@" -strip -define png:exclude-chunks=date,time "$target"; }
  png "$out/png_ga8.png" a.pgm amask.pgm -alpha off -compose CopyOpacity -composite \
    -define png:bit-depth=8 -define png:color-type=4
  png "$out/png_rgba16.png" a.ppm amask.pgm -alpha off -compose CopyOpacity -composite \
    -define png:bit-depth=16 -define png:color-type=6
  first=$(pnmcut 0 0 1 1 a.ppm | pnmnoraw | tail -1 | awk '{ printf "rgb:%02x/%02x/%02x", $1, $2, $3 }')
  q pnmtopng -transparent="=$first" a.ppm > "$out/png_rgb_trns.png"
  for f in png_ga8 png_rgba16; do q pngtopam -alphapam "$out/$f.png" > "$out/$f.ref.pam"; done
  # pngtopam leaves a colour key of an RGB file opaque; ImageMagick does not.
  convert "$out/png_rgb_trns.png" -depth 8 pam:"$out/png_rgb_trns.ref.pam"

  convert a.ppm amask.pgm -alpha off -compose CopyOpacity -composite rgba.png
  convert rgba.png -define tiff:alpha=associated -compress lzw "$out/tif_rgba_assoc.tif"
  convert "$out/tif_rgba_assoc.tif" -depth 8 pam:"$out/tif_rgba_assoc.ref.pam"
  tiffcp -c lzw -t -w 16 -l 16 "$out/tif_rgba.tif" "$out/tif_rgba_tiled.tif"
  tiffcp -p separate "$out/tif_rgba.tif" "$out/tif_rgba_planar.tif"
  convert rgba.png -depth 16 -compress lzw "$out/tif_rgba16.tif"
  convert "$out/tif_rgba16.tif" -depth 8 pam:"$out/tif_rgba16.ref.pam"
  for o in 5 6 7 8; do
    cp "$out/tif_rgb.tif" "$out/tif_rgb_orient$o.tif"
    tiffset -s 274 $o "$out/tif_rgb_orient$o.tif"
    convert "$out/tif_rgb_orient$o.tif" -auto-orient -depth 8 ppm:"$out/tif_rgb_orient$o.ref.pnm"
  done
  cp "$out/tif_rgba_tiled.tif" "$out/tif_rgba_tiled_orient6.tif"
  tiffset -s 274 6 "$out/tif_rgba_tiled_orient6.tif"
  convert "$out/tif_rgba_tiled_orient6.tif" -auto-orient -depth 8 pam:"$out/tif_rgba_tiled_orient6.ref.pam"
  convert a.ppm -colorspace CMYK -compress lzw "$out/tif_cmyk.tif"
  imref "$out/tif_cmyk.tif" "$out/tif_cmyk.ref.pnm" -colorspace sRGB

  q opj_compress -i rgba.png -o "$out/jp2_rgba.jp2" -n 3
  q opj_decompress -i "$out/jp2_rgba.jp2" -o jp2back.png
  q pngtopam -alphapam jp2back.png > "$out/jp2_rgba.ref.pam"
}
if [ "${1:-}" = alpha ]; then
  make_alpha_fixtures
  exit 0
fi

# CMYK at 16 bits a sample, which libtiff's RGBA reader cannot take: a
# 16-bit picture of levels between the 8-bit ones, made CMYK by ImageMagick;
# the reference is ImageMagick's sRGB reading of it. Then samples that lose
# a remainder when they are narrowed to 8 bits, each against the peer's
# rounded reading: Ghostscript's CMYK JPEG (plain CMYK, where ImageMagick's
# are YCCK) against djpeg, 8-bit CMYK in 16 x 16 tiles against ImageMagick;
# 16-bit grey (pnmtotiff), grey with alpha (ImageMagick) and RGB (pnmtotiff)
# TIFF pages; a 16-bit JPEG 2000 code stream (opj_compress, against
# opj_decompress); and a ramp of maxval 65535 (against pamdepth).
make_levels_fixtures() {
  awk 'BEGIN { w = 23; h = 11; printf "P3\n%d %d\n65535\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 2851 + y * 97) % 65536, (y * 5923 + x * 131) % 65536, (x * y * 1013 + 4099) % 65536 }' > c16.ppm
  convert c16.ppm -colorspace CMYK -depth 16 -compress zip "$out/tif_cmyk16.tif"
  imref "$out/tif_cmyk16.tif" "$out/tif_cmyk16.ref.pnm" -colorspace sRGB

  awk 'BEGIN { w = 48; h = 32; printf "%%!PS\n<< /PageSize [%d %d] >> setpagedevice\n/DeviceCMYK setcolorspace\n", w, h;
    printf "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1]", w, h;
    printf " /ImageMatrix [%d 0 0 -%d 0 %d] /DataSource currentfile /ASCIIHexDecode filter >>\n", w, h, h;
    printf "gsave %d %d scale image\n", w, h;
    for (y = 0; y < h; y++) { for (x = 0; x < w; x++)
      printf "%02x%02x%02x%02x", (x * 5 + y * 3) % 256, (y * 8 + x) % 256, (x * y * 3 + 17) % 256, (x * 11 + y * 7) % 256
      printf "\n" }
    printf ">\ngrestore showpage\n" }' > cmyk.ps
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpegcmyk -r72 -dJPEGQ=90 -sOutputFile=cmyk_gs.jpg cmyk.ps
  # Without Ghostscript's 180 KB colour profile.
  jpegtran -copy none cmyk_gs.jpg > "$out/jpg_cmyk_plain.jpg"
  q djpeg -pnm "$out/jpg_cmyk_plain.jpg" > "$out/jpg_cmyk_plain.ref.pnm"
  LC_ALL=C awk 'BEGIN { for (y = 0; y < 36; y++) for (x = 0; x < 40; x++)
    printf "%c%c%c%c", (x * 4 + y) % 256, (y * 4 + x * 3) % 256, (x * y) % 256, (x * 13 + y * 7) % 256 }' > cmyk.raw
  convert -size 40x36 -depth 8 cmyk:cmyk.raw cmyk8.tif
  tiffcp -c lzw -t -w 16 -l 16 cmyk8.tif "$out/tif_cmyk_tiled.tif"
  imref "$out/tif_cmyk_tiled.tif" "$out/tif_cmyk_tiled.ref.pnm" -colorspace sRGB

  awk 'BEGIN { w = 37; h = 21; printf "P3\n%d %d\n65535\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 1789 + y * 997) % 65536, (y * 4099 + x * 13) % 65536, (x * y * 211 + 7) % 65536 }' > w16.ppm
  ppmtopgm w16.ppm > w16.pgm
  pnminvert w16.pgm > w16mask.pgm
  q pnmtotiff -none w16.pgm > "$out/tif_grey16_levels.tif"
  q pnmtotiff -lzw w16.ppm > "$out/tif_rgb16_levels.tif"
  # tifftopnm drops the remainder of 16-bit grey; ImageMagick is the peer.
  for f in tif_grey16_levels tif_rgb16_levels; do imref "$out/$f.tif" "$out/$f.ref.pnm"; done
  convert w16.pgm w16mask.pgm -alpha off -compose CopyOpacity -composite -depth 16 -compress lzw "$out/tif_ga16_levels.tif"
  convert "$out/tif_ga16_levels.tif" -depth 16 pam:- | pamdepth 255 > "$out/tif_ga16_levels.ref.pam"
  q opj_compress -i w16.ppm -o "$out/j2k_rgb16_levels.j2k" -n 3
  q opj_decompress -i "$out/j2k_rgb16_levels.j2k" -o ref16.ppm
  pamdepth 255 ref16.ppm > "$out/j2k_rgb16_levels.ref.pnm"
  pgmramp -lr -maxval 65535 1001 1 > "$out/pnm_ramp65535.pgm"
  pamdepth 255 "$out/pnm_ramp65535.pgm" > "$out/pnm_ramp65535.ref.pnm"
}
# Targa grey of 16 bits, a grey byte and an alpha byte a pixel (image types
# 3 and 11, 8 alpha bits), which ImageMagick, netpbm and LibreOffice read as
# 5-5-5 colour: tga_grey_alpha16.tga and tga_grey_alpha16_rle.tga were made
# by Pillow from an LA picture (grey 4x, alpha 8y) with its PNG of the same
# picture, tga_grey_alpha16.pillow.png; Pillow is not installed where these
# fixtures are made, so those three files are kept as they came. Made here:
# the reference (netpbm's reading of Pillow's PNG), and the plain file
# stored top row first (descriptor bit 5, rows in the other order).
make_tga_grey_alpha_fixtures() {
  pngtopam -alphapam "$out/tga_grey_alpha16.pillow.png" > "$out/tga_grey_alpha16.ref.pam"
  perl -e 'local $/; my $f = <STDIN>; my ($w, $h) = unpack("v2", substr($f, 12, 4)); my $row = 2 * $w;
    my $head = substr($f, 0, 18); substr($head, 17, 1) = chr(ord(substr($head, 17, 1)) | 0x20);
    my @rows = map { substr($f, 18 + $_ * $row, $row) } 0 .. $h - 1;
    print $head, reverse(@rows), substr($f, 18 + $h * $row);' \
    < "$out/tga_grey_alpha16.tga" > "$out/tga_grey_alpha16_topdown.tga"
}
# A placeable WMF whose metafile header counts the 22-byte placeable header
# in its size, as some writers do: LibreOffice's WMF of a drawing, its size
# raised by 11 words by the script below; the reference is LibreOffice's
# own rendering of the altered file, cut to the drawing.
make_wmf_size_fixtures() {
  cat > drawing.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="5cm" height="3.75cm" viewBox="0 0 400 300">
  <rect x="20" y="20" width="160" height="120" fill="#d02020" stroke="#000000" stroke-width="6"/>
  <ellipse cx="290" cy="90" rx="80" ry="60" fill="#2040c0"/>
  <polygon points="40,280 200,170 360,280" fill="#20a040"/>
</svg>
SVG
  q soffice --headless --convert-to wmf drawing.svg > /dev/null
  perl -e 'local $/; my $f = <STDIN>; substr($f, 22 + 6, 4) = pack("V", unpack("V", substr($f, 22 + 6, 4)) + 11); print $f' \
    < drawing.wmf > "$out/wmf_size_with_placeable.wmf"
  cp "$out/wmf_size_with_placeable.wmf" rendered.wmf
  q soffice --headless --convert-to png rendered.wmf > /dev/null
  convert rendered.png -trim +repage -depth 8 ppm:"$out/wmf_size_with_placeable.ref.pnm"
}
# An EMF whose paths are Bezier curves carried on by lines: LibreOffice's
# EMF of a drawing of a filled circle with a wide outline (its writer fills
# the circle as one path and the outline as paths of curves and lines); the
# reference is LibreOffice's own rendering of the drawing, cut to it.
make_emf_curves_fixtures() {
  cat > circle.fodg <<'FODG'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:automatic-styles>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="solid"
   draw:fill-color="#3070d0" draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.8cm"/></style:style>
 </office:automatic-styles>
 <office:body><office:drawing><draw:page draw:name="page1">
  <draw:circle draw:style-name="gr1" svg:x="2cm" svg:y="2cm" svg:width="4cm" svg:height="4cm"/>
 </draw:page></office:drawing></office:body>
</office:document>
FODG
  q soffice --headless --convert-to emf circle.fodg > /dev/null
  q soffice --headless --convert-to png circle.fodg > /dev/null
  cp circle.emf "$out/emf_libreoffice_circle.emf"
  convert circle.png -trim +repage -depth 8 ppm:"$out/emf_libreoffice_circle.ref.pnm"
}
if [ "${1:-}" = emf-curves ]; then
  make_emf_curves_fixtures
  exit 0
fi

if [ "${1:-}" = wmf-size ]; then
  make_wmf_size_fixtures
  exit 0
fi

# TIFF grey of floating-point samples. Values between -3.14 and 3.14 (a
# product of sines) written as 32- and 64-bit samples by libtiff's raw2tiff;
# the reference is ImageMagick's reading, 0 to 1 from black to white and
# what lies outside clipped, as GraphicsMagick and the test suites'
# reference renderings show such files. And a grey ramp that ImageMagick writes as 32-bit samples
# over the range -4 to 4, which it names in SMinSampleValue and
# SMaxSampleValue: read over that range, the file gives the ramp back.
make_float_tiff_fixtures() {
  perl -e 'for my $d ("f<", "d<") { open(my $fh, ">:raw", $d eq "f<" ? "f32.raw" : "f64.raw") or die;
    for my $y (0 .. 23) { for my $x (0 .. 39) { print $fh pack($d, 3.14159 * sin($x * 0.2 + $y * 0.1) * cos($y * 0.15)) } } }'
  raw2tiff -w 40 -l 24 -b 1 -d float -p minisblack -c none f32.raw "$out/tif_float32.tif"
  raw2tiff -w 40 -l 24 -b 1 -d double -p minisblack -c none f64.raw "$out/tif_float64.tif"
  convert-im6.q16 "$out/tif_float32.tif" -depth 16 pgm:- | pamdepth 255 > "$out/tif_float.ref.pnm"
  awk 'BEGIN { w = 40; h = 24; printf "P2\n%d %d\n255\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%d\n", (x * 6 + y * 5) % 256 }' > ramp.pgm
  # It warns of a tag it does not know (the predictor) and exits 1.
  q convert-im6.q16hdri ramp.pgm -define quantum:format=floating-point -depth 32 \
    -define quantum:minimum=-4 -define quantum:maximum=4 "$out/tif_float_tagged_range.tif" ||
    [ -s "$out/tif_float_tagged_range.tif" ]
  convert ramp.pgm pgm:"$out/tif_float_tagged_range.ref.pnm"
}
# JPEG 2000 colour spaces and channel roles, on a 38 x 24 picture (even
# sides: opj_compress reads a subsampled raw plane of w x h / 4 samples).
# opj_compress codes sYCC 4:2:0 with a fourth full-size component, which its
# JP2 file names sYCC without channel definitions; the same code stream
# alone (taken out of the file's jp2c box) and wrapped again with channel
# definitions naming the fourth opacity; RGBA as a code stream; a code
# stream of alpha, red, green and blue whose channel definitions say so;
# 4:4:4 YCbCr named e-YCC; and four inks named CMYK. make-jp2-boxes.pl writes the boxes no
# encoder here writes. References: opj_decompress, with alpha; the sYCC
# code stream alone is referenced by its JP2 file's decoding.
# CIELab of 8 bits with its ranges and offsets in the file (a* and b* over
# 255 from 128, a D65 illuminant) and of 16 bits with the default ones;
# four 12-bit components each sampled its own way (1x1, 2x1, 1x2, 2x2)
# with no colour space, shown as their first component; five components
# with no channel definitions, shown as opaque colour.
make_jp2_channel_fixtures() {
  LC_ALL=C awk 'function level(v) { return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5) }
  BEGIN { w = 38; h = 24;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
      r = (x * 7 + y * 3) % 256; g = (y * 11 + x) % 256; b = (x * y * 3 + 50) % 256;
      R[x, y] = r; G[x, y] = g; B[x, y] = b; A[x, y] = (x * 13 + y * 17) % 256;
      Y[x, y] = level(0.299 * r + 0.587 * g + 0.114 * b);
      Cb[x, y] = level(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
      Cr[x, y] = level(128 + 0.5 * r - 0.418688 * g - 0.081312 * b) }
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%c", Y[x, y] > "ycca420.raw";
    for (y = 0; y < h; y += 2) for (x = 0; x < w; x += 2) printf "%c", Cb[x, y] > "ycca420.raw";
    for (y = 0; y < h; y += 2) for (x = 0; x < w; x += 2) printf "%c", Cr[x, y] > "ycca420.raw";
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%c", A[x, y] > "ycca420.raw";
    # Planes, one component after another.
    plane("ycc444.raw", Y); plane("ycc444.raw", Cb); plane("ycc444.raw", Cr);
    plane("rgba.raw", R); plane("rgba.raw", G); plane("rgba.raw", B); plane("rgba.raw", A);
    plane("argb.raw", A); plane("argb.raw", R); plane("argb.raw", G); plane("argb.raw", B)
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
      C[x, y] = 255 - R[x, y]; M[x, y] = 255 - G[x, y]; Yl[x, y] = 255 - B[x, y]; K[x, y] = (x * 5 + y * 9) % 200 }
    plane("cmyk.raw", C); plane("cmyk.raw", M); plane("cmyk.raw", Yl); plane("cmyk.raw", K)
    plane("five.raw", R); plane("five.raw", G); plane("five.raw", B); plane("five.raw", A); plane("five.raw", K)
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
      L[x, y] = int(255 * (x + y) / (w + h)); La[x, y] = (x * 9 + 40) % 256; Lb[x, y] = (y * 13 + 60) % 256 }
    plane("lab8.raw", L); plane("lab8.raw", La); plane("lab8.raw", Lb)
    wide("lab16.raw", L, 257, 1, 1); wide("lab16.raw", La, 257, 1, 1); wide("lab16.raw", Lb, 257, 1, 1)
    wide("four12.raw", R, 16, 1, 1); wide("four12.raw", G, 16, 2, 1)
    wide("four12.raw", B, 16, 1, 2); wide("four12.raw", A, 16, 2, 2) }
  function plane(file, P,   x, y) { for (y = 0; y < 24; y++) for (x = 0; x < 38; x++) printf "%c", P[x, y] > file }
  # Samples times m in two bytes, big-endian, at every dx-th column of
  # every dy-th row.
  function wide(file, P, m, dx, dy,   x, y, v) {
    for (y = 0; y < 24; y += dy) for (x = 0; x < 38; x += dx) {
      v = P[x, y] * m; printf "%c%c", int(v / 256), v % 256 > file } }'
  q opj_compress -i ycca420.raw -o "$out/jp2_sycc_alpha.jp2" -n 3 -F 38,24,4,8,u@1x1:2x2:2x2:1x1
  perl -e 'local $/; my $f = <STDIN>; print substr($f, index($f, "jp2c") + 4)' \
    < "$out/jp2_sycc_alpha.jp2" > "$out/j2k_sycc_alpha.j2k"
  perl "$here/make-jp2-boxes.pl" "$out/j2k_sycc_alpha.j2k" "$out/jp2_sycc_alpha_cdef.jp2" 18 0:0:1 1:0:2 2:0:3 3:1:0
  q opj_compress -i rgba.raw -o "$out/j2k_rgba.j2k" -n 3 -F 38,24,4,8,u
  q opj_compress -i argb.raw -o argb.j2k -n 3 -F 38,24,4,8,u
  perl "$here/make-jp2-boxes.pl" argb.j2k "$out/jp2_alpha_first.jp2" 16 0:1:0 1:0:1 2:0:2 3:0:3
  q opj_compress -i ycc444.raw -o ycc444.j2k -n 3 -F 38,24,3,8,u
  perl "$here/make-jp2-boxes.pl" ycc444.j2k "$out/jp2_eycc.jp2" 24
  q opj_compress -i cmyk.raw -o cmyk.j2k -n 3 -F 38,24,4,8,u
  perl "$here/make-jp2-boxes.pl" cmyk.j2k "$out/jp2_cmyk.jp2" 12
  for f in jp2_sycc_alpha.jp2 j2k_rgba.j2k jp2_alpha_first.jp2; do
    q opj_decompress -i "$out/$f" -o ref.png
    pngtopam -alphapam ref.png > "$out/${f%.*}.ref.pam"
  done
  q opj_decompress -i "$out/jp2_eycc.jp2" -o ref.ppm
  cp ref.ppm "$out/jp2_eycc.ref.pnm"
  q opj_decompress -i "$out/jp2_cmyk.jp2" -o ref.ppm
  cp ref.ppm "$out/jp2_cmyk.ref.pnm"
  q opj_compress -i lab8.raw -o lab8.j2k -n 3 -F 38,24,3,8,u
  perl "$here/make-jp2-boxes.pl" lab8.j2k "$out/jp2_lab8.jp2" 14/100,0,255,128,255,128,D65
  q opj_compress -i lab16.raw -o lab16.j2k -n 3 -F 38,24,3,16,u
  perl "$here/make-jp2-boxes.pl" lab16.j2k "$out/jp2_lab16_defaults.jp2" 14
  for f in jp2_lab8 jp2_lab16_defaults; do
    q opj_decompress -i "$out/$f.jp2" -o ref.ppm
    pamdepth 255 ref.ppm > "$out/$f.ref.pnm"
  done
  q opj_compress -i four12.raw -o "$out/j2k_four_samplings.j2k" -n 3 -F 38,24,4,12,u@1x1:2x1:1x2:2x2
  q opj_decompress -i "$out/j2k_four_samplings.j2k" -o ref.pgm
  pamdepth 255 ref.pgm > "$out/j2k_four_samplings.ref.pnm"
  q opj_compress -i five.raw -o "$out/j2k_five_components.j2k" -n 3 -F 38,24,5,8,u
  # Its reference is opaque PAM, so that an opacity read into it shows.
  q opj_decompress -i "$out/j2k_five_components.j2k" -o ref.ppm
  pgmmake 1 38 24 > opaque.pgm
  pamstack -tupletype RGB_ALPHA ref.ppm opaque.pgm > "$out/j2k_five_components.ref.pam" 2>/dev/null
}
# JP2 files whose boxes cannot be right, shown as their code stream says
# and called damaged: channel definitions that describe a channel twice or
# give one a reserved type are ignored (four components: the fourth is
# opacity by their count; five, as one reader's file of six descriptions
# for five channels had it: opaque colour), and image headers whose bit
# depth (11: 12-bit samples), size or component count the code stream
# contradicts (one whose size it contradicts OpenJPEG refuses, and so do
# we). References: opj_decompress, opaque where it writes no alpha.
make_jp2_header_fault_fixtures() {
  boxes() { perl "$here/make-jp2-boxes.pl" "$@"; }
  boxes "$out/j2k_rgba.j2k" "$out/jp2_cdef_channel_twice.jp2" 16 0:0:1 1:0:2 2:0:3 3:1:0 3:1:1
  boxes "$out/j2k_rgba.j2k" "$out/jp2_cdef_reserved_type.jp2" 16 0:0:1 1:0:2 2:0:3 3:3:0
  boxes "$out/j2k_five_components.j2k" "$out/jp2_cdef_six_for_five.jp2" 16 4:0:1 2:0:2 3:0:3 0:1:1 0:1:2 1:3:0
  boxes --ihdr=,,,11 "$out/j2k_rgba.j2k" "$out/jp2_ihdr_other_depth.jp2" 16 0:0:1 1:0:2 2:0:3 3:1:0
  boxes --ihdr=40,,, "$out/j2k_rgba.j2k" "$out/jp2_ihdr_other_width.jp2" 16 0:0:1 1:0:2 2:0:3 3:1:0
  boxes --ihdr=,,3, "$out/j2k_rgba.j2k" "$out/jp2_ihdr_other_count.jp2" 16 0:0:1 1:0:2 2:0:3 3:1:0
  for f in jp2_cdef_channel_twice jp2_cdef_reserved_type jp2_ihdr_other_depth jp2_ihdr_other_count; do
    q opj_decompress -i "$out/$f.jp2" -o ref.png
    pngtopam -alphapam ref.png > "$out/$f.ref.pam"
  done
  q opj_decompress -i "$out/jp2_cdef_six_for_five.jp2" -o ref.ppm
  pgmmake 1 38 24 > opaque.pgm
  pamstack -tupletype RGB_ALPHA ref.ppm opaque.pgm > "$out/jp2_cdef_six_for_five.ref.pam" 2>/dev/null
}
if [ "${1:-}" = jp2-header-faults ]; then
  make_jp2_header_fault_fixtures
  exit 0
fi

if [ "${1:-}" = jp2-channels ]; then
  make_jp2_channel_fixtures
  exit 0
fi

if [ "${1:-}" = float ]; then
  make_float_tiff_fixtures
  exit 0
fi

if [ "${1:-}" = tga-grey-alpha ]; then
  make_tga_grey_alpha_fixtures
  exit 0
fi

if [ "${1:-}" = cmyk16 ] || [ "${1:-}" = levels ]; then
  make_levels_fixtures
  exit 0
fi

# BMP: 24, 8, 4 and 1 bit, the 12-byte core header, RLE8, and a 124-byte header.
q ppmtobmp -bpp=24 src.ppm > "$out/bmp24.bmp"
q ppmtobmp -bpp=8 src.ppm > "$out/bmp8.bmp"
q ppmtobmp -bpp=4 q16.ppm > "$out/bmp4.bmp"
q ppmtobmp -bpp=1 bw.pbm > "$out/bmp1.bmp"
q ppmtobmp -os2 -bpp=8 src.ppm > "$out/bmp8_core.bmp"
convert src.ppm -colors 200 -compress RLE BMP3:"$out/bmp8_rle8.bmp"
convert src.ppm -type TrueColor BMP:"$out/bmp24_v5.bmp"

# ImageMagick's own BMP writer: 124-byte headers that give a palette count,
# run-length coding for 8 bits by default, 16 bits with bit fields (5-6-5
# and 5-5-5), 32 bits with an alpha mask. (Its 40-byte BMP3 header with
# bit fields comes without the masks, so that file is no fixture.)
convert src.ppm -alpha set -channel A -fx '((i*19+j*53)%256)/255' +channel alpha.pam
convert src.ppm -colors 200 -compress none BMP:"$out/bmp8_v5.bmp"
convert src.ppm -colors 200 BMP:"$out/bmp8_rle8_v5.bmp"
convert src.ppm -colors 16 BMP:"$out/bmp4_v5.bmp"
convert bw.pbm -colors 2 BMP:"$out/bmp1_v5.bmp"
convert src.ppm -define bmp:subtype=RGB565 BMP:"$out/bmp16_565_v5.bmp"
convert src.ppm -define bmp:subtype=RGB555 BMP:"$out/bmp16_555_v5.bmp"
convert alpha.pam BMP:"$out/bmp32_alpha.bmp"

# Icons: one 16-colour image, and three images of different sizes.
q ppmtowinicon q16.ppm > "$out/ico4.ico"
pnmscale -xsize 8 -ysize 8 src.ppm > s8.ppm 2>/dev/null
pnmscale -xsize 16 -ysize 16 src.ppm > s16.ppm 2>/dev/null
q ppmtowinicon -truetransparent s8.ppm s16.ppm src.ppm > "$out/ico3.ico" || q ppmtowinicon s8.ppm s16.ppm src.ppm > "$out/ico3.ico"
# ImageMagick's icons: a 256-pixel PNG entry (size byte 0), then 48 and 16
# pixels at 32 bits with alpha and an AND mask (scaled by pixel
# replication, which keeps the PNG small).
convert alpha.pam -filter point -define icon:auto-resize=256,48,16 ICO:"$out/ico_png256.ico"

# WBMP.
q pbmtowbmp bw.pbm > "$out/wbmp.wbmp"
q pbmtowbmp wide.pbm > "$out/wbmp_wide.wbmp"

# PCX: 24-bit (3 planes), 256 colours, 16 colours in 4 planes, 4-bit packed, monochrome.
q ppmtopcx -24bit src.ppm > "$out/pcx24.pcx"
q ppmtopcx -8bit src.ppm > "$out/pcx8.pcx"
q ppmtopcx -planes=4 q16.ppm > "$out/pcx4planes.pcx"
q ppmtopcx -packed q16.ppm > "$out/pcx4packed.pcx"
q ppmtopcx bw.pbm > "$out/pcx1.pcx"
# ImageMagick's PCX: 24 bits, 256 colours, and four planes with alpha.
convert src.ppm PCX:"$out/pcx24_im.pcx"
convert src.ppm -colors 200 PCX:"$out/pcx8_im.pcx"
# The same file with 20 bytes of padding between its data and its palette,
# which ZSoft's description finds 769 bytes before the end (reference:
# pcx8_im's; ImageMagick takes the padding for the palette).
{ head -c -769 "$out/pcx8_im.pcx"; head -c 20 /dev/zero; tail -c 769 "$out/pcx8_im.pcx"; } \
  > "$out/pcx8_palette_after_padding.pcx"
convert alpha.pam PCX:"$out/pcx32_alpha.pcx"
# ImageMagick's stored PCX (encoding 0): 24 bits and 256 colours.
convert src.ppm -compress none PCX:"$out/pcx24_stored_im.pcx"
convert src.ppm -colors 200 -compress none PCX:"$out/pcx8_stored_im.pcx"

# Targa: true colour plain and run-length, colour-mapped plain and run-length, grey.
q ppmtotga -rgb -norle src.ppm > "$out/tga24.tga"
q ppmtotga -rgb src.ppm > "$out/tga24_rle.tga"
q ppmtotga -cmap -norle src.ppm > "$out/tga8_cmap.tga"
q ppmtotga -cmap src.ppm > "$out/tga8_cmap_rle.tga"
q ppmtotga -mono src.ppm > "$out/tga8_grey_rle.tga"
# ImageMagick's Targa with alpha, plain and run-length.
convert alpha.pam TGA:"$out/tga32_alpha.tga"
convert alpha.pam -compress RLE TGA:"$out/tga32_alpha_rle.tga"

# ---- TIFF, JPEG and PNG ----
# A 37 x 21 picture: odd sizes, wider than one 16-pixel tile.
awk 'BEGIN { w = 37; h = 21; printf "P3\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%d %d %d\n", (x * 7 + y * 3) % 256, (y * 12 + x) % 256, (x * y * 5 + 40) % 256 }' > big.ppm
ppmtopgm big.ppm > big.pgm
pgmtopbm -threshold big.pgm > big.pbm
for n in 2 4 16 200; do pnmquant $n big.ppm > big$n.ppm 2>/dev/null; done

# TIFF: strips of 4 rows uncompressed, then tiffcp's compressions, 16 x 16
# tiles, the grey depths, palettes of 1 to 8 bits, alpha, three pages,
# orientation 3 and a resolution in centimetres.
q pnmtotiff -none -rowsperstrip 4 big.ppm > "$out/tif_rgb.tif"
tiffcp -c lzw:2 -r 5 "$out/tif_rgb.tif" "$out/tif_rgb_lzw.tif"
tiffcp -c packbits "$out/tif_rgb.tif" "$out/tif_rgb_packbits.tif"
tiffcp -c zip "$out/tif_rgb.tif" "$out/tif_rgb_deflate.tif"
tiffcp -c jpeg:r:90 -r 16 "$out/tif_rgb.tif" "$out/tif_rgb_jpeg.tif"
tiffcp -c jpeg:90 -r 16 "$out/tif_rgb.tif" "$out/tif_ycbcr_jpeg.tif"
tiffcp -c lzw -t -w 16 -l 16 "$out/tif_rgb.tif" "$out/tif_rgb_tiled.tif"
q pnmtotiff -lzw -rowsperstrip 8 big.pgm > "$out/tif_grey8.tif"
tiffcp -c packbits -t -w 16 -l 16 "$out/tif_grey8.tif" "$out/tif_grey8_tiled.tif"
pamdepth 65535 big.pgm | q pnmtotiff -none > "$out/tif_grey16.tif"
pamdepth 15 big.pgm | q pnmtotiff -none > "$out/tif_grey4.tif"
pamdepth 3 big.pgm | q pnmtotiff -none > "$out/tif_grey2.tif"
q pnmtotiff -g4 big.pbm > "$out/tif_bw_g4.tif"
q pnmtotiff -lzw big200.ppm > "$out/tif_pal8.tif"
convert big16.ppm -type Palette -depth 4 "$out/tif_pal4.tif"
convert big4.ppm -type Palette -depth 2 "$out/tif_pal2.tif"
convert big2.ppm -type Palette -depth 1 "$out/tif_pal1.tif"
convert big.ppm \( big.pgm -negate \) -alpha off -compose CopyOpacity -composite -compress lzw "$out/tif_rgba.tif"
tiffcp "$out/tif_bw_g4.tif" "$out/tif_pal4.tif" "$out/tif_rgb_lzw.tif" "$out/tif_pages.tif"
for o in 3 5 6 7 8; do
  cp "$out/tif_grey8.tif" "$out/tif_orient$o.tif"
  tiffset -s 274 $o "$out/tif_orient$o.tif"
done
cp "$out/tif_grey8.tif" "$out/tif_cm.tif"
tiffset -s 296 3 "$out/tif_cm.tif"
tiffset -s 282 118.11 "$out/tif_cm.tif"
tiffset -s 283 118.11 "$out/tif_cm.tif"

# JPEG: cjpeg at quality 90, grey and progressive; ImageMagick's CMYK
# (Adobe's inverted values); EXIF blocks written by exiftool, little- and
# big-endian, with a thumbnail, and with an ISO of 2 and an orientation of 9.
cjpeg -quality 90 big.ppm > "$out/jpg_rgb.jpg"
cjpeg -quality 90 -grayscale big.ppm > "$out/jpg_grey.jpg"
cjpeg -quality 90 -progressive big.ppm > "$out/jpg_progressive.jpg"
convert big.ppm -colorspace CMYK -quality 90 "$out/jpg_cmyk.jpg"
cp "$out/jpg_rgb.jpg" "$out/jpg_exif_ii.jpg"
exiftool -q -overwrite_original -ExifByteOrder=II -Make=Vistrel "-Model=Test Camera" \
  "-DateTimeOriginal=2024:01:02 03:04:05" -XResolution=72 -YResolution=72 -ResolutionUnit=inches \
  -ExposureTime=1/125 -FNumber=5.6 -ISO=200 -Orientation#=6 -FocalLength=35 -EXIF:Flash#=1 \
  "-UserComment=hello exif" "-Comment=a comment" "$out/jpg_exif_ii.jpg"
pnmscale -xsize 8 -ysize 5 big.ppm 2>/dev/null | cjpeg > thumb.jpg
cp "$out/jpg_rgb.jpg" "$out/jpg_exif_mm.jpg"
exiftool -q -overwrite_original -ExifByteOrder=MM -Make=Vistrel -XResolution=300 -YResolution=300 \
  -ResolutionUnit=inches "-ThumbnailImage<=thumb.jpg" -IFD1:XResolution=300 -IFD1:YResolution=300 \
  "$out/jpg_exif_mm.jpg"
cp "$out/jpg_rgb.jpg" "$out/jpg_exif_iso2.jpg"
exiftool -q -overwrite_original -ISO=2 -Orientation#=9 "$out/jpg_exif_iso2.jpg"

# PNG: pnmtopng's colour, grey (8, 2 and 1 bit), palettes of 8, 4 and 2
# bits, a palette and a grey file with tRNS, interlaced files, 16 bits,
# alpha and pHYs; ImageMagick's interlaced alpha and 16-bit grey with alpha
# (without its date chunks, so the files stay the same).
pamdepth 3 big.pgm > grey2.pgm
pnminvert big.pgm > mask.pgm
# 16-bit samples whose low bytes differ from their high bytes.
awk 'BEGIN { w = 37; h = 21; printf "P3\n%d %d\n65535\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%d %d %d\n", (x * 1789 + y * 997) % 65536, (y * 4099 + x * 13) % 65536, (x * y * 211 + 7) % 65536 }' > wide.ppm
q pnmtopng big.ppm > "$out/png_rgb.png"
q pnmtopng big.pgm > "$out/png_grey8.png"
q pnmtopng grey2.pgm > "$out/png_grey2.png"
q pnmtopng big.pbm > "$out/png_bw.png"
q pnmtopng big200.ppm > "$out/png_pal8.png"
q pnmtopng big16.ppm > "$out/png_pal4.png"
q pnmtopng big4.ppm > "$out/png_pal2.png"
first16=$(pnmcut 0 0 1 1 big16.ppm | pnmnoraw | tail -1 | awk '{ printf "rgb:%02x/%02x/%02x", $1, $2, $3 }')
q pnmtopng -transparent="=$first16" big16.ppm > "$out/png_pal_trns.png"
firstgrey=$(pnmcut 0 0 1 1 big.pgm | pnmnoraw | tail -1 | awk '{ printf "rgb:%02x/%02x/%02x", $1, $1, $1 }')
q pnmtopng -transparent="=$firstgrey" big.pgm > "$out/png_grey_trns.png"
q pnmtopng -interlace big.ppm > "$out/png_interlaced.png"
q pnmtopng -interlace grey2.pgm > "$out/png_grey2_interlaced.png"
q pnmtopng wide.ppm > "$out/png_rgb16.png"
q pnmtopng -alpha=mask.pgm big.ppm > "$out/png_rgba.png"
q pnmtopng -size="2835 2835 1" big.ppm > "$out/png_phys.png"
png() { target=$1; shift; convert "$@" -strip -define png:exclude-chunks=date,time "$target"; }
png "$out/png_rgba_interlaced.png" big.ppm mask.pgm -alpha off -compose CopyOpacity -composite -interlace PNG
png "$out/png_ga16.png" big.pgm mask.pgm -alpha off -compose CopyOpacity -composite \
  -define png:bit-depth=16 -define png:color-type=4

# Reference decodings by the netpbm decoders; ImageMagick decodes what
# bmptopnm does not read (run-length BMP).
for f in "$out"/bmp{24,24_v5,8,4,1,8_core,8_rle8}.bmp; do
  q bmptopnm "$f" > "${f%.bmp}.ref.pnm" || convert "$f" -depth 8 ppm:"${f%.bmp}.ref.pnm"
done
for f in bmp8_v5 bmp8_rle8_v5 bmp4_v5 bmp1_v5 bmp16_565_v5 bmp16_555_v5; do
  convert "$out/$f.bmp" -depth 8 ppm:"$out/$f.ref.pnm"
done
# With alpha: PAM references that keep it.
convert "$out/bmp32_alpha.bmp" -depth 8 pam:"$out/bmp32_alpha.ref.pam"
convert "$out/ico_png256.ico[1]" -depth 8 pam:"$out/ico_png256_frame1.ref.pam"
convert "$out/ico_png256.ico[2]" -depth 8 pam:"$out/ico_png256_frame2.ref.pam"
for f in "$out"/pcx{24,8,4planes,4packed,1}.pcx; do q pcxtoppm "$f" > "${f%.pcx}.ref.pnm"; done
for f in "$out"/tga{24,24_rle,8_cmap,8_cmap_rle,8_grey_rle}.tga; do q tgatoppm "$f" > "${f%.tga}.ref.pnm"; done
for f in pcx24_im pcx8_im pcx24_stored_im pcx8_stored_im; do convert "$out/$f.pcx" -depth 8 ppm:"$out/$f.ref.pnm"; done
# ImageMagick's Targa reader keeps the rows in file order and only notes the
# orientation, so its references are turned the way the file says.
for f in pcx32_alpha.pcx tga32_alpha.tga tga32_alpha_rle.tga; do
  convert "$out/$f" -auto-orient -depth 8 pam:"$out/${f%.*}.ref.pam"
done
for f in "$out"/*.wbmp; do q wbmptopbm "$f" > "${f%.wbmp}.ref.pnm"; done
# tifftopnm writes every page of a file: each page of the multi-page file
# gets its own reference.
# tifftopnm knows no YCbCr: libtiff's own tiff2rgba converts that file first.
for f in "$out"/tif_*.tif; do
  case "$f" in
  */tif_pages.tif) ;;
  # tifftopnm does not turn pages whose rows are columns (orientations 5 to
  # 8); ImageMagick does.
  */tif_orient[5-8].tif) convert "$f" -auto-orient -depth 8 pgm:"${f%.tif}.ref.pnm" ;;
  */tif_ycbcr_jpeg.tif) tiff2rgba -n "$f" rgb.tif; q tifftopnm rgb.tif > "${f%.tif}.ref.pnm"; rm rgb.tif ;;
  # tifftopnm premultiplies unassociated alpha; images keep the colours as
  # stored, as ImageMagick reads them.
  */tif_rgba.tif) convert "$f" -depth 8 pam:"${f%.tif}.ref.pam" ;;
  *) q tifftopnm "$f" > "${f%.tif}.ref.pnm" ;;
  esac
done
for p in 0 1 2; do
  tiffcp "$out/tif_pages.tif,$p" page.tif
  q tifftopnm page.tif > "$out/tif_pages_$p.ref.pnm"
  rm page.tif
done
# djpeg converts CMYK with rounding, as the decoder does.
for f in "$out"/jpg_*.jpg; do q djpeg -pnm "$f" > "${f%.jpg}.ref.pnm"; done
# How ImageMagick shows the four-colour file (its writer makes YCCK).
imref "$out/jpg_cmyk.jpg" "$out/jpg_cmyk.im.ref.pnm" -colorspace sRGB
# The same file decoded to grey, and quantised to 16 colours (two passes,
# Floyd-Steinberg dithering: libjpeg's defaults, which the decoder keeps).
q djpeg -pnm -grayscale "$out/jpg_rgb.jpg" > "$out/jpg_rgb.grey.ref.pnm"
q djpeg -pnm -colors 16 "$out/jpg_rgb.jpg" > "$out/jpg_rgb.q16.ref.pnm"
# Palette files keep their colours, with tRNS as alpha. Files with an alpha
# channel, or a colour key (tRNS) that makes one, have their reference with
# alpha.
for f in "$out"/png_*.png; do
  case "$f" in
  */png_rgba*.png | */png_ga16.png | */png_grey_trns.png) q pngtopam -alphapam "$f" > "${f%.png}.ref.pam" ;;
  *) q pngtopam "$f" > "${f%.png}.ref.pnm" ;;
  esac
done
# winicontoppm refuses icons that are not square; ImageMagick reads them.
convert "$out/ico4.ico" -depth 8 ppm:"$out/ico4.ref.pnm"
convert "$out/ico3.ico[2]" -depth 8 ppm:"$out/ico3_frame2.ref.pnm"
# The entry nearest 32 x 32, which the class library's icon shows.
convert "$out/ico3.ico[1]" -depth 8 ppm:"$out/ico3_frame1.ref.pnm"

# The JPEG 2000 family. A 37 x 23 picture: large enough for four wavelet
# resolutions. JPEG 2000 by opj_compress (lossy at ratio 20, lossless,
# grey, 12-bit grey, and a 4:2:0 YCbCr raw picture as code stream and as an
# sYCC JP2), each decoded by opj_decompress as its reference; PGX written by
# opj_decompress from the grey code streams; PNM in every form netpbm
# writes; Sun raster by pnmtorast (runs by default, -standard, 24 bits,
# grey, monochrome) against rasttopnm. Precisions above 8 bits are
# referenced at 8 bits by pamdepth.
awk 'BEGIN { w = 37; h = 23; printf "P3\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%d %d %d\n", (x * 7 + y * 3) % 256, (y * 11 + x) % 256, (x * y * 3 + 50) % 256 }' > j.ppm
# A smooth grey ramp: at the encoder's default rate (0.9 of the raw size)
# it still fits losslessly, so it round-trips unchanged.
awk 'BEGIN { w = 37; h = 23; printf "P2\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%d\n", x * 5 + y * 3 }' > j.pgm
awk 'BEGIN { w = 37; h = 23; printf "P2\n%d %d\n4095\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf "%d\n", (x * 97 + y * 151) % 4096 }' > j12.pgm
# Y at full size, then Cb and Cr at half size each way (19 x 12). Byte
# values need the C locale, or awk writes characters above 127 as UTF-8.
LC_ALL=C awk 'BEGIN { for (y = 0; y < 23; y++) for (x = 0; x < 37; x++) printf "%c", (x * 6 + y * 4) % 256;
  for (y = 0; y < 12; y++) for (x = 0; x < 19; x++) printf "%c", 100 + x * 3;
  for (y = 0; y < 12; y++) for (x = 0; x < 19; x++) printf "%c", 90 + y * 6 }' > j420.raw
# Two components, the first subsampled: the second is wider than the first.
LC_ALL=C awk 'BEGIN { for (y = 0; y < 12; y++) for (x = 0; x < 19; x++) printf "%c", 10 + x * 5 + y;
  for (y = 0; y < 23; y++) for (x = 0; x < 37; x++) printf "%c", (x * 6 + y * 4) % 256 }' > j2c.raw
q opj_compress -i j2c.raw -o "$out/j2k_two_cmpts.j2k" -n 3 -F 37,23,2,8,u@2x2:1x1
q opj_compress -i j.ppm -o "$out/jp2_rgb.jp2" -r 20 -n 4
q opj_compress -i j.ppm -o "$out/j2k_rgb.j2k" -n 4
q opj_compress -i j.pgm -o "$out/jp2_grey.jp2" -n 4
q opj_compress -i j12.pgm -o "$out/j2k_grey12.j2k" -n 4
q opj_compress -i j420.raw -o "$out/j2k_ycc420.j2k" -n 3 -F 37,23,3,8,u@1x1:2x2:2x2
q opj_compress -i j420.raw -o "$out/jp2_sycc420.jp2" -n 3 -F 37,23,3,8,u@1x1:2x2:2x2
q opj_decompress -i "$out/jp2_grey.jp2" -o "$out/pgx8.pgx"
mv "$out/pgx8_0.pgx" "$out/pgx8.pgx" 2>/dev/null || true
q opj_decompress -i "$out/j2k_grey12.j2k" -o "$out/pgx12.pgx"
mv "$out/pgx12_0.pgx" "$out/pgx12.pgx" 2>/dev/null || true
for f in jp2_rgb.jp2 j2k_rgb.j2k j2k_ycc420.j2k jp2_sycc420.jp2; do
  q opj_decompress -i "$out/$f" -o "$tmp/ref.ppm"; cp "$tmp/ref.ppm" "$out/${f%.*}.ref.pnm"
done
q opj_decompress -i "$out/jp2_grey.jp2" -o "$tmp/ref.pgm"; cp "$tmp/ref.pgm" "$out/jp2_grey.ref.pnm"
cp "$out/jp2_grey.ref.pnm" "$out/pgx8.ref.pnm"
# Its second component as opj_decompress writes it (8-bit PGX: a header
# line, then one byte a sample), made a PGM.
q opj_decompress -i "$out/j2k_two_cmpts.j2k" -o "$tmp/two.pgx"
{ printf 'P5\n37 23\n255\n'; tail -c 851 "$tmp/two_1.pgx"; } > "$out/j2k_two_cmpts_frame1.ref.pnm"
q opj_decompress -i "$out/j2k_grey12.j2k" -o "$tmp/ref.pgm"; pamdepth 255 "$tmp/ref.pgm" > "$out/j2k_grey12.ref.pnm"
cp "$out/j2k_grey12.ref.pnm" "$out/pgx12.ref.pnm"

pnmtopnm j.ppm > "$out/pnm_p6.ppm" 2>/dev/null || cp j.ppm "$out/pnm_p6.ppm"
q pamtopnm -plain < "$out/pnm_p6.ppm" > "$out/pnm_p3.ppm" || q pnmtoplainpnm "$out/pnm_p6.ppm" > "$out/pnm_p3.ppm"
q pnmtopnm j.pgm > "$out/pnm_p5.pgm" || cp j.pgm "$out/pnm_p5.pgm"
q pnmtoplainpnm "$out/pnm_p5.pgm" > "$out/pnm_p2.pgm"
q pamdepth 65535 "$out/pnm_p6.ppm" > "$out/pnm_p6_16bit.ppm"
pgmtopbm -threshold j.pgm > "$out/pnm_p4.pbm" 2>/dev/null
q pnmtoplainpnm "$out/pnm_p4.pbm" > "$out/pnm_p1.pbm"
q pamdepth 100 "$out/pnm_p5.pgm" > "$out/pnm_p5_maxval100.pgm"
for f in pnm_p6.ppm pnm_p3.ppm pnm_p5.pgm pnm_p2.pgm pnm_p4.pbm pnm_p1.pbm; do
  q pamtopnm < "$out/$f" > "$out/${f%.*}.ref.pnm" || q pnmtopnm "$out/$f" > "$out/${f%.*}.ref.pnm"
done
q pamdepth 255 "$out/pnm_p6_16bit.ppm" > "$out/pnm_p6_16bit.ref.pnm"
q pamdepth 255 "$out/pnm_p5_maxval100.pgm" > "$out/pnm_p5_maxval100.ref.pnm"
# Every sample of a maxval that is not 2^n - 1, of one byte and of two.
pgmramp -lr 101 1 | pamdepth 100 > "$out/pnm_ramp100.pgm"
pgmramp -lr -maxval 65535 1001 1 | pamdepth 1000 > "$out/pnm_ramp1000.pgm"
for f in pnm_ramp100 pnm_ramp1000; do
  pamdepth 255 "$out/$f.pgm" > "$out/$f.ref.pnm"
done

q pnmtorast src.ppm > "$out/ras8_cmap_rle.ras"
q pnmtorast -standard src.ppm > "$out/ras8_cmap.ras"
q pnmtorast j.ppm > "$out/ras24.ras"
q pnmtorast j.pgm > "$out/ras8_grey_rle.ras"
q pnmtorast bw.pbm > "$out/ras1_rle.ras"
q pnmtorast -standard bw.pbm > "$out/ras1.ras"
for f in "$out"/*.ras; do q rasttopnm "$f" > "${f%.ras}.ref.pnm"; done

# Metafiles. Placeable WMF written record by record by
# make-wmf-fixtures.pl and rendered by libwmf's wmf2gd at the size the
# placeable header gives at 96 dpi. EMF by fig2dev (1200 dpi device units)
# against fig2dev's own PPM of the same figure at 1200 dpi, and by pstoedit
# (OpenOffice-compatible EMF, 72 dpi) against Ghostscript at 72 dpi,
# unantialiased. The EMF references are cut to the drawing (the two tools
# frame it with different margins); the tests cut the decoded image alike.
perl "$here/make-wmf-fixtures.pl" "$out"
wmf2gd --maxwidth=96 --maxheight=64 --maxsize -o ref.png "$out/wmf_shapes.wmf" > /dev/null 2>&1
pngtopnm ref.png > "$out/wmf_shapes.ref.pnm"
wmf2gd --maxwidth=192 --maxheight=128 --maxsize -o ref.png "$out/wmf_window.wmf" > /dev/null 2>&1
pngtopnm ref.png > "$out/wmf_window.ref.pnm"
# Filled shapes only: fig2dev's EMF and PostScript drivers draw outlines
# of different widths.
cat > shapes.fig <<'FIG'
#FIG 3.2
Landscape
Center
Inches
Letter
100.00
Single
-2
1200 2
2 2 0 0 0 4 50 -1 20 0.000 0 0 -1 0 0 5
	 30 30 150 30 150 90 30 90 30 30
1 1 0 0 1 2 50 -1 20 0.000 1 0.0000 210 75 60 38 210 75 270 75
2 3 0 0 0 1 50 -1 20 0.000 0 0 -1 0 0 7
	 30 120 90 165 150 120 210 165 210 180 30 180 30 120
2 3 0 0 0 6 50 -1 20 0.000 0 0 -1 0 0 4
	 210 135 270 180 180 180 210 135
2 2 0 0 0 5 40 -1 20 0.000 0 0 -1 0 0 5
	 120 60 240 60 240 110 120 110 120 60
FIG
fig2dev -L emf shapes.fig "$out/emf_fig2dev.emf"
fig2dev -L ppm -m 15 shapes.fig ref.ppm
convert ref.ppm -trim +repage -depth 8 ppm:"$out/emf_fig2dev.ref.pnm"
cat > shapes.ps <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 160 100
1 0 0 setrgbcolor 10 50 60 40 rectfill
0 0.6 0 setrgbcolor newpath 110 70 25 0 360 arc closepath fill
0 0 1 setrgbcolor newpath 10 10 moveto 80 45 lineto 150 10 lineto closepath fill
0.5 0.2 0.6 setrgbcolor /Helvetica-Bold findfont 18 scalefont setfont 60 20 moveto (Vx) show
showpage
PS
pstoedit -q -f "emf:-OO" shapes.ps "$out/emf_pstoedit.emf" > /dev/null 2>&1
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dEPSCrop -dTextAlphaBits=1 -dGraphicsAlphaBits=1 \
  -sOutputFile=ref.ppm shapes.ps
convert ref.ppm -trim +repage -depth 8 ppm:"$out/emf_pstoedit.ref.pnm"

ls -l "$out"

# Pictures drawn over white by their alpha, as the class library's bitmap
# and icon draw them: an 8 x 4 picture whose first column is clear and
# last opaque, written by ImageMagick at 32 bits with a 124-byte header and
# an alpha mask, and at 16 bits as ARGB4444; a 48-pixel icon of a soft
# circle, black at 30 % opacity, at 32 bits with alpha. The references:
# ImageMagick's flattening of each over white, and the 32-bit file's
# colours with its alpha left out. ImageMagick reads a 4-bit channel v as
# v * 16 (15 gives 240, so opaque pixels come out part clear) where bit
# replication, which the bitmap uses, gives v * 17: its reading of the
# ARGB4444 file is widened by 17/16 before it is flattened.
make_drawn_alpha_fixtures() {
  awk 'BEGIN { w = 8; h = 4; printf "P3\n%d %d\n255\n", w, h;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      printf "%d %d %d\n", (x * 37 + y * 11 + 20) % 256, (y * 67 + x * 5 + 200) % 256, (x * y * 29 + 90) % 256 }' > c84.ppm
  convert c84.ppm -alpha set -channel A -fx 'i == 0 ? 0 : (i == 7 ? 1 : ((i * 41 + j * 67) % 256) / 255)' +channel a84.pam
  convert a84.pam BMP:"$out/bmp32_alpha8x4.bmp"
  convert a84.pam -define bmp:subtype=ARGB4444 BMP:"$out/bmp16_argb4444.bmp"
  convert -size 48x48 xc:none -fill 'rgba(0,0,0,0.3)' -draw 'circle 24,24 24,4' "$out/ico32_soft.ico"
  for f in bmp32_alpha8x4.bmp ico32_soft.ico; do
    convert "$out/$f" -background white -flatten -depth 8 ppm:"$out/${f%.*}.white.ref.pnm"
  done
  convert "$out/bmp16_argb4444.bmp" -channel RGBA -fx 'u * 17 / 16' +channel -background white -flatten \
    -depth 8 ppm:"$out/bmp16_argb4444.white.ref.pnm"
  convert "$out/bmp32_alpha8x4.bmp" -alpha off -depth 8 ppm:"$out/bmp32_alpha8x4.opaque.ref.pnm"
}
make_drawn_alpha_fixtures
