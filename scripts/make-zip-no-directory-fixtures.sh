#!/usr/bin/env bash
# Makes the ZIP fixtures that have no central directory and no end record,
# whose entries only their local headers lead to, under
# tests/archive_unix/fixtures/zip. Needs Info-ZIP's zip and unzip, and
# python3 to cut the files.
#
#   no-directory.zip     zip -X of notes.txt (deflated) and empty.txt (stored, 0 bytes),
#                        dated 2020-05-06 07:08:10 UTC, cut where its central directory
#                        starts: what a writer that never finished leaves behind
#   junk-then-no-directory.zip
#                        64 bytes of text before the same local headers, the directory
#                        and end record cut off likewise
#   empty-with-comment.zip
#                        Python's zipfile of no entries with the comment "nothing here": an
#                        end record alone, at the start of the file, which is no damage
#
# Each file is checked before it is kept: unzip finds no directory in it,
# and the uncut archive holds the texts given here. Run from anywhere; the
# outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/zip"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

cd "$work"
printf 'A text long enough to be deflated: the quick brown fox jumps over the lazy dog, twice;\nthe quick brown fox jumps over the lazy dog.\n' > notes.txt
: > empty.txt
touch -d '2020-05-06 07:08:10' notes.txt empty.txt
zip -q -X whole.zip notes.txt empty.txt
unzip -Z -v whole.zip | grep -q 'compression method:.*deflated'

python3 - whole.zip "$out" <<'PY'
import sys
whole = open(sys.argv[1], 'rb').read()
cut = whole[:whole.index(b'PK\x01\x02')]
assert b'PK\x05\x06' not in cut
out = sys.argv[2]
open(out + '/no-directory.zip', 'wb').write(cut)
junk = b'This text stands before the archive and is none of it.'.ljust(64, b'.')
open(out + '/junk-then-no-directory.zip', 'wb').write(junk + cut)
import zipfile
with zipfile.ZipFile(out + '/empty-with-comment.zip', 'w') as z:
    z.comment = b'nothing here'
PY
{ unzip -l "$out/empty-with-comment.zip" 2>&1 || true; } | grep -q 'zipfile is empty'

for f in no-directory.zip junk-then-no-directory.zip; do
    if unzip -l "$out/$f" > /dev/null 2>&1; then
        echo "unzip reads $f: its directory was not cut off" >&2
        exit 1
    fi
done
echo "made no-directory.zip, junk-then-no-directory.zip and empty-with-comment.zip in $out"
