#!/usr/bin/env bash
# Makes the fixtures of pictures that other programs' readers show and that
# bend the formats' usual layout, under tests/imaging/fixtures, each beside
# the reference the peer tools decode it to. Files a tool writes come from
# the tool (ppmtowinicon); files no tool here writes are put together byte
# by byte by the Python program below. References: ImageMagick, giftopnm,
# and Pillow (python3-pil) where ImageMagick reads the file otherwise than
# the format says. Run from anywhere; the outputs are committed.
#
#   gif_lzw_code_size11.gif   a 37 x 23 still of 256 colours whose LZW data
#                             starts at a minimum code size of 11 (12-bit
#                             codes from the start, as some encoders write)
#   gif_frames_off_screen.gif four frames on a 13 x 7 screen: a full one,
#                             one reaching 2 pixels past the right and
#                             bottom edges, one wholly beyond the right
#                             edge, and a small one inside
#   bmp8_rle8_long_rows.bmp   RLE8, 13 x 7, every row coding 25 pixels:
#                             runs and absolute runs that cross the row's
#                             end, and some that start past it
#   bmp8_os2v2_pal16.bmp      OS/2 2.x header (64 bytes), 8 bits, a colour
#                             table of 16 entries of 4 bytes
#   bmp8_os2v2_hdr16.bmp      the same picture with the header cut to its
#                             first 16 bytes and no colour count: the pixel
#                             offset says the table holds 16 entries
#   ico1_mask_both_colours.ico
#                             ppmtowinicon: 1 bit, both palette entries in
#                             use, the AND mask clearing a shape
#   ico4_entry_taller.ico     ppmtowinicon: 16 x 16 at 4 bits, whose
#                             directory entry is then made to say 16 x 32
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

PYTHONPATH="$here" /usr/bin/python3 - "$out" <<'EOF'
import struct
import sys

from gif_lzw import lzw

out = sys.argv[1]


def write(name, data):
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)


# GIF at a minimum code size of 11: literal codes 0 to 2047, of which the
# picture uses 0 to 255.
W, H = 37, 23
table = b''.join(bytes([(i * 37) % 256, (i * 91 + 17) % 256, 255 - i]) for i in range(256))
pixels = [((x * 7 + y * 13) ^ (x * y)) % 256 for y in range(H) for x in range(W)]
write('gif_lzw_code_size11.gif', b'GIF89a' + struct.pack('<HHBBB', W, H, 0xF7, 0, 0) + table
      + b',' + struct.pack('<HHHHB', 0, 0, W, H, 0) + lzw(pixels, 11) + b';')

# Frames that leave the logical screen, each kept (disposal 1) under the next.
W, H = 13, 7
table = bytes([0, 0, 0, 255, 255, 255, 224, 32, 32, 32, 160, 32, 32, 64, 224, 240, 200, 0, 128, 0, 128, 0, 160, 160])


def frame(left, top, width, height, colour):
    control = b'!\xf9\x04\x04' + struct.pack('<H', 5) + b'\0\0'
    pixels = [colour(x, y) for y in range(height) for x in range(width)]
    return control + b',' + struct.pack('<HHHHB', left, top, width, height, 0) + lzw(pixels, 3)


write('gif_frames_off_screen.gif', b'GIF89a' + struct.pack('<HHBBB', W, H, 0xF2, 0, 0) + table
      + b'!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0'
      + frame(0, 0, W, H, lambda x, y: 2 + (x + y) % 2)
      + frame(9, 4, 6, 5, lambda x, y: 4 + (x * y) % 3)
      + frame(15, 2, 3, 3, lambda x, y: 7)
      + frame(2, 1, 3, 2, lambda x, y: 1)
      + b';')


def bmp(header, palette, pixels):
    offset = 14 + len(header) + len(palette)
    return b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + palette + pixels


def info(size, width, height, bits, compression, colours):
    """A Windows info header, or the OS/2 2.x one cut to size bytes."""
    head = struct.pack('<IiiHHIIiiII', size, width, height, 1, bits, compression, 0, 2835, 2835, colours, colours)
    return (head + bytes(64))[:size]


# RLE8 rows that code more than the width (25 pixels for 13): a run of
# 10 (the row's first pixels), an absolute run of 7 that crosses the end,
# a run of 5 wholly past it, an absolute run of 3 past it (padded), end of
# line. ImageMagick lets a row's excess run on into the next row, which
# then writes its own pixels over it: a row may pass its end by no more
# than the width for ImageMagick to show each row cut at its end.
W, H = 13, 7
palette = b''.join(bytes([(i * 40) % 256, (i * 90 + 30) % 256, 255 - i * 12, 0]) for i in range(20))
rle = bytearray()
for y in range(H):
    rle += bytes([10, y])
    rle += bytes([0, 7]) + bytes((y + 3 + i) % 20 for i in range(7)) + b'\0'
    rle += bytes([5, 19 - y])
    rle += bytes([0, 3, 1, 2, 3, 0])
    rle += b'\0\0'
rle += b'\0\1'
write('bmp8_rle8_long_rows.bmp', bmp(info(40, W, H, 8, 1, 20), palette, bytes(rle)))

# OS/2 2.x: 16 colours of 4 bytes, rows of indices below 16.
palette = b''.join(bytes([(i * 16) % 256, 255 - i * 13, (i * 40) % 256, 0]) for i in range(16))
stride = (W + 3) // 4 * 4
rows = b''.join(bytes((x * 3 + y * 5) % 16 for x in range(W)) + bytes(stride - W) for y in range(H))
write('bmp8_os2v2_pal16.bmp', bmp(info(64, W, H, 8, 0, 16), palette, rows))
write('bmp8_os2v2_hdr16.bmp', bmp(info(16, W, H, 8, 0, 0), palette, rows))
EOF

# Icons by ppmtowinicon: a 1-bit picture of both colours (stripes) with an
# AND mask that clears the left third and a corner (a black pixel of the
# mask picture clears its pixel), the cleared pixels black as icon writers
# store them; and a 16-colour picture with no mask.
awk 'BEGIN { printf "P1\n16 16\n"; for (y = 0; y < 16; y++) { for (x = 0; x < 16; x++) {
  clear = x < 5 || (x > 11 && y > 11); printf "%d ", clear ? 1 : int((x + 2 * y) / 3) % 2 }; print "" } }' > stripes.pbm
awk 'BEGIN { printf "P2\n16 16\n255\n"; for (y = 0; y < 16; y++) { for (x = 0; x < 16; x++) printf "%d ", (x < 5 || (x > 11 && y > 11)) ? 0 : 255; print "" } }' > mask.pgm
ppmtowinicon -andpgms stripes.pbm mask.pgm > "$out/ico1_mask_both_colours.ico" 2>/dev/null
awk 'BEGIN { printf "P3\n16 16\n255\n"; for (y = 0; y < 16; y++) for (x = 0; x < 16; x++)
  printf "%d %d %d\n", (int(x / 4) * 80) % 256, (int(y / 4) * 70 + 20) % 256, ((int(x / 4) + int(y / 4)) % 2) * 200 }' > q16.ppm
ppmtowinicon q16.ppm > "$out/ico4_entry_taller.ico" 2>/dev/null
# The directory entry's height byte (offset 7) says 32.
printf '\040' | dd of="$out/ico4_entry_taller.ico" bs=1 seek=7 conv=notrunc 2>/dev/null

# References.
giftopnm "$out/gif_lzw_code_size11.gif" > "$out/gif_lzw_code_size11.ref.pnm"
# ImageMagick composes the frames on the screen and clips what lies beyond
# it; it says so about each frame that reaches past the screen, and exits
# with a failure, so what it wrote is checked instead.
convert "$out/gif_frames_off_screen.gif" -coalesce -depth 8 "off_%d.pam" 2>/dev/null || true
for i in 0 1 2 3; do test -s "off_$i.pam" && cp "off_$i.pam" "$out/gif_frames_off_screen.coalesce$i.ref.pam"; done
convert "$out/bmp8_rle8_long_rows.bmp" -depth 8 ppm:"$out/bmp8_rle8_long_rows.ref.pnm"
# ImageMagick reads an OS/2 2.x colour table as 3-byte entries; Pillow
# reads the 4-byte entries the format has.
/usr/bin/python3 -c '
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "PPM")' "$out/bmp8_os2v2_pal16.bmp" "$out/bmp8_os2v2_pal16.ref.pnm"
# The icons: with alpha where the mask clears, and over white (as an icon
# is drawn through its mask).
convert "$out/ico1_mask_both_colours.ico" -depth 8 pam:"$out/ico1_mask_both_colours.ref.pam"
convert "$out/ico1_mask_both_colours.ico" -background white -flatten -depth 8 ppm:"$out/ico1_mask_both_colours.white.ref.pnm"
convert "$out/ico4_entry_taller.ico" -depth 8 ppm:"$out/ico4_entry_taller.ref.pnm"
