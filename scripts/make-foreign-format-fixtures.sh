#!/usr/bin/env bash
# Makes the fixtures of formats the program does not read, under
# tests/archive/fixtures/foreign, each written by its own tool from the same
# short text: 7z (7z a), xz, bzip2, zstd, lzma (xz --format=lzma), lzip,
# TAR files compressed by xz and bzip2 (GNU tar -J and -j),
# cpio in its new and portable forms and an ISO 9660 image (bsdtar); the
# image is cut after its first volume descriptor (34 KB, zeros before it),
# which is all that tells it. Run from anywhere; the outputs are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/archive/fixtures/foreign"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"
printf 'a short text in a format this program does not read\n' > words.txt
touch -d '2024-03-05 10:20:30' words.txt
7z a -bd -mtm=off words.7z words.txt >/dev/null
xz -k words.txt
bzip2 -k words.txt
zstd -q -k words.txt
xz -k --format=lzma words.txt
bsdtar --lzip -cf words.tar.lz words.txt
tar --mtime='2024-03-05 10:20:30' --owner=0 --group=0 --numeric-owner -cJf words.tar.xz words.txt
tar --mtime='2024-03-05 10:20:30' --owner=0 --group=0 --numeric-owner -cjf words.tar.bz2 words.txt
bsdtar --format newc -cf words-newc.cpio words.txt
bsdtar --format odc -cf words-odc.cpio words.txt
bsdtar --format iso9660 -cf words.iso words.txt
head -c 34816 words.iso > words-head.iso
cp words.7z words.txt.xz words.txt.bz2 words.txt.zst words.txt.lzma words.tar.lz words-newc.cpio words-odc.cpio \
  words-head.iso words.tar.xz words.tar.bz2 "$out/"
# Each tool reads its file back.
7z t "$out/words.7z" >/dev/null
xz -t "$out/words.txt.xz"
bzip2 -t "$out/words.txt.bz2"
zstd -q -t "$out/words.txt.zst"
xz -t --format=lzma "$out/words.txt.lzma"
for f in words.tar.xz words.tar.bz2 words.tar.lz words-newc.cpio words-odc.cpio; do bsdtar -tf "$out/$f" >/dev/null; done
echo "fixtures written to $out"
