#!/usr/bin/env bash
# Makes the fixtures of pictures whose data their decoder refuses for a
# reason it names, under tests/imaging/fixtures. Run from anywhere; the
# outputs are committed.
#
#   j2k_bad_levels.j2k     a code stream by opj_compress whose COD marker
#                          asks for 40 decomposition levels (OpenJPEG
#                          allows 32)
#   jp2_bad_levels.jp2     the same damage in a JP2 file
#   j2k_bad_tile_index.j2k a tile part naming tile 5 of a picture of one
#   pnm_maxval0.pgm        a raw PGM of maxval 0 and one of 70000, both
#   pnm_maxval70000.ppm    outside the Netpbm formats (1 to 65535)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/convert rose: -crop 24x16+0+0 +repage "$tmp/rose.ppm"
opj_compress -i "$tmp/rose.ppm" -o "$tmp/rose.j2k" -n 2 > /dev/null
opj_compress -i "$tmp/rose.ppm" -o "$tmp/rose.jp2" -n 2 > /dev/null

/usr/bin/python3 - "$tmp" "$out" <<'PY'
import sys

tmp, out = sys.argv[1], sys.argv[2]


def damaged(src, dst, marker, offset, value):
    """Copies src with the bytes at `offset` past the first `marker` of its
    code stream replaced by `value`."""
    data = bytearray(open(src, 'rb').read())
    at = data.find(marker) + offset
    data[at:at + len(value)] = value
    open(dst, 'wb').write(data)


# COD: marker, length (2), Scod, progression order, layers (2), colour
# transform, then the decomposition levels.
damaged(f'{tmp}/rose.j2k', f'{out}/j2k_bad_levels.j2k', b'\xff\x52', 9, bytes([40]))
damaged(f'{tmp}/rose.jp2', f'{out}/jp2_bad_levels.jp2', b'\xff\x52', 9, bytes([40]))
# SOT: marker, length (2), then the tile's index (2).
damaged(f'{tmp}/rose.j2k', f'{out}/j2k_bad_tile_index.j2k', b'\xff\x90', 4, b'\x00\x05')
PY

printf 'P5\n2 2\n0\n\0\0\0\0' > "$out/pnm_maxval0.pgm"
printf 'P6\n1 1\n70000\n\0\1\0\1\0\1' > "$out/pnm_maxval70000.ppm"
