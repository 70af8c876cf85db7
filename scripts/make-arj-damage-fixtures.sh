#!/usr/bin/env bash
# Makes the ARJ fixtures of damage after the entries and of a name not
# there (tests/arc_arj/arj_test.cpp) under tests/arc_arj/fixtures/hostile,
# from small.arj (arj a -m1 of plain.txt and sub/nested.txt, made by
# scripts/make-arj-fixtures.sh), which stays as it is:
#
#   no_end.arj         small.arj without its end header
#   cut_header.arj     small.arj cut 10 bytes into the second entry's header
#   trailing.arj       small.arj with a line of text after its end header
#   padded.arj         small.arj with 128 bytes of ^Z after its end header,
#                      as a transfer in blocks leaves it
#   no_name.arj        small.arj whose first entry's name is empty (its
#                      header's CRC mended)
#   end_mark_first.arj the archive where the fault was found: an entry
#                      header whose basic size is 0, the end mark, with the
#                      two entries' bytes after it (copied from $REPRO, the
#                      folder that holds it, when it is set)
#
# arj itself reads them as a check: it lists no entry for the last, says
# nothing for the padded and trailing ones, and fails on the cut ones.
# Needs python3 and arj. Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$here/tests/arc_arj/fixtures"
python3 - "$fixtures/small.arj" "$fixtures/hostile" <<'PY'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
assert data.endswith(b'\x60\xea\x00\x00')

def headers(d):
    """Offsets of the headers, the main header first."""
    out, pos, first = [], 0, True
    while True:
        size = struct.unpack_from('<H', d, pos + 2)[0]
        if size == 0:
            return out
        out.append(pos)
        packed = 0 if first else struct.unpack_from('<I', d, pos + 4 + 12)[0]
        pos += 4 + size + 4 + 2 + packed
        first = False

second = headers(data)[2]
open(dst + '/no_end.arj', 'wb').write(data[:-4])
open(dst + '/cut_header.arj', 'wb').write(data[:second + 10])
open(dst + '/trailing.arj', 'wb').write(data + b'not part of the archive\n')
open(dst + '/padded.arj', 'wb').write(data + b'\x1a' * 128)

first = headers(data)[1]
size = struct.unpack_from('<H', data, first + 2)[0]
basic = data[first + 4:first + 4 + size]
name_at = basic[0]
basic = basic[:name_at] + basic[basic.index(b'\0', name_at):]
open(dst + '/no_name.arj', 'wb').write(data[:first + 2] + struct.pack('<H', len(basic)) + basic +
                                       struct.pack('<I', zlib.crc32(basic)) + data[first + 4 + size + 4:])
PY
if [ -n "${REPRO:-}" ]; then
  cp "$REPRO/arj-second-header-size-zero.arj" "$fixtures/hostile/end_mark_first.arj"
  chmod 644 "$fixtures/hostile/end_mark_first.arj"
fi
for f in no_end cut_header trailing padded no_name end_mark_first; do
  echo "== $f.arj"
  arj l "$fixtures/hostile/$f.arj" 2>&1 | tail -3 || true
done
