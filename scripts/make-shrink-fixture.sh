#!/usr/bin/env bash
# Makes tests/archive_extract/fixtures/shrink-output-fills-buffer.zip from a
# shrunk ZIP written by an old DOS archiver (no Debian tool writes the
# method): its TEST.EXE entry, 45,056 bytes shrunk, is kept with "zip -d",
# which copies the remaining entry's data as it stands. Decoding it ends a
# string exactly at the end of the decoder's 32 KB output buffer.
#   scripts/make-shrink-fixture.sh path/to/zip-shrink-valid.zip
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_extract/fixtures/shrink-output-fills-buffer.zip"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/s.zip"
chmod u+w "$work/s.zip"
zip -q -d "$work/s.zip" TECT.TXT TEST.JPG
unzip -tq "$work/s.zip"
cp "$work/s.zip" "$out"
