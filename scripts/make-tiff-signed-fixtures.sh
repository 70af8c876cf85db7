#!/usr/bin/env bash
# Makes the fixtures of TIFF pages of signed integer samples (SampleFormat 2)
# under tests/imaging/fixtures, each page beside ImageMagick's reading of it
# at 16 bits narrowed to 8 by rounding (pamdepth), as the pane shows it (of
# 32-bit min-is-white, tifftopnm's: see below):
#
#   tif_signed_8bit.tif, tif_signed_16bit.tif, tif_signed_32bit.tif
#       seven pages each, of one layout each:
#         0 grey (min-is-black)           4 RGB
#         1 grey (min-is-white)           5 RGB, associated alpha
#         2 grey, unassociated alpha      6 CMYK
#         3 grey, alpha of no kind named  7 CMYK, unassociated alpha
#       (page 7 is the eighth); every page is 16 x 2 pixels whose samples
#       run over the whole signed range, the most negative, -1, 0, 1 and
#       the most positive among them, and whose alpha runs the other way.
#   tif_signed_<bits>_<page>.ref.pam
#       ImageMagick's reading of each page (grey or sRGB, with alpha where
#       the page has it).
#   tif_signed_undeclared_extras.tif
#       three pages, of 8, 16 and 32 bits: the grey samples of page 0 of
#       each width, each beside two more samples that no ExtraSamples tag
#       declares (data of no named kind: no alpha), the first running the
#       other way; its picture is page 0's reference of the same width.
#
# The pages are written by the Python program below (no tool here writes
# signed samples) and joined into one file per width by tiffcp. Run from
# anywhere; the outputs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
magick=/usr/bin/convert  # ImageMagick itself, not a stand-in earlier on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" <<'EOF'
import struct
import sys

tmp = sys.argv[1]
W, H = 16, 2
# (photometric, colour samples, ExtraSamples or None)
LAYOUTS = [(1, 1, None), (0, 1, None), (1, 1, 2), (1, 1, 0), (2, 3, None), (2, 3, 1), (5, 4, None), (5, 4, 2)]


def page(bits, photometric, colours, extra, data):
    """A little-endian TIFF of one uncompressed strip of signed samples."""
    spp = colours + (extra is not None)
    tags = {256: (3, [W]), 257: (3, [H]), 258: (3, [bits] * spp), 259: (3, [1]), 262: (3, [photometric]),
            273: (4, [0]), 277: (3, [spp]), 278: (3, [H]), 279: (4, [len(data)]), 284: (3, [1]),
            339: (3, [2] * spp)}
    if extra is not None:
        tags[338] = (3, [extra])
    ifd_end = 8 + 2 + 12 * len(tags) + 4
    packed = {t: struct.pack('<' + {3: 'H', 4: 'I'}[k] * len(v), *v) for t, (k, v) in tags.items()}
    spilled = b''
    entries = b''
    for tag in sorted(tags):
        kind, values = tags[tag]
        if len(packed[tag]) > 4:
            field = struct.pack('<I', ifd_end + len(spilled))
            spilled += packed[tag]
        else:
            field = packed[tag].ljust(4, b'\0')
        entries += struct.pack('<HHI', tag, kind, len(values)) + field
    data_at = ifd_end + len(spilled)
    entries = entries.replace(struct.pack('<HHI', 273, 4, 1) + b'\0' * 4,
                              struct.pack('<HHII', 273, 4, 1, data_at))
    return b'II*\0' + struct.pack('<IH', 8, len(tags)) + entries + b'\0' * 4 + spilled + data


for bits in (8, 16, 32):
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    # The whole range in even steps, with -1, 0 and 1 put in.
    ramp = sorted([low + (high - low) * i // (W * H - 4) for i in range(W * H - 3)] + [-1, 0, 1])
    code = {8: 'b', 16: 'h', 32: 'i'}[bits]
    for n, (photometric, colours, extra) in enumerate(LAYOUTS):
        samples = []
        for i, v in enumerate(ramp):
            r = lambda k: ramp[(i + k) % len(ramp)]
            pixel = {1: [v], 3: [v, r(7), r(13)], 4: [r(5), r(9), r(3), v]}[colours]
            if extra is not None:
                alpha = ramp[-1 - i]
                if extra == 1:
                    # Colours multiplied by their alpha are no greater than
                    # it, as the stored bits read.
                    stored = lambda x: x % (1 << bits)
                    pixel = [c if stored(c) <= stored(alpha) else alpha for c in pixel]
                pixel.append(alpha)
            samples += pixel
        data = struct.pack(f'<{len(samples)}{code}', *samples)
        with open(f'{tmp}/s{bits}_{n}.tif', 'wb') as f:
            f.write(page(bits, photometric, colours, extra, data))
    samples = []
    for i, v in enumerate(ramp):
        samples += [v, ramp[-1 - i], ramp[(i * 7) % len(ramp)]]
    data = struct.pack(f'<{len(samples)}{code}', *samples)
    with open(f'{tmp}/u{bits}.tif', 'wb') as f:
        # Three samples of min-is-black grey, none of them declared extra.
        f.write(page(bits, 1, 3, None, data))
EOF

tiffcp -c none "$tmp"/u{8,16,32}.tif "$out/tif_signed_undeclared_extras.tif" 2> /dev/null
chmod 644 "$out/tif_signed_undeclared_extras.tif"
for bits in 8 16 32; do
  tiffcp -c none "$tmp"/s"$bits"_{0..7}.tif "$out/tif_signed_${bits}bit.tif"
  chmod 644 "$out/tif_signed_${bits}bit.tif"
  for n in 0 1 2 3 4 5 6 7; do
    if [ "$bits$n" = 321 ]; then
      # ImageMagick leaves 32-bit min-is-white grey uninverted, signed or
      # not, where GraphicsMagick and tifftopnm invert it: their reading.
      tiffcp "$out/tif_signed_${bits}bit.tif,$n" "$tmp/page.tif"
      tifftopnm "$tmp/page.tif" 2> /dev/null | pamdepth 255 | pamtopam > "$out/tif_signed_${bits}_$n.ref.pam"
      continue
    fi
    "$magick" "$out/tif_signed_${bits}bit.tif[$n]" -colorspace sRGB -depth 16 pam:- 2> /dev/null \
      | pamdepth 255 > "$out/tif_signed_${bits}_$n.ref.pam"
  done
done
