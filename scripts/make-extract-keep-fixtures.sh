#!/usr/bin/env bash
# Makes the fixtures of what extraction keeps of an archive (hard links,
# stored folders, modes, dates, names given twice) under
# tests/archive_unix/fixtures/keep, each read back here by the peer that
# extracts it. Needs tar, bsdtar, zip, unzip and python3.
#
#   hard-link.tar        GNU tar of a file, a second hard link to it beside it and a third in
#                        a folder (tar stores the later names as hard links)
#   empty-folders.zip    zip -r of a tree with an empty folder (mode 0750, dated 2001-02-03
#                        04:05:06), an empty folder two levels down and one file
#   empty-folders.tar    GNU tar of the same tree
#   folders-and-times.rar  RAR 4 (written below: no RAR writer is in Debian main) of a Unix
#                        host: a folder "top" (mode 0750), an empty folder "top/empty", and a
#                        stored file "top/odd.txt" whose time has an odd second and a fraction
#                        in its extended times (flag 0x1000), its DOS time one second early
#   private-modes.zip    python's zipfile writestr with bare permission bits in the external
#                        attributes (no kind of file): 0600, 0640, and 04755 (set-user-id)
#   duplicate.zip        python's zipfile: "x.txt" twice ("first", then "second"), and
#                        "a/y.txt" and "b/y.txt"
#   dated.txt.Z          compress of a text (the .Z keeps no time: the test dates the copy
#                        it extracts)
#   piped.tgz            tar cz of a file: gzip of a pipe, whose header time is 0
#   folder-after-files.tar  GNU tar --no-recursion of late/inner/file.txt, then the folders
#                        late/inner and late (all dated 2011-06-26 10:20:30 UTC): the folders
#                        are stored after what they hold
#   folder-after-files.zip  zip of the same names in the same order
#   folder-after-files.rar  RAR 4 (written below) of the same names in the same order
#
# Kept as it is (copied from $REPRO, the folder of the reproducers, when set):
#   arj-unix-hard-link.arj  arj of a Unix host: a file and a hard link to it, read back by arj
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/keep"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
kept="$work/kept"
mkdir -p "$kept"
if [ -n "${REPRO:-}" ]; then
  cp "$REPRO/arj-unix-hard-link.arj" "$kept/"
else
  cp "$out/arj-unix-hard-link.arj" "$kept/"
fi
rm -rf "$out"
mkdir -p "$out"
cp "$kept/arj-unix-hard-link.arj" "$out/"

# -- hard links ---------------------------------------------------------------------------
mkdir -p "$work/hl/sub"
printf 'shared content\n' > "$work/hl/a.txt"
ln "$work/hl/a.txt" "$work/hl/b.txt"
ln "$work/hl/a.txt" "$work/hl/sub/c.txt"
touch -d '2003-04-05 06:07:09' "$work/hl/a.txt"
(cd "$work/hl" && tar --format=gnu -cf "$out/hard-link.tar" a.txt b.txt sub)

# -- stored folders -----------------------------------------------------------------------
mkdir -p "$work/tree/top/empty" "$work/tree/top/levels/deeper" "$work/tree/top/full"
printf 'file\n' > "$work/tree/top/full/f.txt"
chmod 0750 "$work/tree/top/empty"
touch -d '2001-02-03 04:05:06' "$work/tree/top/empty" "$work/tree/top/levels/deeper" "$work/tree/top/full/f.txt"
touch -d '2001-02-03 04:05:06' "$work/tree/top/levels" "$work/tree/top/full" "$work/tree/top"
(cd "$work/tree" && zip -q -r -X "$out/empty-folders.zip" top)
(cd "$work/tree" && tar --format=gnu -cf "$out/empty-folders.tar" top)

# -- folders stored after their files -------------------------------------------------------
mkdir -p "$work/late/inner"
printf 'inside\n' > "$work/late/inner/file.txt"
touch -d '2011-06-26 10:20:30' "$work/late/inner/file.txt" "$work/late/inner" "$work/late"
(cd "$work" && tar --format=gnu --no-recursion -cf "$out/folder-after-files.tar" late/inner/file.txt late/inner late)
(cd "$work" && zip -q -X "$out/folder-after-files.zip" late/inner/file.txt late/inner/ late/)

# -- RAR, modes, names given twice ---------------------------------------------------------
python3 - "$out" <<'EOF'
import struct, sys, zlib, zipfile
out = sys.argv[1]

MARK = b'Rar!\x1a\x07\x00'
def block(type_, flags, body):
    size = 7 + len(body)
    rest = struct.pack('<BHH', type_, flags, size) + body
    return struct.pack('<H', zlib.crc32(rest) & 0xFFFF) + rest
def dos(y, mo, d, h, mi, s):
    date = (y - 1980) << 9 | mo << 5 | d
    time = h << 11 | mi << 5 | s // 2
    return date << 16 | time
def file_header(name, data, mode, when, fraction=None, odd=False, flags=0):
    flags |= 0x8000
    extra = b''
    version = 20
    if fraction is not None:
        # Extended times: the modification time's field (the top 4 bits)
        # says "present" (8), "one second more" (4) and 3 bytes of fraction.
        flags |= 0x1000
        version = 29
        field = 8 | (4 if odd else 0) | 3
        extra = struct.pack('<H', field << 12) + struct.pack('<I', fraction)[:3]
    body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data), when, version, 0x30, len(name), mode)
    return block(0x74, flags, body + name + extra) + data
main = block(0x73, 0, b'\0' * 6)
end = block(0x7B, 0x4000, b'')
# 2005-06-07 08:09:11.25 UTC: the DOS time holds 08:09:10.
when = dos(2005, 6, 7, 8, 9, 11)
open(out + '/folders-and-times.rar', 'wb').write(MARK + main +
    file_header(b'top', b'', 0o40750, when, flags=0xE0) +
    file_header(b'top/empty', b'', 0o40755, when, flags=0xE0) +
    file_header(b'top/odd.txt', b'odd second\n', 0o100644, when, fraction=2500000, odd=True) + end)
late = dos(2011, 6, 26, 10, 20, 30)
open(out + '/folder-after-files.rar', 'wb').write(MARK + main +
    file_header(b'late/inner/file.txt', b'inside\n', 0o100644, late) +
    file_header(b'late/inner', b'', 0o40755, late, flags=0xE0) +
    file_header(b'late', b'', 0o40755, late, flags=0xE0) + end)

def entry(name, attr, date=(2004, 5, 6, 7, 8, 10)):
    i = zipfile.ZipInfo(name, date)
    i.create_system = 3
    i.external_attr = attr
    return i
with zipfile.ZipFile(out + '/private-modes.zip', 'w') as z:
    z.writestr(entry('private.txt', 0o600 << 16), 'private\n')
    z.writestr(entry('group.txt', 0o640 << 16), 'group\n')
    z.writestr(entry('setuid.sh', 0o4755 << 16), '#!/bin/sh\n')
import warnings
warnings.simplefilter('ignore')
with zipfile.ZipFile(out + '/duplicate.zip', 'w') as z:
    z.writestr(entry('x.txt', 0o644 << 16), 'first\n')
    z.writestr(entry('x.txt', 0o644 << 16), 'second\n')
    z.writestr(entry('a/y.txt', 0o644 << 16), 'a\n')
    z.writestr(entry('b/y.txt', 0o644 << 16), 'b\n')
EOF

# -- compress and gzip without a time -----------------------------------------------------
printf 'compressed text\n%.0s' $(seq 1 40) > "$work/dated.txt"
compress -c "$work/dated.txt" > "$out/dated.txt.Z"
printf 'piped\n' > "$work/piped.txt"
(cd "$work" && tar -czf "$out/piped.tgz" piped.txt)

# Each is read back by its peer.
bsdtar -tf "$out/hard-link.tar" >/dev/null
arj t "$out/arj-unix-hard-link.arj" >/dev/null
unzip -tq "$out/empty-folders.zip" >/dev/null
bsdtar -tvf "$out/folders-and-times.rar" | grep -q 'top/odd.txt'
for f in tar zip rar; do
  test "$(bsdtar -tf "$out/folder-after-files.$f" | sed 's,/$,,' | tr '\n' ' ')" = "late/inner/file.txt late/inner late "
done
unzip -tq "$out/private-modes.zip" >/dev/null
unzip -l "$out/duplicate.zip" >/dev/null
uncompress -c "$out/dated.txt.Z" | cmp - "$work/dated.txt"
test "$(od -An -tu4 -j4 -N4 "$out/piped.tgz" | tr -d ' ')" = 0
echo "fixtures written to $out"
