#!/usr/bin/env bash
# Makes the fixtures of other systems' LHA programs.
# tests/arc_lzh/fixtures/lzh/macbinary.lzh: what an LHA archiver on the
# Mac writes (no Debian tool does), Macintosh files in MacBinary form in
# level-1 and level-2 headers of system id 'm':
#   - mac.txt: a data fork and a resource fork;
#   - plain.txt: a data fork alone, packed the same way;
#   - raw.txt: a 256-byte file that only begins like MacBinary (its fork
#     lengths do not make its size), which stays whole;
#   - unix.txt: a MacBinary form under system id 'U', which stays whole.
# lhasa must write mac.txt and plain.txt as their data forks.
# Also tests/arc_lzh/fixtures/lzh/os2-attributes.lzh: a level-2 header of
# OS/2 ('2') whose attribute header (0x7F: MS-DOS attribute, Unix
# permission, group, owner, two times) gives mode 0640; bsdtar must make
# the file with it.
# And tests/arc_lzh/fixtures/lzh/level0-unix.lzh: level-0 headers with the
# extension LHA for Unix adds after the CRC (Unix time, mode, owner and
# group), which no Debian tool writes: a folder and a file dated a day and
# a second after 1970 whose DOS date-times say 2024, and a symbolic link
# (-lhd-, "name|target", mode 0120755); lhasa and bsdtar must take the Unix
# times and make the link.
# And tests/arc_lzh/fixtures/lzh/windows-folders.lzh: folder entries as the
# LHA programs of Windows ('w', 'W') write them, -lhd- with the archive
# attribute 0x20 and no folder bit, beside a DOS ('M') folder with the
# folder bit 0x10, a file in them, and an OS/2 ('2') entry of data whose
# attribute has the folder bit (as LH/2 stores a folder's extended
# attributes): lhasa and 7z must list the three folders as folders and the
# two others as files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/arc_lzh/fixtures/lzh"
PYTHONPATH="$here/scripts" python3 - "$out" <<'PY'
import struct, sys
from lha_headers import crc16, lha0, lha1, lha2

def pad(b):
    return b + bytes(-len(b) % 128)

def macbinary(name, data, resource):
    """MacBinary I: version 0, the Finder's name, type and creator, the
    lengths of the forks and the dates (big-endian), then each fork padded
    to 128 bytes."""
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:73] = b'TEXTttxt'
    h[83:91] = struct.pack('>II', len(data), len(resource))
    # Created and modified at the entry's time, in seconds from 1904.
    mac_time = 1709634030 + 2082844800
    h[91:99] = struct.pack('>II', mac_time, mac_time)
    return bytes(h) + pad(data) + (pad(resource) if resource else b'')

text = b'Text of the data fork, as the Mac kept it.\r' * 5
fork = b'resource fork bytes ' * 9
odd = bytearray(macbinary(b'raw.txt', b'x' * 100, b''))
odd[83:87] = struct.pack('>I', 300)  # claims more than the file holds
archive = (lha1(b'mac.txt', macbinary(b'mac.txt', text, fork), [(0x54, struct.pack('<I', 1709634030))], os_id=b'm') +
           lha2(b'plain.txt', macbinary(b'plain.txt', text, b''), os_id=b'm') +
           lha2(b'raw.txt', bytes(odd), os_id=b'm') +
           lha2(b'unix.txt', macbinary(b'unix.txt', text, b''), os_id=b'U') + b'\0')
open(sys.argv[1] + '/macbinary.lzh', 'wb').write(archive)
attributes = struct.pack('<HHHHII', 0x20, 0o640, 0, 0, 1709634030, 1709634030)
name = b'os2.txt'
entry = bytearray(lha2(name, b'permission from OS/2\n', extras=[(0x00, b'\0\0'), (0x7F, attributes)], os_id=b'2'))
# The common header (0x00, after the name's) holds the CRC-16 of the whole
# header, taken with its own field zero; bsdtar checks it.
size = struct.unpack('<H', entry[:2])[0]
at = 26 + 1 + len(name) + 2 + 1
entry[at:at + 2] = struct.pack('<H', crc16(bytes(entry[:size])))
open(sys.argv[1] + '/os2-attributes.lzh', 'wb').write(bytes(entry) + b'\0')
text = b'a level-0 file of LHA for Unix\n'
archive = (lha0(b'dir\\', b'', b'', b'-lhd-', unix=(86401, 0o40750, 1001, 1001)) +
           lha0(b'dir\\file.txt', text, text, b'-lh0-', unix=(172802, 0o100640, 1001, 1001)) +
           lha0(b'link|dir\\file.txt', b'', b'', b'-lhd-', unix=(259203, 0o120755, 1001, 1001)) + b'\0')
open(sys.argv[1] + '/level0-unix.lzh', 'wb').write(archive)
text = b'a file in a folder of Windows\r\n'
archive = (lha2(b'', b'', method=b'-lhd-', extras=[(0x02, b'docs\xff')], os_id=b'w', header_crc=True) +
           lha1(b'', b'', [(0x02, b'docs\xffsub\xff')], os_id=b'W', method=b'-lhd-') +
           lha1(b'', b'', [(0x02, b'empty\xff')], os_id=b'M', method=b'-lhd-', attribute=0x10) +
           lha2(b'a.txt', text, extras=[(0x02, b'docs\xffsub\xff')], os_id=b'w', header_crc=True) +
           lha2(b'ea', b'extended attributes of a folder', os_id=b'2', header_crc=True, attribute=0x10) + b'\0')
open(sys.argv[1] + '/windows-folders.lzh', 'wb').write(archive)
PY
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
(cd "$check" && lhasa xq "$out/macbinary.lzh")
test "$(stat -c %s "$check/mac.txt")" = 215
test "$(stat -c %s "$check/plain.txt")" = 215
test "$(stat -c %s "$check/raw.txt")" = 256
(cd "$check" && umask 022 && bsdtar -xf "$out/os2-attributes.lzh")
test "$(stat -c %a "$check/os2.txt")" = 640
for tool in "lhasa xq" "bsdtar -xf"; do
  rm -rf "${check:?}"/*
  (cd "$check" && $tool "$out/level0-unix.lzh")
  test "$(stat -c %Y "$check/dir")" = 86401
  test "$(stat -c %Y "$check/dir/file.txt")" = 172802
  test "$(readlink "$check/link")" = dir/file.txt
done
test "$(lhasa l "$out/windows-folders.lzh" | grep -c '/$')" = 3
test "$(7z l -slt "$out/windows-folders.lzh" | grep -c '^Folder = +')" = 3
test "$(7z l -slt "$out/windows-folders.lzh" | grep -c '^Folder = -')" = 2
