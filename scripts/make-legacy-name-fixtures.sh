#!/usr/bin/env bash
# Makes the fixtures of names in a legacy character set under
# tests/archive_unix/fixtures/names, each archive holding several names so
# that their set is judged from all of them together:
#   legacy-cp866.arj    arj a (host Unix) of files named in code page 866, a
#                       folder among them
#   legacy-cp866.arc    arc a of files with DOS names in capitals, code page 866
#   legacy-koi8r.zip    Info-ZIP zip (host Unix, no UTF-8 flag) of files named in KOI8-R
#   legacy-cp1251.zip   the same of files named in Windows-1251
#   legacy-cp866.cab    a stored cabinet whose names are in code page 866
#                       without the UTF-8 attribute (written by scripts/cab_writer.py:
#                       gcab marks every name UTF-8)
# and copies the reproducers in: cab-koi8r-names.cab (a cabinet of KOI8-R
# names, one of which read alone looks like Shift-JIS) and
# zip-cp866-names-partly-valid-utf8.zip (host Unix, "ПРИВЕТ" and "привет" in
# code page 866, whose middle bytes make valid UTF-8),
# zip-lone-utf8-name-without-flag-read-as-cp437.zip and
# zip-lone-nfd-utf8-name-read-as-cp437.zip (host DOS, one UTF-8 name without
# the flag, composed and decomposed), zip-dos-host-cp866-mixed-case-read-as-cp437.zip
# (Info-ZIP zip -k of code page 866 names in mixed case) and
# arc-koi8r-names-read-as-cp437.arc (arc on Linux of KOI8-R names).
# Each is checked here against the names written: lsar reads the arj,
# Info-ZIP and cabinet names as written; arc lists the bytes.
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/names"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
mkdir -p "$out"

# Files named by the bytes of a character set, in folder $1.
name_files() { python3 "$here/scripts/name_files.py" "$@"; }
russian=('Документы/отчёт за май.txt' 'Письмо маме.txt' 'фото на память.jpg')

mkdir "$work/arj"
name_files "$work/arj" cp866 "${russian[@]}"
(cd "$work/arj" && arj a -r "$work/legacy-cp866.arj" '*' >/dev/null)

mkdir "$work/arc"
name_files "$work/arc" cp866 'ДОКУМЕНТ.TXT' 'ОТЧЁТ.TXT' 'ПИСЬМО.DOC' 'ФОТО.JPG'
# arc keeps names of eight and three letters, its own too.
(cd "$work/arc" && timeout 60 arc a "$work/cp866.arc" * </dev/null >/dev/null)
mv "$work/cp866.arc" "$work/legacy-cp866.arc"

for set in koi8-r cp1251; do
  mkdir "$work/$set"
  name_files "$work/$set" "$set" "${russian[@]}"
  (cd "$work/$set" && zip -q -r -X "$work/legacy-${set/-/}.zip" .)
done

python3 - "$work" "$here/scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from cab_writer import stored
named = [(n.encode('cp866').replace(b'/', b'\\'), b'data of ' + n.encode() + b'\n')
         for n in ('Документы/отчёт за май.txt', 'Письмо маме.txt', 'фото на память.jpg')]
open(sys.argv[1] + '/legacy-cp866.cab', 'wb').write(stored(named))
PY

# Checked against the names written, then put in place.
expect=$(printf '%s\n' "${russian[@]}" | sort)
for a in legacy-cp866.arj legacy-koi8r.zip legacy-cp1251.zip legacy-cp866.cab; do
  got=$(lsar "$work/$a" | tail -n +2 | grep -v '/$' | sort)
  [ "$got" == "$expect" ] || { echo "$a: lsar reads $got" >&2; exit 1; }
done
arc l "$work/legacy-cp866.arc" </dev/null | python3 -c '
import sys
names = sorted(l.split()[0].decode("cp866") for l in sys.stdin.buffer if l[:1] >= b"\x80")
assert names == ["ДОКУМЕНТ.TXT", "ОТЧЁТ.TXT", "ПИСЬМО.DOC", "ФОТО.JPG"], names'
cp "$work"/legacy-* "$out/"
for r in cab-koi8r-names.cab zip-cp866-names-partly-valid-utf8.zip zip-lone-utf8-name-without-flag-read-as-cp437.zip \
         zip-lone-nfd-utf8-name-read-as-cp437.zip zip-dos-host-cp866-mixed-case-read-as-cp437.zip \
         arc-koi8r-names-read-as-cp437.arc; do
  install -m 644 "/work/shared/repro/$r" "$out/$r"
done
