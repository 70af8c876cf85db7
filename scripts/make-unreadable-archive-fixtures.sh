#!/usr/bin/env bash
# Makes the fixtures of archives the program cannot read that it names in
# its refusal, under tests/archive/fixtures/unreadable:
#   piece.z02       the middle piece of a ZIP set split by Info-ZIP's zip -s
#                   (64 KB pieces of 150 KB of bytes that do not compress),
#                   with the set's last piece piece.zip, which holds its
#                   directory;
#   sfx-cut.exe     a ZIP behind a DOS program, as DOS self-extractors are
#                   laid out (the ZIP where the program's image ends, its
#                   offsets set by zip -A), cut short by head -c: its end
#                   record is gone. No DOS program is at hand: the stub is
#                   the smallest one, written by printf, a 32-byte header
#                   ("MZ", an image of 37 bytes in one page, 2 paragraphs of
#                   header, stack at FFFF:0100) and the code that ends the
#                   program (mov ax,4C00h; int 21h);
#   rar14.rar       RAR's first format (version 1.4). No tool here writes it
#                   and no public suite holds one, so the file is its main
#                   header alone, written by printf: the mark "RE~^", the
#                   header's size (7, little-endian) and its flags (0).
# Run from anywhere; the outputs are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/archive/fixtures/unreadable"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"
python3 -c 'import random, sys; random.seed(76); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(150000)))' > noise.bin
printf 'a short text\n' > text.txt
touch -d '2024-03-05 10:20:30' noise.bin text.txt
zip -q -X -s 64k piece.zip noise.bin text.txt
test -f piece.z02
cp piece.z02 piece.zip "$out/"

zip -q -X inner.zip text.txt
printf 'MZ\x25\x00\x01\x00\x00\x00\x02\x00\x00\x00\xff\xff\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x1c\x00\x00\x00' > stub.exe
printf '\x00\x00\x00\x00\xb8\x00\x4c\xcd\x21' >> stub.exe
test "$(stat -c %s stub.exe)" = 37
cat stub.exe inner.zip > sfx.exe
zip -q -A sfx.exe
unzip -tq sfx.exe >/dev/null
head -c "$(($(stat -c %s sfx.exe) - 10))" sfx.exe > "$out/sfx-cut.exe"

printf 'RE~^\x07\x00\x00' > "$out/rar14.rar"

# The set reads back whole through its pieces; the cut file is refused.
7z t piece.zip >/dev/null
! unzip -tq "$out/sfx-cut.exe" >/dev/null 2>&1
echo "fixtures written to $out"
