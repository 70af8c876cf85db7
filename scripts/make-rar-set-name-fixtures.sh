#!/usr/bin/env bash
# Makes RAR volume sets under the names they reach users by, and sets that
# have lost their first volume, from the sets RAR itself wrote that the
# tests hold (tests/arc_cab_rar/fixtures/repro: test-documents.000.rar to
# .002.rar, numbered from 0 by name, and test_rar_multivolume_multiple_files
# .part1.rar to .part6.rar). No RAR writer is in Debian: the volumes are
# copied as they are and renamed, as a user or a file splitter renames
# them. Into OUTDIR (default: a new folder under /tmp, printed), one folder
# a set:
#   bare-from-000/   test-documents.000 .001 .002 (the .rar left out)
#   bare-from-001/   test-documents.001 .002 .003 (counted from 1)
#   rar-from-000/    test-documents.000.rar .001.rar .002.rar, as written
#   part/            set.part1.rar to set.part6.rar, as written
#   ext/             set.rar, set.r00 to set.r04 (named by extension)
# and the same without their first volume:
#   no-first-rar-from-000/ (.001.rar, .002.rar)   no-first-bare-from-000/
#   no-first-bare-from-001/ (.002, .003)          no-first-part/ (.part2 on)
#   no-first-ext/ (.r00 on)                       no-first-two-part/ (.part3 on)
# The tests make the same copies in their own folders; the peer matrix
# (scripts/peer-matrix-rar-arj-cab.sh) reads these.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$(mktemp -d /tmp/rar-set-names.XXXXXX)}
repro="$here/tests/arc_cab_rar/fixtures/repro"
docs="$repro/rar-volumes-named-000-001-002/test-documents"
parts="$repro/rar-volume-set/test_rar_multivolume_multiple_files.part"
mkdir -p "$out"

# documents FOLDER FIRST_NUMBER END [SKIP]: the three volumes numbered from
# FIRST_NUMBER, each name ending in END; the first SKIP volumes left out.
documents() {
  local dir="$out/$1" first=$2 end=$3 skip=${4:-0}
  mkdir -p "$dir"
  for v in 0 1 2; do
    [ "$v" -lt "$skip" ] && continue
    cp "$docs.00$v.rar" "$dir/test-documents.$(printf '%03d' $((first + v)))$end"
  done
}
# partset FOLDER NAMING [SKIP]: the six volumes, named set.partN.rar
# (NAMING part) or set.rar, set.r00 ... (NAMING ext).
partset() {
  local dir="$out/$1" naming=$2 skip=${3:-0} name
  mkdir -p "$dir"
  for v in 1 2 3 4 5 6; do
    [ "$v" -le "$skip" ] && continue
    if [ "$naming" = part ]; then
      name="set.part$v.rar"
    elif [ "$v" -eq 1 ]; then
      name=set.rar
    else
      name="set.r$(printf '%02d' $((v - 2)))"
    fi
    cp "$parts$v.rar" "$dir/$name"
  done
}

documents rar-from-000 0 .rar
documents bare-from-000 0 ""
documents bare-from-001 1 ""
partset part part
partset ext ext
documents no-first-rar-from-000 0 .rar 1
documents no-first-bare-from-000 0 "" 1
documents no-first-bare-from-001 1 "" 1
partset no-first-part part 1
partset no-first-ext ext 1
partset no-first-two-part part 2
echo "$out"
