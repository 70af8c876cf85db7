#!/usr/bin/env bash
# The JPEG 2000 section of the pictures' peer matrix: what OpenJPEG's
# opj_compress writes, as JP2 files and as code streams, of a small
# photograph's samples: 1 to 4 components of 1 to 16 bits, unsigned and
# signed, chroma subsampled, in tiles, in every progression order, lossless
# and at a rate; ImageMagick's own JP2 files; and five cut copies of
# several. Every file is read by the image classes with the JPEG 2000 id,
# whose reader takes either kind. Run by scripts/peer-matrix-pictures.sh
# with the folder to fill.
set -uo pipefail
. "$(dirname "$0")/cut-copies.bash"
out=$1
cd "$out"
echo 11 > format-id
mkdir -p src
magick=${PEER_MAGICK:-/usr/bin/convert}
"$magick" rose: src/rgb.ppm 2> /dev/null
"$magick" -size 46x70 gradient:black-white -rotate 90 src/ramp.pgm 2> /dev/null

# Raw planes of the photograph for opj_compress: components of red, green,
# blue and a ramp for alpha, at each precision, unsigned or centred on 0
# (signed), one component after another, two bytes big-endian a sample past
# 8 bits.
/usr/bin/python3 - <<'EOF'
import struct
def pnm(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4]
w, h, rgb = pnm('src/rgb.ppm')
_, _, ramp = pnm('src/ramp.pgm')
planes = [[rgb[3 * i + c] for i in range(w * h)] for c in range(3)] + [list(ramp[:w * h])]
for prec in (1, 2, 4, 5, 8, 10, 12, 16):
    for signed in (False, True):
        for n in (1, 2, 3, 4):
            out = bytearray()
            for c in range(n):
                for v in planes[c]:
                    s = (v * ((1 << prec) - 1) + 127) // 255
                    if signed:
                        s -= 1 << (prec - 1)
                    if prec > 8:
                        out += struct.pack('>h' if signed else '>H', s)
                    else:
                        out += struct.pack('b' if signed else 'B', s)
            open(f'src/c{n}-p{prec}-{"s" if signed else "u"}.raw', 'wb').write(out)
open('src/size', 'w').write(f'{w},{h}')
EOF
size=$(cat src/size)
opj() { opj_compress "$@" > /dev/null 2>&1 || echo "jpeg2000.sh: opj_compress $* failed" >&2; }

# Components and precisions, unsigned and signed, lossless; in the fast
# mode (PEER_FAST=1) fewer precisions, and each count of components in one
# of the two containers.
precisions="1 2 4 5 8 10 12 16"
[ "${PEER_FAST:-0}" = 1 ] && precisions="1 4 8 12 16"
for prec in $precisions; do
  for sign in u s; do
    for n in 1 2 3 4; do
      [ "${PEER_FAST:-0}" = 1 ] && [ $((n % 2)) = 0 ] ||
        opj -i "src/c$n-p$prec-$sign.raw" -o "opj-c$n-p$prec-$sign-stream.j2k" -F "$size,$n,$prec,$sign" -n 3
      [ "${PEER_FAST:-0}" = 1 ] && [ $((n % 2)) = 1 ] ||
        opj -i "src/c$n-p$prec-$sign.raw" -o "opj-c$n-p$prec-$sign-file.jp2" -F "$size,$n,$prec,$sign" -n 3
    done
  done
done
# Colour from a picture file: every progression order, tiles, subsampling,
# precincts, code blocks, a rate and an irreversible transform.
for p in LRCP RLCP RPCL PCRL CPRL; do
  opj -i src/rgb.ppm -o "opj-prog-$p.jp2" -p "$p" -n 3
  opj -i src/rgb.ppm -o "opj-prog-$p-tiles.j2k" -p "$p" -t 32,16 -n 2
done
opj -i src/rgb.ppm -o opj-tiles-16.jp2 -t 16,16 -n 2
opj -i src/rgb.ppm -o opj-image-offset.j2k -d 7,3 -n 3
opj -i src/rgb.ppm -o opj-sub-2x2.j2k -s 2,2 -n 2
opj -i src/rgb.ppm -o opj-sub-2x1.jp2 -s 2,1 -n 2
opj -i src/rgb.ppm -o opj-precincts.jp2 -c '[16,16],[8,8]' -n 3
opj -i src/rgb.ppm -o opj-codeblock.j2k -b 8,8 -n 3
opj -i src/rgb.ppm -o opj-rate-20.jp2 -r 20 -n 3
opj -i src/rgb.ppm -o opj-layers.jp2 -r 40,20,10 -n 3
opj -i src/rgb.ppm -o opj-irreversible.jp2 -I -n 3
opj -i src/rgb.ppm -o opj-sop-eph.j2k -SOP -EPH -n 3
opj -i src/ramp.pgm -o opj-grey-tiles.j2k -t 16,16 -n 2
# ImageMagick's writer.
"$magick" src/rgb.ppm opj-im-rgb.jp2 2> /dev/null
"$magick" src/rgb.ppm -colorspace Gray im-grey.jp2 2> /dev/null
"$magick" src/rgb.ppm src/ramp.pgm -alpha off -compose CopyOpacity -composite im-rgba.jp2 2> /dev/null
"$magick" src/rgb.ppm -quality 40 im-rgb-q40.j2k 2> /dev/null

# Two components without channel definitions are grey and opacity, as
# OpenJPEG's own tool gives them; ImageMagick drops the second. Its reading
# (opj_decompress) is the reference there.
for f in opj-c2-*.j2k opj-c2-*.jp2; do
  [ -f "$f" ] || continue
  if opj_decompress -i "$f" -o "src/${f%.*}.png" > /dev/null 2>&1; then
    "$magick" "src/${f%.*}.png" -type TrueColorAlpha -depth 8 "pam:${f%.*}.ref.pam" 2> /dev/null
    echo "reference: opj_decompress's reading of grey and opacity; ImageMagick drops the opacity" > "${f%.*}.note"
  fi
done
# Signed samples of 1, 4 and 5 bits: opj_decompress's PNG writer widens
# them by shifting (3 of 4 bits becomes 48), where ImageMagick and ours
# scale them to the full range (51): its samples are taken back to their
# bits and scaled so.
pam=$(dirname "$0")/pam.py
for bits in 1 4 5; do
  for f in opj-c2-p$bits-s-*; do
    case $f in *.j2k | *.jp2) ;; *) continue ;; esac
    [ -f "${f%.*}.ref.pam" ] || continue
    "${PEER_PYTHON:-python3}" "$pam" widen "$bits" "${f%.*}.ref.pam" "${f%.*}.ref.pam"
    echo "reference: opj_decompress's reading of signed $bits-bit grey and opacity, each sample taken back to its $bits bits from the shift its PNG widens it by and scaled to the full range, as ImageMagick shows the grey" > "${f%.*}.note"
  done
done

# An image offset on the reference grid, and every component subsampled
# alike: the picture is the components' own size, as opj_decompress shows
# it; ImageMagick's reading through the driver cuts or halves it again.
for f in opj-image-offset.j2k opj-sub-2x1.jp2 opj-sub-2x2.j2k; do
  [ -f "$f" ] || continue
  if opj_decompress -i "$f" -o "src/${f%.*}.ppm" > /dev/null 2>&1; then
    "$magick" "src/${f%.*}.ppm" -type TrueColorAlpha -depth 8 "pam:${f%.*}.ref.pam" 2> /dev/null
    echo "reference: opj_decompress's reading; ImageMagick's is of another size" > "${f%.*}.note"
  fi
done

# Files cut short, at five points: a JPEG 2000 file cut short in its first
# tile-part is refused by our reader (OpenJPEG reads such streams
# strictly), which the rows count as refusals where ImageMagick shows part
# of the picture; one of several tiles cut after whole ones shows those,
# said damaged, its other tiles black.
cut_copies 10 opj-c3-p8-u-file.jp2 opj-c1-p12-u-stream.j2k opj-prog-RPCL.jp2 opj-rate-20.jp2 \
  opj-tiles-16.jp2 opj-grey-tiles.j2k |
  while read -r cut part; do
    echo "cut: the first $part tenths of ${cut#cut"$part"-}" > "${cut%.*}.note"
    # A refusal of ours stands where OpenJPEG's own tool refuses the file too.
    opj_decompress -i "$cut" -o "src/${cut%.*}.png" < /dev/null > /dev/null 2>&1 ||
      echo "refused: cut short, and opj_decompress refuses it" >> "${cut%.*}.note"
  done
