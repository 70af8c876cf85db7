#!/usr/bin/env bash
# Makes the LHA archives of LArc's methods under tests/arc_lzh/fixtures/lzh
# (needs python3 and lhasa):
#   - larc-lzs.lzh, larc-lz5.lzh: two entries each in level-0 headers, as
#     LArc wrote them, packed by the encoders of scripts/larc_lzss.py: a
#     text, and bytes that copy from the primed ring (blanks, the -lz5-
#     table's runs, its zeros and its rising values) and from the bytes a
#     match writes itself; lhasa must extract them equal to their inputs,
#     which are kept beside them (inputs/larc-mixed.bin, the text is the
#     first 3000 bytes of inputs/text.txt).
#   - hostile/larc-lzs-cut.lzh, larc-lz5-cut.lzh: the same, the second
#     entry's packed bytes cut to half (its header counting only those).
#   - larc-lz5-ring-end.lzh: one -lz5- entry whose first match copies the
#     last byte of the primed ring, a zero, and runs on round its end into
#     the zeros and ones at its start; lhasa extracts it equal to its input.
#   - larc-lz4-stored.lzs (not made here): a -lz4- (stored) archive of LArc
#     as it was found, a reproducer copied in; lhasa extracts it.
#   - ../repro/lha-larc-lz5-initial-dictionary.lzs (not made here): LArc's
#     own -lz5- of a file that copies from the ring's last 18 bytes.
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/arc_lzh/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

python3 - "$out" "$here/scripts" <<'PY'
import os, sys
out, scripts = sys.argv[1], sys.argv[2]
sys.path.insert(0, scripts)
from larc_lzss import encode_lzs, encode_lz5
from lha_headers import lha0

text = open(os.path.join(out, 'inputs', 'text.txt'), 'rb').read()[:3000]
mixed = (b'   leading blanks from the primed ring\n' + b'A' * 13 + b'\x00' * 40 + bytes(range(40, 70)) +
         b'abcabcabcabcabcabcabcabcabc' + b'\xff' * 20 + bytes(range(200, 150, -1)) + b' end\n')
open(os.path.join(out, 'inputs', 'larc-mixed.bin'), 'wb').write(mixed)

for method, encode, file in ((b'-lzs-', encode_lzs, 'larc-lzs.lzh'), (b'-lz5-', encode_lz5, 'larc-lz5.lzh')):
    archive = lha0(b'mixed.bin', mixed, encode(mixed), method) + lha0(b'text.txt', text, encode(text), method) + b'\0'
    open(os.path.join(out, 'lzh', file), 'wb').write(archive)
    # The second entry's packed bytes cut to half, its header saying so:
    # its data end long before its declared size.
    packed = encode(text)
    cut = lha0(b'mixed.bin', mixed, encode(mixed), method) + lha0(b'text.txt', text, packed[:len(packed) // 2], method) + b'\0'
    open(os.path.join(out, 'hostile', file.replace('.lzh', '-cut.lzh')), 'wb').write(cut)

# Fourteen zeros and four ones are, in the whole primed ring, only where its
# last byte (a zero) runs on into the first runs of the table: the encoder
# can take the match from there alone.
ring_end = b'\0' * 14 + b'\1' * 4 + b' wraps past the end of the primed ring\n'
open(os.path.join(out, 'inputs', 'larc-ring-end.bin'), 'wb').write(ring_end)
archive = lha0(b'ring-end.bin', ring_end, encode_lz5(ring_end), b'-lz5-') + b'\0'
open(os.path.join(out, 'lzh', 'larc-lz5-ring-end.lzh'), 'wb').write(archive)
PY
head -c 3000 "$out/inputs/text.txt" > "$work/text.txt"
for f in larc-lzs larc-lz5; do
  rm -rf "$work/x" && mkdir "$work/x"
  (cd "$work/x" && lhasa xq "$out/lzh/$f.lzh")
  cmp "$work/x/mixed.bin" "$out/inputs/larc-mixed.bin"
  cmp "$work/x/text.txt" "$work/text.txt"
done
rm -rf "$work/x" && mkdir "$work/x"
(cd "$work/x" && lhasa xq "$out/lzh/larc-lz5-ring-end.lzh")
cmp "$work/x/ring-end.bin" "$out/inputs/larc-ring-end.bin"
