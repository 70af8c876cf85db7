#!/usr/bin/env bash
# The GIF section of the pictures' peer matrix, read by the image classes:
# stills and animations that ImageMagick, gifsicle and Pillow write (every
# disposal, transparency, interlacing, local tables, frames at offsets),
# gifsicle's frames moved past a logical screen made smaller than them, and
# what no writer here makes, put together by the Python program below:
# frames larger than the screen or lying past it, and minimum code sizes of
# 1 to 11. Five cut copies of several. The reference is ImageMagick's frame
# composed on the screen (-coalesce), as the image classes compose it; the
# frame read is NAME.frame. gifclass.sh reads the same files with the GIF
# graphic class. Run by scripts/peer-matrix-pictures.sh with the folder to
# fill.
set -uo pipefail
. "$(dirname "$0")/cut-copies.bash"
scripts="$(cd "$(dirname "$0")/.." && pwd)"
out=$1
cd "$out"
echo 2 > format-id
mkdir -p src
magick=${PEER_MAGICK:-/usr/bin/convert}
pillow=/usr/bin/python3  # Debian's python3-pil
im() {
  "$magick" "$@" 2> /dev/null
  [ -f "${!#}" ] || echo "gif.sh: convert $* wrote nothing" >&2
}

im rose: src/rgb.ppm
im src/rgb.ppm -resize 50% src/small.ppm
im src/rgb.ppm -colorspace Gray src/grey.pgm
im src/rgb.ppm src/rgb.ppm -compose difference -composite src/black.ppm

# ImageMagick: stills of 2 to 256 colours, interlaced, transparent; an
# animation of each disposal, and one optimised to frames at offsets.
for n in 2 16 200; do im src/rgb.ppm -colors "$n" "im-still-$n.gif"; done
im src/rgb.ppm -interlace GIF "im-interlaced.gif"
im src/rgb.ppm -fuzz 20% -transparent white "im-transparent.gif"
for d in None Background Previous; do
  im -dispose "$d" -delay 10 src/rgb.ppm \( src/small.ppm -repage +10+5 \) \( src/grey.pgm -resize 30% -repage +30+20 \) \
    "im-anim-$d.gif"
done
im -delay 10 src/rgb.ppm -rotate 0 \( src/rgb.ppm -flop \) \( src/rgb.ppm -flip \) -layers Optimize im-anim-optimized.gif
# gifsicle: frames moved and cut, the logical screen made smaller than the
# frames, interlaced, colour tables of each frame's own.
if command -v gifsicle > /dev/null; then
  gifsicle --colors 64 im-still-200.gif > gs-colors64.gif 2> /dev/null
  gifsicle --interlace im-still-200.gif > gs-interlaced.gif 2> /dev/null
  gifsicle --logical-screen 40x30 im-still-200.gif > gs-screen-smaller.gif 2> /dev/null
  gifsicle --logical-screen 40x30 im-anim-None.gif > gs-anim-screen-smaller.gif 2> /dev/null
  gifsicle --local-colors im-anim-Background.gif -o gs-local-colors.gif 2> /dev/null
  gifsicle -O3 im-anim-Previous.gif > gs-optimized.gif 2> /dev/null
  gifsicle --position 20,10 --logical-screen 70x46 im-still-16.gif > gs-moved-past.gif 2> /dev/null
fi
# Pillow: palette, transparency, an animation with disposals.
"$pillow" - <<'EOF'
from PIL import Image
rgb = Image.open('src/rgb.ppm').convert('RGB')
p = rgb.quantize(100)
p.save('pil-still.gif')
t = rgb.quantize(60)
t.info['transparency'] = 3
t.save('pil-transparent.gif', transparency=3)
frames = [rgb.quantize(64), rgb.transpose(Image.FLIP_LEFT_RIGHT).quantize(64), rgb.rotate(180).quantize(64)]
for d in (0, 1, 2, 3):
    frames[0].save(f'pil-anim-d{d}.gif', save_all=True, append_images=frames[1:], disposal=d, duration=50, loop=0)
EOF

# Layouts no writer here makes: frames past the screen and code sizes.
PYTHONPATH="$scripts" "$pillow" - <<'EOF'
import struct
from PIL import Image

from gif_lzw import lzw

rgb = Image.open('src/rgb.ppm').convert('RGB')
def table_of(img, n):
    pal = img.getpalette()[:3 * n]
    return bytes(pal + [0] * (3 * n - len(pal)))

def frame(img, left, top, min_size, transparent=None, disposal=1):
    flags = (disposal << 2) | (1 if transparent is not None else 0)
    gce = b'!\xf9\x04' + bytes([flags]) + struct.pack('<H', 10) + bytes([transparent or 0]) + b'\0'
    return gce + b',' + struct.pack('<HHHHB', left, top, img.width, img.height, 0) + lzw(list(img.getdata()), min_size)

def gif(name, w, h, bits, table, frames):
    with open(name, 'wb') as f:
        f.write(b'GIF89a' + struct.pack('<HHBBB', w, h, 0x80 | (bits - 1), 0, 0) + table + b''.join(frames) + b';')

q16 = rgb.quantize(16)
t16 = table_of(q16, 16)
# A still larger than its screen, at 0 and at an offset, with and without
# transparency; two colours on a one-bit canvas.
gif('py-frame-larger.gif', 40, 30, 4, t16, [frame(q16, 0, 0, 4)])
gif('py-frame-larger-offset.gif', 40, 30, 4, t16, [frame(q16, 9, 7, 4)])
gif('py-frame-larger-transparent.gif', 40, 30, 4, t16, [frame(q16, 0, 0, 4, transparent=0)])
bw = Image.new('P', rgb.size)
bw.putdata([1 if v > 127 else 0 for v in rgb.convert('L').getdata()])
gif('py-bilevel-larger.gif', 30, 20, 1, bytes([0, 0, 0, 255, 255, 255]), [frame(bw, 0, 0, 2, transparent=0)])
# Animation frames past the screen: reaching past, wholly beyond, inside.
small = rgb.resize((20, 14)).quantize(16, palette=q16)
gif('py-anim-past.gif', 50, 30, 4, t16,
    [frame(q16.crop((0, 0, 50, 30)), 0, 0, 4), frame(small, 40, 22, 4), frame(small, 60, 0, 4),
     frame(small, 5, 5, 4, transparent=2)])
# Minimum code sizes from 1 (two colours) to 11.
import random
random.seed(5)
noise = Image.new('P', (37, 23))
noise.putdata([random.randrange(2) for _ in range(37 * 23)])
gif('py-codesize-1.gif', noise.width, noise.height, 1, bytes([0, 0, 0, 255, 255, 255]), [frame(noise, 0, 0, 1)])
q256 = rgb.quantize(256)
for size in (2, 3, 5, 8, 9, 10, 11):
    # A code size is at least the pixels' bits.
    bits = min(size, 8)
    pic = rgb.quantize(1 << bits)
    gif(f'py-codesize-{size}.gif', pic.width, pic.height, bits, table_of(pic, 1 << bits), [frame(pic, 0, 0, size)])
EOF

# The frame each file is read at: the last one of an animation, composed.
for f in *.gif; do
  n=$("$magick" "$f" -format "%n\n" info: 2> /dev/null | head -1)
  [ -n "$n" ] && [ "$n" -gt 1 ] && echo $((n - 1)) > "${f%.gif}.frame"
done
# GIF87a, as ImageMagick writes it when asked for that version; comment
# blocks (gifsicle --comment) before a still and an animation's frames.
"$magick" src/rgb.ppm -colors 64 GIF87:im-gif87a.gif 2> /dev/null
if command -v gifsicle > /dev/null; then
  gifsicle --comment "a still with a comment" im-still-200.gif > gs-comment.gif 2> /dev/null
  gifsicle im-anim-None.gif --comment "the first frame's comment" "#0" --comment "the second's" "#1" \
    "#2" > gs-anim-comments.gif 2> /dev/null
fi
# Animations read at their middle frame too.
for f in im-anim-Background.gif im-anim-Previous.gif pil-anim-d2.gif pil-anim-d3.gif py-anim-past.gif; do
  [ -f "$f" ] || continue
  cp "$f" "mid-$f"
  echo 1 > "mid-${f%.gif}.frame"
done
# Files cut short, at five points.
cut_copies 10 im-still-200.gif im-anim-None.gif pil-anim-d2.gif gs-interlaced.gif py-codesize-11.gif > /dev/null

# ImageMagick's reading composed on the screen, at the frame read.
for f in *.gif; do
  base=${f%.gif}
  frame=0
  [ -f "$base.frame" ] && frame=$(cat "$base.frame")
  rm -rf src/co && mkdir -p src/co
  "$magick" "$f" -coalesce "src/co/%d.pam" 2> /dev/null
  if [ -f "src/co/$frame.pam" ]; then
    "$magick" "src/co/$frame.pam" -type TrueColorAlpha -depth 8 "pam:$base.ref.pam" 2> /dev/null
  fi
done
rm -rf src/co
