#!/usr/bin/env bash
# Makes the fixtures of tests/archive_unix/zip_test.cpp that a tool writes,
# under tests/archive_unix/fixtures/zip. Needs Info-ZIP's zip and python3.
#
#   locator-lookalike.zip   Python's zipfile: a file, then a file whose 76-byte name holds
#                           "PK\6\6" at its start and "PK\6\7" 56 bytes on, so that the last
#                           central name puts both ZIP64 signatures where a ZIP64 end record
#                           and its locator would stand before the end record; no such
#                           records are there
#   bzip2.zip               zip -Z bzip2 of a text: method 12, which the library names and
#                           does not decode
#   encrypted-two.zip       zip -P secret of two texts
#   zip64-forced.zip        zip -fz of a text: ZIP64 records although nothing needs them; the
#                           32-bit end record keeps the directory's size and all ones for its
#                           offset, as it should
#   zip64-end-record-contradicts.zip
#                           the same, the 32-bit end record's size and offset of the directory
#                           raised by 8 (the ZIP64 record's are true), as a writer that counted
#                           something twice left them
#   stored-size-off-by-4gib.zip
#                           a stored "hello" whose ZIP64 fields (local and central) declare
#                           5 packed and 4 GiB + 5 unpacked bytes, written byte by byte here
#                           (no tool writes it on purpose; a writer that got an upper half
#                           wrong did)
#   zip-comment-holds-a-zip.zip
#                           Python's zipfile of outer.txt whose comment is zip's archive of
#                           inner.txt: two end records at the end of the file
#   zip-comment-holds-a-second-sound-reading.zip
#                           Python's zipfile of outer.txt whose comment holds a central header
#                           naming that entry "second-name.txt" and an end record for it, in
#                           the file's offsets (written byte by byte here): two sound readings
#   zip-comment-looks-like-an-end-record.zip
#                           Python's zipfile of a.txt whose comment is the end record's
#                           signature and 18 zero bytes
#   zip-offsets-leave-out-descriptors.zip
#                           zip -0 -fd of two texts (stored, each followed by its data
#                           descriptor), the central directory's offsets and the end record's
#                           rewritten as a writer that did not count the descriptors left them:
#                           the second header and the directory lie 16 bytes past where they
#                           say, the first where its offset says
#   zip-middle-entry-cut-out.zip
#                           zip of three texts with the second one's local header and data
#                           cut out of the file, the directory as it was: the third header and
#                           the directory lie before where they say, the first where its
#                           offset says
#
# The other archives there are the reproducers the faults were found with,
# kept as they are (from the shared repro folder):
#   zip-name-holds-zip64-signatures.zip, zip-names-hold-zip64-signatures-two-files.zip,
#   zip-name-with-nul-byte.zip, zip-entry-with-empty-name.zip,
#   zip-empty-file-dos-attributes-ff.zip, zip64-end-record-disk-ffff-single-file.zip,
#   zip-deflate64-distance-out-of-bounds.zip, zip-holds-another-zip-in-its-comment.zip
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/zip"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$out/locator-lookalike.zip" <<'PY'
import sys, zipfile
name = "PK\x06\x06" + "n" * 52 + "PK\x06\x07" + "m" * 16
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    first = zipfile.ZipInfo("first.txt", (2020, 1, 2, 3, 4, 6))
    z.writestr(first, "first\n")
    last = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
    z.writestr(last, "last\n")
data = open(sys.argv[1], "rb").read()
end = data.rfind(b"PK\x05\x06")
assert data[end - 76:end - 72] == b"PK\x06\x06" and data[end - 20:end - 16] == b"PK\x06\x07"
PY

cd "$work"
for i in $(seq 1 40); do printf 'a line of text that zip packs with bzip2\n'; done > packed.txt
touch -d '2020-01-02 03:04:06' packed.txt
rm -f "$out/bzip2.zip"
zip -q -X -Z bzip2 "$out/bzip2.zip" packed.txt

# Two entries under one password ("secret"): with the password refused
# for the first, the second is not asked for.
printf 'one\n' > one.txt
printf 'two\n' > two.txt
touch -d '2020-01-02 03:04:06' one.txt two.txt
rm -f "$out/encrypted-two.zip"
zip -q -X -P secret "$out/encrypted-two.zip" one.txt two.txt

printf 'This is a test.\n' > test.txt
touch -d '2020-01-02 03:04:06' test.txt
rm -f "$out/zip64-forced.zip"
zip -q -X -fz "$out/zip64-forced.zip" test.txt
python3 - "$out/zip64-forced.zip" "$out/zip64-end-record-contradicts.zip" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
end = data.rfind(b"PK\x05\x06")
size, offset = struct.unpack_from("<II", data, end + 12)
end64 = data.rfind(b"PK\x06\x06")
size64, offset64 = struct.unpack_from("<QQ", data, end64 + 40)
assert size == size64 and offset == 0xFFFFFFFF
struct.pack_into("<II", data, end + 12, size64 + 8, offset64 + 8)
open(sys.argv[2], "wb").write(data)
PY

python3 - "$out/stored-size-off-by-4gib.zip" <<'PY'
import struct, sys, zlib
data, name = b"hello", b"hello.txt"
crc = zlib.crc32(data)
extra = struct.pack("<HHQQ", 1, 16, (1 << 32) + len(data), len(data))
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x5021, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                    len(name), len(extra)) + name + extra + data
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x5021, crc, 0xFFFFFFFF,
                      0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
open(sys.argv[1], "wb").write(local + central + end)
PY

# A ZIP stored in another's comment: Info-ZIP's zip of inner.txt, put as
# the comment of Python's zipfile archive of outer.txt (zip -z takes a
# comment only as lines of text). Both end records stand at the end of the
# file; only the outer one's directory is where it says.
printf 'inner\n' > inner.txt
printf 'outer\n' > outer.txt
touch -d '2020-01-02 03:04:06' inner.txt outer.txt
rm -f inner.zip
zip -q -X inner.zip inner.txt
python3 - inner.zip outer.txt "$out/zip-comment-holds-a-zip.zip" "$out/zip-comment-holds-a-second-sound-reading.zip" <<'PY'
import struct, sys, zipfile
inner, outer_file, holds, second = sys.argv[1:5]
with zipfile.ZipFile(holds, "w", zipfile.ZIP_STORED) as z:
    z.write(outer_file, "outer.txt")
    z.comment = open(inner, "rb").read()
# The comment holds a second directory of its own, after an end record
# whose offsets are the file's: one central header naming the archive's
# own first entry "second-name.txt", and an end record for it. Both
# readings are borne out by the file (written here; no tool does this).
with zipfile.ZipFile(second, "w", zipfile.ZIP_STORED) as z:
    z.write(outer_file, "outer.txt")
data = open(second, "rb").read()
end = data.rfind(b"PK\x05\x06")
size, offset = struct.unpack("<II", data[end + 12:end + 20])
central = bytearray(data[offset:offset + size])
name_len = struct.unpack("<H", central[28:30])[0]
central = bytes(central[:46]) + b"second-name.txt" + bytes(central[46 + name_len:])
central = central[:28] + struct.pack("<H", len("second-name.txt")) + central[30:]
comment_at = end + 22
record = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), comment_at, 0)
comment = central + record
data = data[:end + 20] + struct.pack("<H", len(comment)) + comment
open(second, "wb").write(data)
PY
python3 - "$out/zip-comment-looks-like-an-end-record.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr(zipfile.ZipInfo("a.txt", (2020, 1, 2, 3, 4, 6)), "a\n")
    z.comment = b"PK\x05\x06" + bytes(18)
PY
printf 'first text\n' > a.txt
printf 'second text\n' > b.txt
printf 'third text, somewhat longer than the others\n' > c.txt
touch -d '2020-01-02 03:04:06' a.txt b.txt c.txt
rm -f descriptors.zip three.zip
zip -q -X -0 -fd descriptors.zip a.txt b.txt
zip -q -X three.zip a.txt b.txt c.txt
python3 - descriptors.zip three.zip "$out/zip-offsets-leave-out-descriptors.zip" "$out/zip-middle-entry-cut-out.zip" <<'PY'
import struct, sys
descriptors, three, left_out, cut = sys.argv[1:5]

def records(data):
    """(offset, central header) of each entry and the end record's offset."""
    end = data.rfind(b"PK\x05\x06")
    count, size, at = struct.unpack("<HII", data[end + 10:end + 20])
    headers = []
    for _ in range(count):
        n, e, c = struct.unpack("<HHH", data[at + 28:at + 34])
        headers.append(at)
        at += 46 + n + e + c
    return end, headers

def with_offsets(data, headers, end, shift_of, directory_shift):
    data = bytearray(data)
    for h in headers:
        offset = struct.unpack("<I", data[h + 42:h + 46])[0]
        data[h + 42:h + 46] = struct.pack("<I", offset - shift_of(offset))
    offset = struct.unpack("<I", data[end + 16:end + 20])[0]
    data[end + 16:end + 20] = struct.pack("<I", offset - directory_shift)
    return bytes(data)

# Each offset less the descriptors (16 bytes each) before it.
data = open(descriptors, "rb").read()
end, headers = records(data)
places = sorted(struct.unpack("<I", data[h + 42:h + 46])[0] for h in headers)
before = lambda offset: 16 * sum(1 for p in places if p < offset)
open(left_out, "wb").write(with_offsets(data, headers, end, before, 16 * len(places)))

# The second entry's local record cut out; the directory names it still.
data = open(three, "rb").read()
end, headers = records(data)
second, third = (struct.unpack("<I", data[h + 42:h + 46])[0] for h in headers[1:3])
open(cut, "wb").write(data[:second] + data[third:])
PY
# The peers split: unzip reads the inner ZIP (122 bytes "at beginning"),
# 7z the outer one.
listed=$(unzip -Z1 "$out/zip-comment-holds-a-zip.zip" 2>/dev/null || true)
[ "$listed" = inner.txt ]
listed=$(7z l "$out/zip-comment-holds-a-zip.zip")
grep -q ' outer.txt$' <<<"$listed"
