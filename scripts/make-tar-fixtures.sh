#!/usr/bin/env bash
# Makes the fixtures of tests/archive_unix/tar_test.cpp under
# tests/archive_unix/fixtures/tar: TAR archives that tar reads and an older
# reader of ours did not, each compared there with what tar extracts.
# Needs GNU tar and python3.
#
#   empty.tar               tar cf -T /dev/null: the end blocks alone
#   folders-only.tar        tar of two empty folders, one inside the other
#   continued.tar           the second volume of a GNU multi-volume archive (tar -M -L 10):
#                           a file continued from the first volume ('M'), then a whole file
#   signed-first-name.tar   tar of a file with a Latin-1 name, its checksum rewritten as old Sun
#                           and System V tars summed it, over signed bytes: the first header
#   odd-fields.tar          tar of three files; the second's mode and time fields hold text
#   no-data-types.tar       a file, then a hard link, a symbolic link, a folder, a FIFO and a
#                           character device whose size fields say 600 (as old tars wrote the
#                           linked file's size), then a file: none of the six has data
#   damage-before-zeros.tar a file, a header whose checksum is wrong with zero blocks in its
#                           data, then a file: tar stops at the zero blocks
#   no-end-blocks.tar       tar of two files without its end blocks, which tar and bsdtar take
#   one-header.tar          the first header of folders-only.tar alone: a folder, no end blocks
#   label-only.tar          tar -V LABEL -T /dev/null: a volume label and the end blocks (its
#                           time, which tar takes from the clock, set to a fixed one)
#   cut-in-padding.tar      the same cut inside the padding after the second file's data
#   cut-in-data.tar         the same cut inside the second file's data
#   pax-bad-record.tar      tar --format=pax of a file with a long name, the newline that ends
#                           its path record overwritten, then a file
#   pax-two-headers.tar     the pax header of a file with a long name, then a file with a short
#                           name and a time in fractions of a second as tar --format=pax wrote
#                           it (its own pax header, holding that time alone, and its member)
#   empty-names.tar         Python's tarfile: a file stored with no name, a folder with none
#                           (the target folder itself), a file, and a second file with none
#   nameless-folder-only.tar  Python's tarfile: a folder with no name and nothing else
#
# The archives the faults were found with are kept as they are (copied from
# $REPRO, the folder that holds them, when it is set):
#   damaged-second-header.tar   three files, the second header's checksum wrong
#   signed-checksums.tar        three headers summed over signed bytes, one name with a byte
#                               above 0x7F
#   gnu-incremental.tar         tar --format=gnu --listed-incremental: 'D' folders with their
#                               dump lists, access and change times where POSIX has the prefix
#   unknown-type.tar            three files, the second of type 'Q'
#   hard-link-with-size.tar     an old tar's hard link whose header carries the linked file's
#                               size (no end blocks)
#   numeric-field-leading-nul.tar  numeric fields that begin with NULs (the size "\0...0016\0",
#                               which tar reads as 0)
#   solaris-acl-headers.tar     Solaris tar's ACL headers ('A') before two files and two folders
#   pax-path-with-nul.tar       a pax path holding a NUL byte after 200 bytes, then a file
#   pax-header-no-member.tar    a pax header of damaged records that the archive ends after
#   global-header-cut.tar       a global pax header whose padding the archive ends inside
#   ends-after-pax-header.tar   a file, then a pax header that the archive ends after
#   ends-inside-header.tar      the same, with 200 bytes of the member's header after it
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/tar"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export TZ=UTC LC_ALL=C
stamp=202403051020.30

tar cf "$out/empty.tar" -T /dev/null

mkdir -p "$work/f/outer/inner"
touch -t "$stamp" "$work/f/outer/inner" "$work/f/outer"
tar -C "$work/f" --owner=0 --group=0 -cf "$out/folders-only.tar" outer

mkdir -p "$work/m"
python3 -c "import random; random.seed(3); open('$work/m/big.bin','wb').write(bytes(random.randrange(256) for _ in range(15000)))"
echo small > "$work/m/small.txt"
touch -t "$stamp" "$work/m/big.bin" "$work/m/small.txt"
tar -C "$work/m" --owner=0 --group=0 -c -M -L 10 -f "$work/v1.tar" -f "$out/continued.tar" big.bin small.txt

tar -cf "$work/label.tar" -V LABEL -T /dev/null
mkdir -p "$work/c"
printf 'first file\n' > "$work/c/first.txt"
printf 'xy' > "$work/c/second.txt"
touch -t "$stamp" "$work/c"/*
tar -C "$work/c" --owner=0 --group=0 -cf "$work/two.tar" first.txt second.txt
mkdir -p "$work/p"
long=$(printf 'a%.0s' $(seq 1 120)).txt
printf 'long name\n' > "$work/p/$long"
printf 'after\n' > "$work/p/after.txt"
touch -t "$stamp" "$work/p"/*
tar -C "$work/p" --owner=0 --group=0 --format=pax --pax-option=delete=atime,delete=ctime -cf "$work/pax.tar" "$long" after.txt
mkdir -p "$work/q"
printf 'second\n' > "$work/q/b.txt"
touch -d '2024-03-05 10:20:30.5' "$work/q/b.txt"
tar -C "$work/q" --owner=0 --group=0 --format=pax --pax-option=delete=atime,delete=ctime -cf "$work/pax2.tar" b.txt

mkdir -p "$work/s" "$work/o"
printf 'latin\n' > "$work/s/$(printf 'caf\351.txt')"
for n in a b c; do printf '%s\n' "$n$n$n" > "$work/o/$n.txt"; done
touch -t "$stamp" "$work/s"/* "$work/o"/*
tar -C "$work/s" --owner=0 --group=0 -cf "$work/signed.tar" .
tar -C "$work/o" --owner=0 --group=0 -cf "$work/odd.tar" a.txt b.txt c.txt

python3 - "$work" "$out" <<'PY'
import sys
work, out = sys.argv[1], sys.argv[2]

def checksum(h, signed=False):
    h[148:156] = b' ' * 8
    s = sum((b - 256 if signed and b > 127 else b) for b in h)
    h[148:156] = b'%06o\0 ' % (s & 0o777777 if s >= 0 else s)

def headers(blob):
    # Offsets of the headers of a tar of plain files.
    at = 0
    while at + 512 <= len(blob) and any(blob[at:at + 512]):
        yield at
        size = int(blob[at + 124:at + 136].strip(b'\0 ') or b'0', 8)
        at += 512 + (size + 511) // 512 * 512

def header(name, typ, size, link=b'', mtime=0o14576634036):
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b'0000644\0'
    h[108:116] = h[116:124] = b'0000000\0'
    h[124:136] = b'%011o\0' % size
    h[136:148] = b'%011o\0' % mtime
    h[156:157] = typ
    h[157:157 + len(link)] = link
    h[257:265] = b'ustar\x0000'
    checksum(h)
    return bytes(h)

def entry(name, data):
    return header(name, b'0', len(data)) + data + b'\0' * (-len(data) % 512)

end = b'\0' * 1024

# A signed sum in the first header, whose name has a byte above 0x7F.
blob = bytearray(open(work + '/signed.tar', 'rb').read())
for at in headers(blob):
    h = blob[at:at + 512]
    if any(b > 127 for b in h[:100]):
        checksum(h, signed=True)
        blob[at:at + 512] = h
open(out + '/signed-first-name.tar', 'wb').write(blob)

# Text where the second header's mode and time stand.
blob = bytearray(open(work + '/odd.tar', 'rb').read())
at = list(headers(blob))[1]
h = blob[at:at + 512]
h[100:108] = b'rw-r--\0\0'
h[136:148] = b'yesterday\0\0\0'
checksum(h)
blob[at:at + 512] = h
open(out + '/odd-fields.tar', 'wb').write(blob)

data = b'first file\n'
blob = entry(b'first.txt', data)
blob += header(b'hard', b'1', 600, b'first.txt')
blob += header(b'soft', b'2', 600, b'first.txt')
blob += header(b'folder/', b'5', 600)
blob += header(b'fifo', b'6', 600)
blob += header(b'device', b'3', 600)
blob += entry(b'last.txt', b'last file\n') + end
open(out + '/no-data-types.tar', 'wb').write(blob)

damaged = bytearray(header(b'damaged.bin', b'0', 2048))
damaged[148:150] = b'77'
blob = entry(b'first.txt', data) + bytes(damaged) + b'\0' * 1024 + b'D' * 1024 + entry(b'after.txt', b'after\n') + end
open(out + '/damage-before-zeros.tar', 'wb').write(blob)

# Two files as tar wrote them: without the end blocks, and cut inside the
# second file's padding and inside its data (2 bytes, at 1536).
blob = open(work + '/two.tar', 'rb').read()
open(out + '/no-end-blocks.tar', 'wb').write(blob[:2048])
open(out + '/cut-in-padding.tar', 'wb').write(blob[:1536 + 2])
open(out + '/cut-in-data.tar', 'wb').write(blob[:1536 + 1])
open(out + '/one-header.tar', 'wb').write(open(out + '/folders-only.tar', 'rb').read()[:512])
blob = bytearray(open(work + '/label.tar', 'rb').read())
label = blob[:512]
label[136:148] = b'%011o\0' % 0o14576634036
checksum(label)
blob[:512] = label
open(out + '/label-only.tar', 'wb').write(blob)

# The newline that ends the pax path record is a blank.
blob = bytearray(open(work + '/pax.tar', 'rb').read())
at = blob.index(b'.txt\n', 512)
blob[at + 4] = ord(' ')
open(out + '/pax-bad-record.tar', 'wb').write(blob)

# Two pax headers before one member: the first file's, then the second
# file's header, member and end as tar wrote them.
first = open(work + '/pax.tar', 'rb').read()
second = open(work + '/pax2.tar', 'rb').read()
size = int(first[124:136].strip(b'\0 ') or b'0', 8)
open(out + '/pax-two-headers.tar', 'wb').write(first[:512 + (size + 511) // 512 * 512] + second)

import io, tarfile
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w', format=tarfile.USTAR_FORMAT) as t:
    for name, kind, data in (('', tarfile.REGTYPE, b'no name\n'), ('', tarfile.DIRTYPE, b''),
                             ('named.txt', tarfile.REGTYPE, b'named\n'), ('', tarfile.REGTYPE, b'no name either\n')):
        info = tarfile.TarInfo(name)
        info.type, info.size, info.mtime, info.mode = kind, len(data), 1709634030, 0o644
        t.addfile(info, io.BytesIO(data))
open(out + '/empty-names.tar', 'wb').write(buf.getvalue())

# A folder without a name alone: the target folder, and nothing else.
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w', format=tarfile.USTAR_FORMAT) as t:
    info = tarfile.TarInfo('')
    info.type, info.mtime, info.mode = tarfile.DIRTYPE, 1709634030, 0o755
    t.addfile(info)
blob = bytearray(buf.getvalue())
header = blob[:512]
header[:100] = bytes(100)  # tarfile stores the folder as "/"
checksum(header)
blob[:512] = header
open(out + '/nameless-folder-only.tar', 'wb').write(blob)
PY

if [ -n "${REPRO:-}" ]; then
  cp "$REPRO/tar-damaged-second-header.tar" "$out/damaged-second-header.tar"
  cp "$REPRO/tar-signed-checksums.tar" "$out/signed-checksums.tar"
  cp "$REPRO/tar-gnu-incremental-atime.tar" "$out/gnu-incremental.tar"
  cp "$REPRO/tar-unknown-type-Q.tar" "$out/unknown-type.tar"
  cp "$REPRO/tar-hard-link-header-with-size.tar" "$out/hard-link-with-size.tar"
  cp "$REPRO/tar-numeric-field-leading-nul.tar" "$out/numeric-field-leading-nul.tar"
  cp "$REPRO/tar-solaris-acl-headers.tar" "$out/solaris-acl-headers.tar"
  cp "$REPRO/tar-pax-path-with-nul-then-file.tar" "$out/pax-path-with-nul.tar"
  cp "$REPRO/tar-damaged-pax-header-no-member.tar" "$out/pax-header-no-member.tar"
  cp "$REPRO/tar-damaged-recursive-headers.tar" "$out/global-header-cut.tar"
  cp "$REPRO/tar-ends-after-pax-header.tar" "$out/ends-after-pax-header.tar"
  cp "$REPRO/tar-ends-inside-header-after-pax.tar" "$out/ends-inside-header.tar"
  chmod 644 "$out"/*.tar
fi

# What tar makes of each (its complaints are expected for the damaged ones).
for f in "$out"/*.tar; do
  echo "== $(basename "$f")"
  tar -tvf "$f" 2>&1 || true
done
