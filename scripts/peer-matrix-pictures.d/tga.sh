#!/usr/bin/env bash
# The Targa section of the pictures' peer matrix: what ImageMagick, netpbm
# and Pillow write of a small photograph (colour-mapped, true colour and
# grey; run-length coded and not; 8, 16, 24 and 32 bits), and what no
# writer here makes but the format allows, put together by the Python
# program below from the same pixels: 15- and 16-bit colour, colour maps of
# 15, 16 and 32-bit entries and maps whose first entry stands for an index
# past 0, each stored bottom row first and top row first. Five cut copies
# of several. Run by scripts/peer-matrix-pictures.sh with the folder to
# fill.
set -uo pipefail
. "$(dirname "$0")/cut-copies.bash"
out=$1
cd "$out"
echo 7 > format-id
mkdir -p src
magick=${PEER_MAGICK:-/usr/bin/convert}
pillow=/usr/bin/python3  # Debian's python3-pil
im() {
  "$magick" "$@" 2> /dev/null
  [ -f "${!#}" ] || echo "tga.sh: convert $* wrote nothing" >&2
}

im rose: src/rgb.ppm
im src/rgb.ppm -colorspace Gray src/grey.pgm
im -size 46x70 gradient:black-white -rotate 90 src/ramp.pgm
im src/rgb.ppm src/ramp.pgm -alpha off -compose CopyOpacity -composite src/rgba.png
im src/rgb.ppm -colors 200 -type Palette src/pal.png

# ImageMagick: true colour, grey, colour-mapped, with alpha; plain and
# run-length coded.
for c in None RLE; do
  im src/rgb.ppm -compress "$c" "im-rgb-$c.tga"
  im src/grey.pgm -compress "$c" "im-grey-$c.tga"
  im src/pal.png -type Palette -compress "$c" "im-cmap-$c.tga"
  im src/rgba.png -compress "$c" "im-rgba-$c.tga"
done
# netpbm: every kind it writes (a colour map of the photograph cut to 200
# colours).
pnmquant 200 src/rgb.ppm > src/rgb200.ppm 2> /dev/null
for kind in -rgb -cmap -mono; do
  ppmtotga "$kind" -norle src/rgb200.ppm > "pnm$kind.tga" 2> /dev/null
  ppmtotga "$kind" src/rgb200.ppm > "pnm$kind-rle.tga" 2> /dev/null
done
# Pillow: grey, grey with alpha (16 bits), palette, RGB and RGBA; plain and
# run-length coded, bottom row first and top row first.
"$pillow" - <<'EOF'
from PIL import Image
rgb = Image.open('src/rgb.ppm').convert('RGB')
rgba = Image.open('src/rgba.png').convert('RGBA')
modes = {'L': rgb.convert('L'), 'LA': rgba.convert('LA'), 'P': rgb.quantize(100), 'RGB': rgb, 'RGBA': rgba}
for name, picture in modes.items():
    for rle in (False, True):
        for orientation in (1, -1):
            tag = f"pil-{name}{'-rle' if rle else ''}{'-top' if orientation < 0 else ''}"
            kw = {'compression': 'tga_rle'} if rle else {}
            picture.save(f'{tag}.tga', orientation=orientation, **kw)
# An image ID (the field after the header that readers step over).
rgb.save('pil-RGB-id.tga', id_section=b'a photograph of a rose')
rgb.save('pil-RGB-rle-id.tga', id_section=b'x' * 255, compression='tga_rle')
EOF
# Pillow reads 16-bit grey with alpha as the format says, where ImageMagick
# takes it for 5-5-5 colour: its reading is the reference there.
for f in pil-LA*.tga; do
  "$pillow" -c "from PIL import Image; Image.open('$f').convert('RGBA').save('${f%.tga}.ref.png')"
  "$magick" "${f%.tga}.ref.png" -depth 8 "pam:${f%.tga}.ref.pam" 2> /dev/null
  rm -f "${f%.tga}.ref.png"
  echo "reference: Pillow's reading of 16-bit grey and alpha; ImageMagick reads 5-5-5 colour" > "${f%.tga}.note"
done

# Layouts no writer here makes, from the same pixels.
"$pillow" - <<'EOF'
import struct
from PIL import Image

rgb = Image.open('src/rgb.ppm').convert('RGB')
rgba = Image.open('src/rgba.png').convert('RGBA')
pal = rgb.quantize(72)
W, H = rgb.size


def rle(rows, size):
    """Run-length packets over a list of rows of pixel byte strings."""
    out = bytearray()
    for row in rows:
        px = [row[i:i + size] for i in range(0, len(row), size)]
        i = 0
        while i < len(px):
            j = i
            while j + 1 < len(px) and px[j + 1] == px[i] and j - i < 127:
                j += 1
            if j > i:
                out += bytes([0x80 | (j - i)]) + px[i]
                i = j + 1
                continue
            j = i
            while j + 1 < len(px) and px[j + 1] != px[j] and j - i < 127:
                j += 1
            out += bytes([j - i]) + b''.join(px[i:j + 1])
            i = j + 1
    return bytes(out)


def write(name, kind, depth, pixels_rows, cmap=b'', cmap_start=0, cmap_len=0, cmap_depth=0, alpha_bits=0,
          top=False, coded=False):
    rows = list(pixels_rows)
    if not top:
        rows = rows[::-1]
    size = (depth + 7) // 8
    data = rle(rows, size) if coded else b''.join(rows)
    descriptor = alpha_bits | (0x20 if top else 0)
    header = struct.pack('<BBBHHBHHHHBB', 0, 1 if cmap else 0, kind + (8 if coded else 0), cmap_start, cmap_len,
                         cmap_depth, 0, 0, W, H, depth, descriptor)
    with open(name, 'wb') as f:
        f.write(header + cmap + data)


def c555(r, g, b, top_bit=0):
    return struct.pack('<H', (top_bit << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))


rgb_px = list(rgb.getdata())
rows555 = [b''.join(c555(*rgb_px[y * W + x]) for x in range(W)) for y in range(H)]
rows24 = [b''.join(bytes((b, g, r)) for r, g, b in rgb_px[y * W:(y + 1) * W]) for y in range(H)]
rgba_px = list(rgba.getdata())
rows32 = [b''.join(bytes((b, g, r, a)) for r, g, b, a in rgba_px[y * W:(y + 1) * W]) for y in range(H)]
idx = list(pal.getdata())
palette = pal.getpalette()[:72 * 3]
entries = [tuple(palette[3 * i:3 * i + 3]) for i in range(72)]

for top in (False, True):
    for coded in (False, True):
        tag = ('-top' if top else '') + ('-rle' if coded else '')
        write(f'py-rgb15{tag}.tga', 2, 15, rows555, top=top, coded=coded)
        write(f'py-rgb16{tag}.tga', 2, 16, rows555, top=top, coded=coded)
        write(f'py-rgb24{tag}.tga', 2, 24, rows24, top=top, coded=coded)
        write(f'py-rgba32{tag}.tga', 2, 32, rows32, alpha_bits=8, top=top, coded=coded)
        for start in (0, 39, 184):
            rows8 = [bytes(start + v for v in idx[y * W:(y + 1) * W]) for y in range(H)]
            for depth in (15, 16, 24, 32):
                if depth == 24:
                    cmap = b''.join(bytes((b, g, r)) for r, g, b in entries)
                elif depth == 32:
                    cmap = b''.join(bytes((b, g, r, 255)) for r, g, b in entries)
                else:
                    cmap = b''.join(c555(r, g, b) for r, g, b in entries)
                write(f'py-cmap{depth}-start{start}{tag}.tga', 1, 8, rows8, cmap=cmap, cmap_start=start,
                      cmap_len=72, cmap_depth=depth, top=top, coded=coded)
EOF

# Files cut short, at five points of their data.
cut_copies 10 im-rgb-RLE.tga im-cmap-None.tga pnm-rgb.tga pil-RGBA-rle.tga py-cmap24-start39.tga \
  py-rgb16-top-rle.tga > /dev/null
