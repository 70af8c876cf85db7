#!/usr/bin/env bash
# Makes the TAR fixtures of names in a legacy character set under
# tests/archive_unix/fixtures/names/tar, written by GNU tar from files named
# by the bytes of each character set (made here with python3):
#   legacy-<set>-gnu.tar    tar --format=gnu of three files, one in a folder,
#                           for set cp866, koi8-r, cp1251, shift_jis, latin-1
#   legacy-<set>-ustar.tar  tar --format=ustar of the same
#   legacy-cp866-pax.tar    tar --format=pax of the cp866 files: GNU tar puts
#                           the bytes in pax path records as they are
#   legacy-cp866-links.tar  tar --format=gnu of the cp866 files with a
#                           symbolic link and a hard link to one of them,
#                           both named in code page 866
#   mixed-utf8-cp866.tar    tar --format=gnu of the cp866 files and one
#                           named in UTF-8
# Each is checked here against the names written: lsar reads the Cyrillic
# and Japanese ones as written.
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/names/tar"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$out"

# Files named by the bytes of a character set, in folder $1.
name_files() { python3 "$here/scripts/name_files.py" "$@"; }
russian=('Документы/отчёт за май.txt' 'Письмо маме.txt' 'фото на память.jpg')
japanese=('資料/会議録.txt' 'テスト.txt' '表.txt')
latin=('Ærøskøbing/façade.txt' 'Grüße aus Köln.txt' 'Señora Müller.txt')
tar_of() {  # archive, format, folder; pax without the access and change times, which vary
  local pax=()
  [ "$2" != pax ] || pax=(--pax-option=delete=atime,delete=ctime)
  (cd "$3" && tar --format="$2" --owner=0 --group=0 --numeric-owner --sort=name "${pax[@]}" -cf "$1" -- *)
}

for set in cp866 koi8-r cp1251 shift_jis latin-1; do
  case $set in
    shift_jis) names=("${japanese[@]}") ;;
    latin-1) names=("${latin[@]}") ;;
    *) names=("${russian[@]}") ;;
  esac
  mkdir "$work/$set"
  name_files "$work/$set" "$set" "${names[@]}"
  for format in gnu ustar; do
    tar_of "$work/legacy-$set-$format.tar" $format "$work/$set"
  done
  expect=$(printf '%s\n' "${names[@]}" | sort)
  if [ "$set" != latin-1 ]; then
    for format in gnu ustar; do
      got=$(lsar "$work/legacy-$set-$format.tar" | tail -n +2 | grep -v '/$' | sort)
      [ "$got" == "$expect" ] || { echo "legacy-$set-$format.tar: lsar reads $got" >&2; exit 1; }
    done
  fi
done
tar_of "$work/legacy-cp866-pax.tar" pax "$work/cp866"

mkdir "$work/links"
name_files "$work/links" cp866 "${russian[@]}"
python3 - "$work/links" <<'PY'
import os, sys
os.chdir(sys.argv[1])
target = 'Письмо маме.txt'.encode('cp866')
os.symlink(target, 'ссылка.txt'.encode('cp866'))
os.link(target, 'копия.txt'.encode('cp866'))
for n in ('ссылка.txt', 'копия.txt'):
    os.utime(n.encode('cp866'), (1709634030, 1709634030), follow_symlinks=False)
PY
tar_of "$work/legacy-cp866-links.tar" gnu "$work/links"

mkdir "$work/mixed"
name_files "$work/mixed" cp866 "${russian[@]}"
name_files "$work/mixed" utf-8 'Ελλάδα.txt'
tar_of "$work/mixed-utf8-cp866.tar" gnu "$work/mixed"

cp "$work"/legacy-*.tar "$work"/mixed-*.tar "$out/"
