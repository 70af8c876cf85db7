#!/usr/bin/env bash
# Makes the TAR fixtures under tests/archive_unix/fixtures/names/tar/pages:
# GNU tar (--format=gnu) of files named in one legacy character set each, as
# a user's locale on Linux names them, the names turned into the set's bytes
# by iconv. Each file holds "data of " and its name in UTF-8.
#   <case>.tar   see the table below: the set and the names
#   mixed.tar    Latin-1 and KOI8-R names in one archive
#   random.tar   names of random bytes above 0x7F among ASCII (seeded)
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/names/tar/pages"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$out"

# Files in folder $1 named by the names after $2 in character set $2.
name_files() {
  local folder=$1 set=$2 name raw
  shift 2
  for name in "$@"; do
    raw=$(printf '%s' "$name" | iconv -f UTF-8 -t "$set")
    mkdir -p "$folder/$(dirname "$raw")"
    printf 'data of %s\n' "$name" > "$folder/$raw"
  done
}
tar_of() {  # archive, folder
  find "$2" -exec touch -h -d '2024-03-05 10:20:30' {} +
  (cd "$2" && tar --format=gnu --owner=0 --group=0 --numeric-owner --sort=name -cf "$1" -- *)
}

# case | character set | names, separated by ';'
while IFS='|' read -r case set names; do
  IFS=';' read -r -a list <<<"$names"
  mkdir "$work/$case"
  name_files "$work/$case" "$set" "${list[@]}"
  tar_of "$out/$case.tar" "$work/$case"
done <<'TABLE'
latin1-french|ISO-8859-1|café.txt;crème brûlée.txt;Hôtel de ville/façade.jpg
latin1-german|ISO-8859-1|Übung.txt;Größe.txt;Müller/Straße.doc
latin1-spanish|ISO-8859-1|niño.txt;año nuevo.txt;Señora.txt
cp1252-quotes|CP1252|Œuvres complètes.txt;Don’t stop – live.mp3
koi8r-short|KOI8-R|привет;ПРИВЕТ
koi8r-long|KOI8-R|Здравствуйте, это канал об аниме.txt;Как мне пропатчить KDE2 под FreeBSD.txt
cp866|CP866|привет.txt;ПРИВЕТ.txt
cp1251|CP1251|привет.txt;Москва/Красная площадь.jpg
shift_jis|SHIFT_JIS|漢字.txt;テスト.txt
eucjp-kanji|EUC-JP|漢字.txt
eucjp-kana|EUC-JP|日本語のテキスト.txt;写真/夏休み.jpg
greek|ISO-8859-7|Ελλάδα.txt;Αθήνα.txt
euckr|EUC-KR|한국어 문서.txt;사진/가족 여행.jpg
gb2312|GB2312|中文.txt;报告/文档.txt
TABLE

mkdir "$work/mixed"
name_files "$work/mixed" ISO-8859-1 'café.txt'
name_files "$work/mixed" KOI8-R 'привет.txt'
tar_of "$out/mixed.tar" "$work/mixed"

mkdir "$work/random"
python3 - "$work/random" <<'PY'
import os, random, sys
rng = random.Random(20241213)
for i in range(4):
    name = bytes(rng.choice(range(0x80, 0x100)) if rng.random() < 0.6 else rng.choice(b'abcdefghij')
                 for _ in range(8)) + b'.bin'
    open(os.path.join(sys.argv[1].encode(), name), 'wb').write(b'data %d\n' % i)
PY
tar_of "$out/random.tar" "$work/random"
