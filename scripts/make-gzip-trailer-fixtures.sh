#!/usr/bin/env bash
# Makes the fixtures of what follows a gzip file's last member
# (tests/archive_extract/gztar_test.cpp, GzTar.BytesAfterTheLastMemberAreSaidAsGzipSaysThem)
# under tests/archive_extract/fixtures/gztar/trailing. Each is one member
# gzip -n -9 made of "first member\n" (33 bytes), then:
#
#   zeros.gz             100 zero bytes
#   garbage.gz           a line of text
#   zeros-garbage.gz     8 zero bytes and a letter
#   lone-signature.gz    the first byte of a gzip signature
#   cut-header.gz        the first 5 bytes of a second gzip member
#   unknown-method.gz    a member header of method 9
#   encrypted.gz         a member header with the encrypted flag (0x20)
#   reserved-flags.gz    a member header with the reserved flags 0xC0
#   header-crc.gz        a member whose header CRC (FHCRC) is wrong
#   not-deflate.gz       a sound member header followed by bytes that are no deflate data
#   cut-member.gz        a second member of 20 KB of text, cut in its data
#   compress.gz          what compress makes of a line of text
#
# gzip -tv says what it finds in each; the test holds our words against
# its words. Needs gzip, compress and python3. Run from anywhere; the
# outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_extract/fixtures/gztar/trailing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*
printf 'first member\n' | gzip -n -9 > "$work/first.gz"
# compress exits with 2 where its output is no smaller than its input.
printf 'a line of text\n' | compress -c -f > "$work/line.Z" || [ $? -eq 2 ]
seq 1 5000 | gzip -n -9 > "$work/long.gz"
python3 - "$work" "$out" <<'PY'
import struct, sys, zlib
work, out = sys.argv[1], sys.argv[2]
first = open(work + '/first.gz', 'rb').read()
assert len(first) == 33

def head(flags, crc=None):
    h = b'\x1f\x8b\x08' + bytes([flags]) + b'\0\0\0\0\0\x03'
    if flags & 2:
        h += struct.pack('<H', (zlib.crc32(h) & 0xFFFF) if crc is None else crc)
    return h

def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush() + struct.pack('<II', zlib.crc32(data), len(data))

tails = {
    'zeros': bytes(100),
    'garbage': b'not a gzip member\n',
    'zeros-garbage': bytes(8) + b'x',
    'lone-signature': b'\x1f',
    'cut-header': first[:5],
    'unknown-method': b'\x1f\x8b\x09\x00' + bytes(6) + b'data',
    'encrypted': head(0x20) + deflated(b'secret\n'),
    'reserved-flags': head(0xC0) + deflated(b'reserved\n'),
    'header-crc': head(0x02, crc=0x1234) + deflated(b'checked\n'),
    'not-deflate': head(0) + b'\xff' * 16,
    'cut-member': open(work + '/long.gz', 'rb').read()[:2000],
    'compress': open(work + '/line.Z', 'rb').read(),  # starts 1F 9D
}
for name, tail in tails.items():
    open('%s/%s.gz' % (out, name), 'wb').write(first + tail)
PY
for f in "$out"/*.gz; do
  echo "== $(basename "$f"): $(gzip -tv "$f" 2>&1 | tr '\n' ' ')"
done
