#!/usr/bin/env bash
# The TIFF section of the pictures' peer matrix: every layout ImageMagick,
# tiffcp, GraphicsMagick and Pillow make of a few small pictures, and cut
# copies of many of them. Run by scripts/peer-matrix-pictures.sh with the
# folder to fill; the pictures the files are made of stay in its src/.
set -uo pipefail
. "$(dirname "$0")/cut-copies.bash"
out=$1
cd "$out"
echo 6 > format-id
mkdir -p src
magick=${PEER_MAGICK:-/usr/bin/convert}
pillow=/usr/bin/python3  # Debian's python3-pil
# ImageMagick warns of tags it sets for libtiff to refuse (a predictor for
# floating point) and still writes the file: only a missing file is a fault.
im() {
  "$magick" "$@" 2> /dev/null
  [ -f "${!#}" ] || echo "tiff.sh: convert $* wrote nothing" >&2
}
# tiffcp leaves a file without strips where it cannot make the layout.
tcp() { tiffcp "$@" 2> /dev/null || rm -f "${!#}"; }

# Sources: a 70 x 46 photograph (wider than the 16, 32 and 48-pixel tiles),
# its grey, a bilevel copy, and the photograph with a mask of every level of
# alpha, fully transparent and opaque stretches among them.
im rose: src/rgb.ppm
im src/rgb.ppm -colorspace Gray src/grey.pgm
im src/rgb.ppm -colorspace Gray -threshold 50% -type Bilevel src/bw.pbm
im -size 46x70 gradient:black-white -rotate 90 src/ramp.pgm
im src/ramp.pgm -fx 'u < 0.1 ? 0 : u > 0.9 ? 1 : u' src/mask.pgm
im src/rgb.ppm src/mask.pgm -alpha off -compose CopyOpacity -composite src/rgba.png
im src/grey.pgm src/mask.pgm -alpha off -compose CopyOpacity -composite src/ga.png

im src/rgba.png -depth 8 src/rgba.pam
im src/ga.png -depth 8 src/ga.pam

# The sweeps, thinned in the fast mode (PEER_FAST=1) to a few of each:
# every kind of file is still made.
if [ "${PEER_FAST:-0}" = 1 ]; then
  depths="1 2 4 8 12 16 24 32" alpha_depths="1 8 16 32" float_depths="32"
  cp_sources="rgb-8 grey-16 cmyk-8 greyalpha-8 float-rgb-32" cp_codecs="none lzw:2 zip:2 zstd" cp_tiles="16 80"
  or_sources="im-rgb-8 cp-rgb-8-tile16 im-bw-none" pil_codecs="raw"
else
  depths="$(seq 1 16) 24 32" alpha_depths="1 2 4 5 8 10 12 16 24 32" float_depths="16 24 32 64"
  cp_sources="rgb-8 rgba-8 grey-8 rgb-16 grey-16 cmyk-8 cmyk-16 rgb-4 grey-4 greyalpha-8 float-rgb-32"
  cp_codecs="none lzw lzw:2 zip zip:2 packbits lzma zstd zstd:2" cp_tiles="16 32 48 80"
  or_sources="im-rgb-8 im-grey-8 im-rgba-8 cp-rgb-8-tile16 cp-rgb-8-tile32-separate im-palette-16 im-bw-none im-rgb-12
    im-cmyk-16 im-float-rgb-32"
  pil_codecs="raw tiff_lzw tiff_adobe_deflate packbits"
fi

# GraphicsMagick's reader is the second peer, where ours and ImageMagick's
# differ.
echo 'gm convert "$1" -colorspace RGB -depth 16 pam:"$2"' > second-peer

# ImageMagick at every integer depth it writes: grey, min-is-white, RGB,
# CMYK, with alpha unassociated and associated; floating point at 16, 24,
# 32 and 64 bits.
for d in $depths; do
  im src/grey.pgm -depth "$d" -compress none "im-grey-$d.tif"
  im src/rgb.ppm -depth "$d" -compress none "im-rgb-$d.tif"
  im src/rgba.png -depth "$d" -compress none "im-rgba-$d.tif"
done
for d in $alpha_depths; do
  im src/ga.png -depth "$d" -compress none "im-greyalpha-$d.tif"
  im src/grey.pgm -depth "$d" -define tiff:photometric=min-is-white -compress none "im-miniswhite-$d.tif"
  im src/rgb.ppm -colorspace CMYK -depth "$d" -compress none "im-cmyk-$d.tif"
  im src/rgba.png -colorspace CMYK -depth "$d" -compress none "im-cmyka-$d.tif"
  im src/rgba.png -depth "$d" -define tiff:alpha=associated -compress none "im-rgba-assoc-$d.tif"
done
for d in $float_depths; do
  fp=(-define quantum:format=floating-point -depth "$d")
  im src/grey.pgm "${fp[@]}" "im-float-grey-$d.tif"
  im src/ga.png "${fp[@]}" "im-float-greyalpha-$d.tif"
  im src/rgb.ppm "${fp[@]}" "im-float-rgb-$d.tif"
  im src/rgba.png "${fp[@]}" "im-float-rgba-$d.tif"
  im src/rgb.ppm -colorspace CMYK "${fp[@]}" "im-float-cmyk-$d.tif"
done
# The pictures the files of 8 bits and more were made from without loss.
for f in im-*-{8,9,1[0-6],24,32}.tif im-float-*.tif; do
  case $f in
    *cmyk* | *miniswhite* | *assoc*) source= ;;
    im-float-grey-* | im-grey-*) source=src/grey.pgm ;;
    im-float-greyalpha-* | im-greyalpha-*) source=src/ga.pam ;;
    im-float-rgba-* | im-rgba-*) source=src/rgba.pam ;;
    im-float-rgb-* | im-rgb-*) source=src/rgb.ppm ;;
    *) source= ;;
  esac
  [ -n "$source" ] && [ -f "$f" ] && echo "$source" > "${f%.tif}.source"
done

# Of 24 and 32 bits the kinds made through a colour conversion are held
# against the peer's reading of the same picture at 16 bits (a 16-bit
# picture widens to them without loss).
pam=$(dirname "$0")/pam.py
for kind in cmyk cmyka miniswhite rgba-assoc float-cmyk; do
  sibling=im-$kind-16.tif
  [ "$kind" = float-cmyk ] && sibling=im-float-cmyk-32.tif
  [ -f "$sibling" ] || continue
  "$magick" "$sibling" -colorspace sRGB -depth 16 "pam:src/$kind.16.pam" 2> /dev/null &&
    "${PEER_PYTHON:-python3}" "$pam" narrow "src/$kind.16.pam" "src/$kind.pam"
  for d in 24 32; do
    [ -f "im-$kind-$d.tif" ] && [ -f "src/$kind.pam" ] && echo "src/$kind.pam" > "im-$kind-$d.source"
  done
done
# ImageMagick misreads its own 1-bit grey with alpha (black where the bits
# say white), and GraphicsMagick, libtiff's RGBA reader and Pillow refuse
# it: its reference is its strip unpacked by hand, two bits a pixel.
if [ -f im-greyalpha-1.tif ]; then
  "${PEER_PYTHON:-python3}" - im-greyalpha-1.tif im-greyalpha-1.ref.pam << 'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"II*\0", "a little-endian classic TIFF"
(ifd,) = struct.unpack_from("<I", data, 4)
(count,) = struct.unpack_from("<H", data, ifd)
tags = {}
for i in range(count):
    tag, kind, n, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
    tags[tag] = (n, value & 0xFFFF if kind == 3 and n == 1 else value)
one = lambda tag: tags[tag][1]
# One uncompressed strip of 1-bit min-is-black grey and unassociated alpha.
assert (one(259), one(262), one(277), one(338), tags[273][0]) == (1, 1, 2, 2, 1)
width, height, strip = one(256), one(257), one(273)
row_bytes = (width * 2 + 7) // 8
out = bytearray()
for y in range(height):
    row = data[strip + y * row_bytes:strip + (y + 1) * row_bytes]
    bit = lambda k: (row[k // 8] >> (7 - k % 8)) & 1
    for x in range(width):
        g, a = 255 * bit(2 * x), 255 * bit(2 * x + 1)
        out += bytes((g, g, g, a))
with open(sys.argv[2], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height) + out)
PY
  echo "reference: its strip unpacked by hand (ImageMagick shows black where the bits say white; GraphicsMagick, libtiff's RGBA reader and Pillow refuse it)" \
    > im-greyalpha-1.note
fi

# Signed integer samples (SampleFormat 2) of grey, grey with alpha, RGB and
# CMYK at 8, 16 and 32 bits, by ImageMagick and Pillow: the picture's levels
# moved down by half the range (the top bit of each sample flipped).
# ImageMagick moves 16-bit grey back up, so it shows the picture; of the
# rest it shows the stored bits as unsigned, as tifftopnm
# does, and ours shows each as ImageMagick does.
flip_top_bits() {  # BITS IN OUT
  "${PEER_PYTHON:-python3}" - "$@" << 'PY'
import sys
bits, src, dst = int(sys.argv[1]), sys.argv[2], sys.argv[3]
data = bytearray(open(src, "rb").read())
# Little-endian samples: the top bit is in each sample's last byte.
for i in range(bits // 8 - 1, len(data), bits // 8):
    data[i] ^= 0x80
open(dst, "wb").write(bytes(data))
PY
}
for d in 8 16 32; do
  for kind in grey:gray:src/grey.pgm greyalpha:graya:src/ga.pam rgb:rgb:src/rgb.ppm cmyk:cmyk:src/rgb.ppm; do
    IFS=: read -r name map picture <<< "$kind"
    # ImageMagick's 16-bit levels cannot carry alpha 0 moved to the middle
    # of 32 bits: it writes 0x7FFF7FFF, nearly opaque, for clear pixels.
    [ "$name-$d" = greyalpha-32 ] && continue
    "$magick" "$picture" -depth "$d" -endian LSB "$map:src/signed-$name-$d.raw" 2> /dev/null || continue
    flip_top_bits "$d" "src/signed-$name-$d.raw" "src/signed-$name-$d.flipped"
    im -size 70x46 -depth "$d" -endian LSB "$map:src/signed-$name-$d.flipped" -define quantum:format=signed \
      -depth "$d" -endian LSB "im-signed-$name-$d.tif"
    [ "$name-$d" = grey-16 ] && echo "$picture" > "im-signed-$name-$d.source"
  done
done
# Pillow's signed 32-bit grey of the same picture.
"$pillow" - << 'PY'
from PIL import Image
grey = Image.open("src/grey.pgm").convert("L")
# Levels 0 to 255 over the whole signed range.
grey.point(lambda v: v * 16843009 - 2**31, "I").save("pil-signed-I-raw.tif")
PY

# Palettes of 2 to 256 colours (ImageMagick picks 1, 2, 4 or 8 bits), with
# alpha, bilevel, CIELab and YCbCr-in-JPEG, compressions and separate planes.
for n in 2 4 16 200; do
  im src/rgb.ppm -colors "$n" -type Palette "im-palette-$n.tif"
done
im src/rgba.png -colors 64 -type PaletteAlpha "im-palette-alpha.tif"
im src/bw.pbm -compress group4 "im-bw-g4.tif"
im src/bw.pbm -compress fax "im-bw-g3.tif"
im src/bw.pbm -compress none "im-bw-none.tif"
im src/rgb.ppm -colorspace Lab "im-lab-8.tif"
im src/rgb.ppm -colorspace Lab -depth 16 "im-lab-16.tif"
im src/rgb.ppm -compress jpeg -quality 90 "im-ycbcr-jpeg.tif"
for c in lzw zip rle lzma zstd webp; do
  im src/rgb.ppm -compress "$c" "im-rgb-$c.tif"
  im src/rgba.png -compress "$c" "im-rgba-$c.tif"
done
im src/rgb.ppm -interlace plane "im-rgb-planar.tif"
im src/rgba.png -interlace plane -depth 16 "im-rgba16-planar.tif"
im src/rgb.ppm -colorspace CMYK -interlace plane "im-cmyk-planar.tif"
im src/rgb.ppm -colorspace CMYK -depth 16 -interlace plane "im-cmyk16-planar.tif"
im src/rgb.ppm -define tiff:tile-geometry=16x16 "im-rgb-tiled-16.tif"
im src/rgb.ppm -define tiff:fill-order=lsb "im-rgb-lsb.tif"
im src/rgb.ppm -endian MSB "im-rgb-msb.tif"
im src/rgb.ppm -depth 16 -endian MSB "im-rgb16-msb.tif"
im src/rgb.ppm -depth 12 -endian MSB "im-rgb12-msb.tif"

# tiffcp of a few of them: every compression libtiff writes here, with
# predictors; tiles of 16, 32 and 48 pixels (narrower than the picture) and
# of 80 (wider); strips of one and of seven rows; separate planes; the
# other fill order; big-endian.
for s in $cp_sources; do
  src=im-$s.tif
  [ -f "$src" ] || continue
  for c in $cp_codecs; do
    tcp -c "$c" "$src" "cp-$s-${c/:/-p}.tif"
  done
  for t in $cp_tiles; do
    tcp -c none -t -w "$t" -l "$t" "$src" "cp-$s-tile$t.tif"
    tcp -c lzw -t -w "$t" -l "$t" -p separate "$src" "cp-$s-tile$t-separate.tif"
  done
  tcp -c none -p separate "$src" "cp-$s-separate.tif"
  tcp -c zip -p separate -r 7 "$src" "cp-$s-separate-r7.tif"
  tcp -c none -r 1 "$src" "cp-$s-r1.tif"
  tcp -c packbits -r 7 "$src" "cp-$s-r7.tif"
  tcp -B -c none "$src" "cp-$s-bigendian.tif"
  tcp -f lsb2msb -c none "$src" "cp-$s-lsb2msb.tif"
done
tcp -c zip:3 im-float-grey-32.tif cp-float-grey-32-zip-p3.tif
tcp -c zip:3 im-float-rgb-32.tif cp-float-rgb-32-zip-p3.tif
tcp -c lzw:3 -t -w 16 -l 16 im-float-rgb-32.tif cp-float-rgb-32-lzw-p3-tile16.tif
for s in rgb-8 grey-8; do
  tcp -c jpeg "im-$s.tif" "cp-$s-jpeg.tif"
  tcp -c jpeg:r "im-$s.tif" "cp-$s-jpeg-rgb.tif"
  tcp -c jpeg -t -w 16 -l 16 "im-$s.tif" "cp-$s-jpeg-tile16.tif"
  tcp -c jpeg -r 16 "im-$s.tif" "cp-$s-jpeg-r16.tif"
done
tcp -c webp im-rgb-8.tif cp-rgb-8-webp.tif
tcp -c webp im-rgba-8.tif cp-rgba-8-webp.tif
tcp -c lerc im-rgb-8.tif cp-rgb-8-lerc.tif
for c in g3 g3:2d g3:fill g3:2d:fill g4 jbig packbits lzw none; do
  tcp -c "$c" im-bw-none.tif "cp-bw-${c//:/-}.tif"
  tcp -f lsb2msb -c "$c" im-bw-none.tif "cp-bw-${c//:/-}-lsb2msb.tif"
done
tcp -c g4 -t -w 16 -l 16 im-bw-none.tif cp-bw-g4-tile16.tif
for n in 2 4 16 200; do
  tcp -c none -t -w 16 -l 16 "im-palette-$n.tif" "cp-palette-$n-tile16.tif"
  tcp -c lzw:2 "im-palette-$n.tif" "cp-palette-$n-lzw-p2.tif"
done
tcp -c none -t -w 32 -l 32 im-lab-8.tif cp-lab-8-tile32.tif
tcp -c none -p separate im-lab-16.tif cp-lab-16-separate.tif
tcp -c none im-ycbcr-jpeg.tif cp-ycbcr-none.tif
# BigTIFF (64-bit offsets), plain and tiled; a file of three pages, read at
# its second and third, each page of another kind.
tcp -8 -c none im-rgb-8.tif cp-rgb-8-bigtiff.tif
tcp -8 -c lzw -t -w 16 -l 16 im-grey-8.tif cp-grey-8-bigtiff-tile16.tif
tcp -c lzw im-grey-8.tif im-rgb-8.tif im-palette-16.tif pages-three.tif
for page in 1 2; do
  cp pages-three.tif "pages-three-$page.tif"
  echo "$page" > "pages-three-$page.frame"
done

for f in cp-*.tif; do
  case $f in
    *jpeg* | *webp* | *lerc*) source= ;;
    cp-rgb-8-* | cp-rgb-16-* | cp-float-rgb-32-*) source=src/rgb.ppm ;;
    cp-grey-8-* | cp-grey-16-* | cp-float-grey-32-*) source=src/grey.pgm ;;
    cp-rgba-8-*) source=src/rgba.pam ;;
    cp-greyalpha-8-*) source=src/ga.pam ;;
    *) source= ;;
  esac
  [ -n "$source" ] && echo "$source" > "${f%.tif}.source"
done

# GraphicsMagick's writer, which makes layouts of its own.
if command -v gm > /dev/null; then
  gm convert src/rgb.ppm -depth 16 -colorspace CMYK -interlace plane gm-cmyk16-planar.tif
  gm convert src/rgb.ppm -depth 4 gm-rgb-4.tif
  gm convert src/rgb.ppm -depth 2 gm-rgb-2.tif
  gm convert src/rgb.ppm -colors 200 -type palette gm-palette.tif
  gm convert src/rgb.ppm -define tiff:photometric=ycbcr -define tiff:sampling-factor=2x2 -compress none gm-ycbcr-2x2.tif
  gm convert src/rgb.ppm -define tiff:photometric=ycbcr -define tiff:sampling-factor=1x1 -compress none gm-ycbcr-1x1.tif
  gm convert src/rgba.png -define tiff:alpha=associated gm-rgba-assoc.tif
fi

# Pillow's writer, in each of its modes and compressions.
"$pillow" - $pil_codecs << 'EOF'
import sys
from PIL import Image
rgb = Image.open("src/rgb.ppm").convert("RGB")
rgba = Image.open("src/rgba.png").convert("RGBA")
grey = rgb.convert("L")
modes = {
    "1": rgb.convert("1"), "L": grey, "LA": Image.open("src/ga.png").convert("LA"), "P": rgb.convert("P"),
    "RGB": rgb, "RGBA": rgba, "CMYK": rgb.convert("CMYK"), "YCbCr": rgb.convert("YCbCr"),
    "LAB": rgb.convert("LAB"), "I16": grey.convert("I;16"), "I": grey.convert("I").point(lambda v: v * 65793),
    "F": grey.convert("F").point(lambda v: v / 255.0),
}
for name, im in modes.items():
    for c in sys.argv[1:]:
        try:
            im.save(f"pil-{name}-{c}.tif", compression=c)
        except Exception:
            pass
for name in ["L", "RGB", "YCbCr", "CMYK"]:
    try:
        modes[name].save(f"pil-{name}-jpeg.tif", compression="jpeg", quality=90)
    except Exception:
        pass
modes["1"].save("pil-1-group4.tif", compression="group4")
modes["1"].save("pil-1-group3.tif", compression="group3")
EOF

# The eight orientations of pages read every way.
for s in $or_sources; do
  [ -f "$s.tif" ] || continue
  for o in 1 2 3 4 5 6 7 8; do
    cp "$s.tif" "or-$s-$o.tif"
    tiffset -s 274 "$o" "or-$s-$o.tif" 2> /dev/null
  done
done

# The reproducers of faults once found, as they came, with what is known of
# them where ImageMagick's reading is not the reading of record.
repro=${PEER_REPRO:-/work/shared/repro}
for f in "$repro"/tiff-*.tif "$repro"/tiff-*.tiff; do
  [ -f "$f" ] && cp "$f" "repro-$(basename "$f")"
done
# Old-style JPEG: ImageMagick shows the YCbCr samples as RGB (white paper
# magenta); libtiff's own RGBA reader is the reference.
f=repro-tiff-old-style-jpeg-cut-at-5pct-shown-unflagged
if [ -f "$f.tif" ] && tiff2rgba "$f.tif" "src/$f.rgba.tif" 2> /dev/null &&
  "$magick" "src/$f.rgba.tif" -depth 8 "pam:$f.ref.pam" 2> /dev/null; then
  echo "reference: libtiff's RGBA reader (tiff2rgba): ImageMagick shows the page's YCbCr as RGB" > "$f.note"
fi
# Planar YCbCr 4:2:0, which ImageMagick and GraphicsMagick refuse: its
# planes read by hand are the reference.
f=repro-tiff-planar-ycbcr-420-sound-shown-black-said-damaged
if [ -f "$f.tif" ] && "$magick" "$repro/tiff-planar-ycbcr-420-expected-by-hand.png" -depth 8 "pam:$f.ref.pam" 2> /dev/null; then
  echo "reference: its planes read by hand (ImageMagick and GraphicsMagick refuse it)" > "$f.note"
fi
# A fax page cut short: what it lacks is the reader's choice (ours black,
# ImageMagick white).
f=repro-tiff-g4-fax-stripbytecounts0-cut-shown-unflagged
[ -f "$f.tif" ] && echo "cut: cut short by its maker; what it lacks is the reader's choice (ours: black, damaged)" > "$f.note"

# Cut copies: each file of a sample of every kind, cut at five points. What
# a cut file does not hold shows in a colour of the reader's choosing: ours
# shows it black and says the file is damaged.
cut_copies 100 pil-{1,L,LA,P,RGB,RGBA,CMYK,I16,F}-raw.tif pil-RGB-packbits.tif im-grey-{1,4,8,12,16}.tif \
  im-rgb-{2,8,10,16,32}.tif im-rgba-{8,16}.tif im-cmyk-{8,16}.tif im-float-rgb-32.tif im-float-grey-32.tif \
  im-palette-{2,200}.tif im-bw-g4.tif im-lab-8.tif im-ycbcr-jpeg.tif \
  cp-rgb-8-{lzw,zip-p2,packbits,tile16,tile32-separate,jpeg}.tif cp-grey-8-tile48.tif cp-cmyk-16-separate.tif \
  pil-YCbCr-raw.tif repro-tiff-palette-16bit.tif repro-tiff-rgb-tiled-16x16-uncompressed.tiff |
  while read -r cut part; do
    echo "cut: cut to $((part * 10))% of its bytes; what it lacks is the reader's choice (ours: black, damaged)" \
      > "${cut%.*}.note"
  done
exit 0
