#!/usr/bin/env bash
# Makes the fixtures of tests/archive_unix/fixtures/deep: archives whose
# first member's path is 4,210 bytes long (2,100 nested folders "a" and
# bottom.txt), longer than any path the system names, followed by next.txt.
#   pax.tar       Python's tarfile in the pax format (a pax path record)
#   gnu.tar       Python's tarfile in the GNU format (a long-name block)
#   deep.zip      Python's zipfile
#   level2.lzh    a level-2 LHA header whose folder record holds the 2,100
#                 folders (written with scripts/lha_headers.py: no LHA writer
#                 in Debian stores a path it cannot open)
#   deep.rar      a RAR 4 file header of host Unix with the whole path
#                 (written below: no RAR writer in Debian main)
# GNU tar, zip, 7z and jlha refuse to archive a file of such a path, so
# these are written from the names alone. The listing of each is checked
# here against bsdtar and lhasa. Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/deep"
mkdir -p "$out"
cd "$here/scripts"
python3 - "$out" <<'PY'
import io, struct, sys, tarfile, zipfile, zlib
from lha_headers import lha2

d = sys.argv[1]
folders = 'a/' * 2100
deep = folders + 'bottom.txt'
MTIME = 1709634030  # 2024-03-05 10:20:30 UTC

for name, fmt in (('pax.tar', tarfile.PAX_FORMAT), ('gnu.tar', tarfile.GNU_FORMAT)):
    with tarfile.open(f'{d}/{name}', 'w', format=fmt) as t:
        for path, data in ((deep, b'bottom\n'), ('next.txt', b'next\n')):
            info = tarfile.TarInfo(path)
            info.size, info.mtime, info.mode = len(data), MTIME, 0o644
            t.addfile(info, io.BytesIO(data))

with zipfile.ZipFile(f'{d}/deep.zip', 'w') as z:
    for path, data in ((deep, b'bottom\n'), ('next.txt', b'next\n')):
        z.writestr(zipfile.ZipInfo(path, (2024, 3, 5, 10, 20, 30)), data)

# LHA's folder record separates folders with 0xFF.
open(f'{d}/level2.lzh', 'wb').write(
    lha2(b'bottom.txt', b'bottom\n', extras=[(0x02, b'a\xff' * 2100)], header_crc=True) +
    lha2(b'next.txt', b'next\n', header_crc=True) + b'\x00')

MARK = b'Rar!\x1a\x07\x00'
DOS = (44 << 25) | (3 << 21) | (5 << 16) | (10 << 11) | (20 << 5) | 15
def block(type_, flags, body):
    rest = struct.pack('<BHH', type_, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(rest) & 0xFFFF) + rest
def rar_file(name, data):
    body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data), DOS, 29, 0x30, len(name),
                       0o100644) + name
    return block(0x74, 0x8000, body) + data
open(f'{d}/deep.rar', 'wb').write(MARK + block(0x73, 0, b'\0' * 6) + rar_file(deep.encode(), b'bottom\n') +
                                  rar_file(b'next.txt', b'next\n') + block(0x7B, 0x4000, b''))
PY

# Every peer lists the whole path.
for f in pax.tar gnu.tar deep.zip deep.rar; do
    bsdtar -tf "$out/$f" | awk -v f="$f" 'NR == 1 && length($0) != 4210 { print f ": " length($0); exit 1 }'
done
lhasa l "$out/level2.lzh" | grep -aq 'a/a/a/bottom.txt$'
