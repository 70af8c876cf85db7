#!/usr/bin/env bash
# Peer matrix of RAR, ARJ and cabinet archives (run by .ci/run): makes
# archives with the real writers across their options (arj's methods,
# garbling and volumes; gcab's stored and MSZIP cabinets, one behind a
# stub), takes the RAR archives RAR itself made from the test fixtures (no
# RAR writer is in Debian), lists and extracts each with the library
# (tools/vx_archive) and with the peers (lsar for every listing; unar, arj
# and cabextract for the extraction), and prints one row per archive:
#
#   archive | listing | extraction | what we reported
#
# Where the script wrote the archive it knows the files in it (the source
# tree, with a digest of each), and ours are held against them: "right"
# (and how the peer differs, if it does), or a FAULT. Elsewhere ours are
# held against the peer, bytes and all: "same", "both refuse" (neither side
# gives a file, a class of its own, never counted as the same), a RAR
# extraction that bsdtar gives as we do where unar differs, entries ours
# refuses where the peer extracts them, each named by an error of its own
# (said as such), or a FAULT. A CRC error of ours on a sound archive (one
# the script wrote, or one the peer extracts whole, its checks holding) is
# a FAULT, whatever else the row says. A volume of a set
# is read as opened: lsar and arj read that volume alone, we the whole set
# from its first volume; the row says so only where that is the difference
# (ours the whole set, the peer nothing outside it). lsar lists a file that
# runs on into the next cabinet once per cabinet: its names are taken once
# each, and the row says so. Archives with a password get it on both
# sides. A FAULT in any row fails the run (exit status 1).
#
# Then RAR volume sets under the names users meet them by, and without
# their first volume (see the section's own words below).
#
# Then copies with one byte of packed data flipped (scripts/data_damage.py)
# of the archives the script wrote and of two RAR archives (one stored, one
# packed): each must fail the damaged entry with an error naming it, write
# nothing of its own making under that name, and give every other entry
# whole (a cabinet's folder is one stream: its files after the damage may
# fail instead, named each by an error, as cabextract fails them).
#
# Usage: scripts/peer-matrix-rar-arj-cab.sh [--fast] [BUILD_DIR] (default
# build/peer, configured here as a release build of vx_archive alone when
# it is new). The matrix has no sweep: --fast, which .ci/run gives every
# matrix, runs all of it.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = --fast ] && shift
build=${1:-$here/build/peer}
# A folder that holds tools/vx_archive and no build is taken as it is.
if [ ! -f "$build/CMakeCache.txt" ] && [ ! -x "$build/tools/vx_archive" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF >/dev/null
fi
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j3 --target vx_archive >/dev/null || exit 1
fi
vx="$build/tools/vx_archive"
work=$(mktemp -d /tmp/peer-matrix-rar-arj-cab.XXXXXX)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
mkdir -p "$work/src/sub" "$work/in"
python3 - "$work/src" <<'PY'
import os, random, sys
d = sys.argv[1]
random.seed(141)
open(os.path.join(d, 'text.txt'), 'w').write(''.join('line %d of a text that repeats itself\n' % (i % 97) for i in range(4000)))
open(os.path.join(d, 'noise.bin'), 'wb').write(bytes(random.getrandbits(8) for _ in range(60000)))
open(os.path.join(d, 'sub', 'small.txt'), 'w').write('small\n')
open(os.path.join(d, 'empty.txt'), 'w').write('')
PY
files=(text.txt noise.bin sub/small.txt empty.txt)

# ---- the archives --------------------------------------------------------------------
(
  cd "$work/src"
  for m in 0 1 2 3 4; do arj a -m$m -y "$work/in/method$m.arj" "${files[@]}" >/dev/null; done
  arj a -m1 -gsecret -y "$work/in/garbled.arj" "${files[@]}" >/dev/null
  mkdir -p "$work/in/set"
  arj a -m1 -v30k -y "$work/in/set/volumes.arj" "${files[@]}" >/dev/null
  gcab -c "$work/in/stored.cab" "${files[@]}"
  gcab -c -z "$work/in/mszip.cab" "${files[@]}"
)
python3 -c "import struct, sys; sys.stdout.buffer.write((b'MZ' + struct.pack('<HH', 0, 5)).ljust(2048, b'\0'))" \
  > "$work/in/stub.exe"
cat "$work/in/mszip.cab" >> "$work/in/stub.exe"
fixtures="$here/tests/arc_cab_rar/fixtures"
mkdir -p "$work/in/cabset" "$work/in/rarset"
cp "$fixtures/cab/set1.cab" "$fixtures/cab/set2.cab" "$work/in/cabset/"
cp "$fixtures"/repro/rar-volume-set/*.rar "$work/in/rarset/"
cp "$fixtures"/repro/rar-*.rar "$fixtures"/repro/rar-appended-to-jpeg.jpg "$fixtures"/rar/single.rar \
  "$fixtures"/rar/unicode.rar "$fixtures"/rar/old-versions.rar "$work/in/"

archives=(
  method0.arj method1.arj method2.arj method3.arj method4.arj garbled.arj set/volumes.arj set/volumes.a01
  stored.cab mszip.cab stub.exe cabset/set1.cab cabset/set2.cab
  single.rar unicode.rar old-versions.rar rar-made-by-rar-1.5.rar rar-appended-to-jpeg.jpg
  rar-encrypted-headers-password-test.rar rarset/test_rar_multivolume_multiple_files.part1.rar
  rarset/test_rar_multivolume_multiple_files.part4.rar
)

# The files below a folder with a digest of each, sorted.
digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha1sum | sed 's|  \./|  |'); }
names() { sed 's/^[0-9a-f]*  //' | sort; }

# The peer's extraction; its exit status (0: every entry whole, its checks
# holding) in peer_status. A peer that fails an entry may leave part of it:
# what it wrote is compared.
peer_extract() {
  local archive=$1 dir=$2 password=$3
  peer_status=0
  case "$archive" in
    *.arj | *.a[0-9][0-9]) (cd "$dir" && arj x -v -y ${password:+-g$password} "$archive" >/dev/null 2>&1) || peer_status=$? ;;
    *.cab | *.exe) cabextract -q -d "$dir" "$archive" >/dev/null 2>&1 || peer_status=$? ;;
    *) unar -q -D ${password:+-p "$password"} -o "$dir" "$archive" >/dev/null 2>&1 || peer_status=$? ;;
  esac
  return 0
}
# The names of the entries our reports name ("error CODE: text: NAME: ..."),
# one a line: every field of a report, as a name may stand in any, and a
# path below the target folder DIR as the name of the entry it is.
named() {
  grep '^error' "$1" | sed -E 's/^error [0-9]+: //' | awk -F': ' '{ for (i = 1; i <= NF; i++) print $i }' |
    awk -v dir="$2/" 'index($0, dir) == 1 { print substr($0, length(dir) + 1); next } { print }' | sort -u
}
# Our reports of a failed check of the data.
crc_errors() { grep -E '^error 25151:|CRC' "$1" | tr '\n' ';' || true; }

printf '%-52s | %-40s | %-48s | %s\n' archive listing extraction "our reports"
# The password of each archive that has one, given to both sides.
declare -A passwords=([garbled.arj]=secret [rar-encrypted-headers-password-test.rar]=test)
# The archives the script wrote hold the source tree, whole; a volume of a
# set is read with the set it belongs to.
truth_digest=$(digest "$work/src")
truth_names=$(printf '%s\n' "$truth_digest" | names)
has_truth() {
  case "$1" in method?.arj | garbled.arj | set/* | stored.cab | mszip.cab | stub.exe) return 0 ;; esac
  return 1
}
count() { printf '%s' "$1" | grep -c . || true; }
faults=0

for a in "${archives[@]}"; do
  path="$work/in/$a"
  password=${passwords[$a]:-}
  ours=$("$vx" list "$path" 2>/dev/null | awk -F'\t' '$1 == "f" { print $4 }' | sort)
  all=$(lsar "$path" 2>/dev/null | tail -n +2 | grep -v '/$' | sort)
  theirs=$(printf '%s\n' "$all" | uniq)
  note=""
  [ "$all" != "$theirs" ] && note=" (lsar lists a file that spans cabinets once per cabinet)"
  peerOnly=$(comm -13 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | tr '\n' ' ')
  oursOnly=$(comm -23 <(printf '%s\n' "$ours") <(printf '%s\n' "$theirs") | tr '\n' ' ')
  # Names lsar gives as files that our listing holds as folders.
  folders=$("$vx" list "$path" 2>/dev/null | awk -F'\t' '$1 == "d" { sub("/$", "", $4); print $4 }' | sort)
  asFolders=""
  [ -n "${peerOnly// /}" ] && [ -z "$(comm -23 <(printf '%s\n' $peerOnly | sort) <(printf '%s\n' "$folders"))" ] &&
    asFolders=" (lsar takes the folder entries $peerOnly for files)"
  if has_truth "$a"; then
    if [ "$ours" != "$truth_names" ]; then
      listing="FAULT: ours ${ours//$'\n'/ } where the archive holds ${truth_names//$'\n'/ }"
      faults=$((faults + 1))
    elif [ "$ours" == "$theirs" ]; then
      listing="right, as lsar ($(count "$ours") files)$note"
    else
      listing="right; lsar differs: ours only: $oursOnly; lsar only: $peerOnly$note"
      case "$a" in
        set/*) [ -z "${peerOnly// /}" ] && listing+=" (lsar reads the volume opened alone, we the set)" ;;
      esac
    fi
  elif [ "$ours" == "$theirs" ]; then
    if [ -z "$ours" ]; then listing="both refuse"; else listing="same ($(count "$ours") files)$note"; fi
  elif [ -n "$asFolders" ] && [ -z "${oursOnly// /}" ]; then
    listing="ours only: none; lsar only: $peerOnly$asFolders$note"
  else
    listing="FAULT: ours only: $oursOnly; lsar only: $peerOnly$note"
    faults=$((faults + 1))
  fi
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours" "$work/theirs"
  "$vx" extract "$path" "$work/ours" $password 2> "$work/ours.log" >/dev/null
  reports=$(grep '^error' "$work/ours.log" | sed -E 's/^error ([0-9]+): [^:]*: [^:]*:? ?/\1 /' |
    sort | uniq -c | sed -E 's/^ *([0-9]+) /\1x /' | tr '\n' ';')
  peer_extract "$path" "$work/theirs" "$password"
  d1=$(digest "$work/ours")
  d2=$(digest "$work/theirs")
  onlyOurs=$(comm -23 <(printf '%s\n' "$d1" | names) <(printf '%s\n' "$d2" | names) | tr '\n' ' ')
  onlyTheirs=$(comm -13 <(printf '%s\n' "$d1" | names) <(printf '%s\n' "$d2" | names) | tr '\n' ' ')
  # Names both sides wrote with other bytes (comm indents its second column).
  differ=$(comm -3 <(printf '%s\n' "$d1" | sort) <(printf '%s\n' "$d2" | sort) | tr -d '\t' | names | uniq -d |
    tr '\n' ' ')
  difference="ours only: $onlyOurs; peer only: $onlyTheirs; differ: $differ"
  # Sound: written here, or extracted whole by the peer with its checks holding.
  sound=no
  { has_truth "$a" || { [ "$peer_status" -eq 0 ] && [ -n "$d2" ]; }; } && sound=yes
  crc=""
  [ "$sound" = yes ] && crc=$(crc_errors "$work/ours.log")
  if [ -n "$crc" ]; then
    extraction="FAULT: a CRC error of ours on a sound archive: $crc"
    faults=$((faults + 1))
  elif has_truth "$a"; then
    if [ "$d1" != "$truth_digest" ]; then
      wrong=$(comm -3 <(printf '%s\n' "$d1" | sort) <(printf '%s\n' "$truth_digest" | sort) | tr -d '\t' | names | uniq |
        tr '\n' ' ')
      extraction="FAULT: ours are not the files packed (wrong or missing: $wrong)"
      faults=$((faults + 1))
    elif [ "$d1" == "$d2" ]; then
      extraction="right, as the peer ($(count "$d1") files)"
    else
      extraction="right; the peer differs: $difference"
      # The peer read the volume alone: it wrote nothing the set does not hold whole.
      case "$a" in
        set/*.a[0-9][0-9]) [ -z "${onlyTheirs// /}" ] &&
          extraction+=" (arj extracts the volume opened alone, we the set from its first)" ;;
      esac
    fi
  elif [ "$d1" == "$d2" ]; then
    if [ -z "$d1" ]; then extraction="both refuse"; else extraction="same ($(count "$d1") files)"; fi
  else
    extraction="$difference"
    agrees=""
    case "$a" in
      *.rar)
        rm -rf "$work/bsdtar" && mkdir -p "$work/bsdtar"
        (cd "$work/bsdtar" && bsdtar -xf "$path" >/dev/null 2>&1)
        [ -n "$d1" ] && [ "$(digest "$work/bsdtar")" == "$d1" ] && agrees=" (bsdtar's is ours: unar differs)" ;;
    esac
    refused=$(printf '%s' "$onlyTheirs" | wc -w)
    # The entries the peer extracts that no report of ours names.
    unsaid=$(comm -23 <(printf '%s\n' $onlyTheirs | sort -u) <(named "$work/ours.log" "$work/ours") | tr '\n' ' ')
    if [ -n "$agrees" ]; then
      extraction+=$agrees
    elif [ -z "${onlyOurs// /}" ] && [ -z "${differ// /}" ] && [ -z "${unsaid// /}" ]; then
      # Entries we cannot read, each refused with its reason: no wrong
      # result, but none the peer's either.
      extraction="ours refuses $refused entries the peer extracts, an error naming each: $onlyTheirs"
    else
      [ -n "${unsaid// /}" ] && extraction+="; no error of ours names: $unsaid"
      extraction="FAULT: $extraction"
      faults=$((faults + 1))
    fi
  fi
  printf '%-52s | %-40s | %-48s | %s\n' "$a" "$listing" "$extraction" "${reports:-none}"
done

# ---- RAR sets by the names their volumes bear, and sets without their first volume ----
# The sets scripts/make-rar-set-name-fixtures.sh makes from RAR's own
# volumes: renamed to a number alone (name.000 or name.001 on, as file
# splitters name pieces), named by extension (.rar, .r00 ...), and missing
# their first volume (or first two). Each is held against what unar and
# lsar read of the same volumes under RAR's own names ("reference"): the
# whole set from its first volume, or, without it, what they read from the
# earliest volume there. Ours must list what lsar lists there and extract
# whole every file unar extracts whole (the bytes of the whole set's), and
# name every entry listed that it does not extract; else the row is a
# FAULT. The last column says what the peers make of the volumes as they
# are named: the files each writes whole, of those the reference holds.
echo
printf '%-44s | %-28s | %-56s | %s\n' "RAR set, volume opened" listing extraction "peers, as named (files whole)"
sets="$work/sets"
"$here/scripts/make-rar-set-name-fixtures.sh" "$sets" >/dev/null
mkdir -p "$work/settruth"
for first in rar-from-000/test-documents.000.rar part/set.part1.rar; do
  unar -q -D -o "$work/settruth" "$sets/$first" >/dev/null 2>&1
done
settruth=$(digest "$work/settruth")
# The files under a folder that hold the whole set's bytes, with their digests.
whole_of() { comm -12 <(digest "$1" | sort) <(printf '%s\n' "$settruth" | sort); }
set_rows=(
  "rar-from-000/test-documents.002.rar rar-from-000/test-documents.000.rar"
  "bare-from-000/test-documents.000 rar-from-000/test-documents.000.rar"
  "bare-from-000/test-documents.001 rar-from-000/test-documents.000.rar"
  "bare-from-000/test-documents.002 rar-from-000/test-documents.000.rar"
  "bare-from-001/test-documents.001 rar-from-000/test-documents.000.rar"
  "bare-from-001/test-documents.003 rar-from-000/test-documents.000.rar"
  "part/set.part4.rar part/set.part1.rar"
  "ext/set.r02 part/set.part1.rar"
  "no-first-rar-from-000/test-documents.001.rar no-first-rar-from-000/test-documents.001.rar"
  "no-first-rar-from-000/test-documents.002.rar no-first-rar-from-000/test-documents.001.rar"
  "no-first-bare-from-000/test-documents.001 no-first-rar-from-000/test-documents.001.rar"
  "no-first-bare-from-000/test-documents.002 no-first-rar-from-000/test-documents.001.rar"
  "no-first-bare-from-001/test-documents.003 no-first-rar-from-000/test-documents.001.rar"
  "no-first-part/set.part2.rar no-first-part/set.part2.rar"
  "no-first-part/set.part5.rar no-first-part/set.part2.rar"
  "no-first-ext/set.r03 no-first-part/set.part2.rar"
  "no-first-two-part/set.part3.rar no-first-two-part/set.part3.rar"
  "no-first-two-part/set.part6.rar no-first-two-part/set.part3.rar"
)
for row in "${set_rows[@]}"; do
  read -r opened reference <<< "$row"
  path="$sets/$opened"
  listed=$("$vx" list "$path" 2>/dev/null | awk -F'\t' '$1 == "f" { print $4 }' | sort)
  expected_list=$(lsar "$sets/$reference" 2>/dev/null | tail -n +2 | sort)
  if [ "$listed" == "$expected_list" ]; then
    listing="same as lsar ($(count "$listed") files)"
  else
    listing="FAULT: ours ${listed//$'\n'/ }; lsar ${expected_list//$'\n'/ }"
    faults=$((faults + 1))
  fi
  rm -rf "$work/ours" "$work/ref" && mkdir -p "$work/ours" "$work/ref"
  "$vx" extract "$path" "$work/ours" 2> "$work/ours.log" >/dev/null
  unar -q -D -o "$work/ref" "$sets/$reference" >/dev/null 2>&1
  expected=$(whole_of "$work/ref")
  ours=$(digest "$work/ours" | sort)
  left=$(comm -23 <(printf '%s\n' "$listed") <(printf '%s\n' "$ours" | names))
  unsaid=$(comm -23 <(printf '%s\n' "$left" | grep .) <(named "$work/ours.log" "$work/ours") | tr '\n' ' ')
  if [ "$ours" != "$expected" ]; then
    wrong=$(comm -3 <(printf '%s\n' "$ours") <(printf '%s\n' "$expected") | tr -d '\t' | names | uniq | tr '\n' ' ')
    extraction="FAULT: not unar's whole files (wrong or missing: $wrong)"
    faults=$((faults + 1))
  elif [ -n "${unsaid// /}" ]; then
    extraction="FAULT: no error of ours names: $unsaid"
    faults=$((faults + 1))
  else
    extraction="right ($(count "$ours") files, as unar)"
    [ -n "$left" ] && extraction+="; named, not extracted: ${left//$'\n'/ }"
  fi
  lsar_n=$(lsar "$path" 2>/dev/null | tail -n +2 | grep -c . || true)
  peers="lsar lists $lsar_n"
  for peer in unar 7z bsdtar; do
    rm -rf "$work/peer" && mkdir -p "$work/peer"
    case $peer in
      unar) unar -q -D -o "$work/peer" "$path" >/dev/null 2>&1 ;;
      7z) 7z x -y -o"$work/peer" "$path" >/dev/null 2>&1 ;;
      bsdtar) (cd "$work/peer" && bsdtar -xf "$path" >/dev/null 2>&1) ;;
    esac
    peers+=", $peer $(count "$(comm -12 <(whole_of "$work/peer") <(printf '%s\n' "$expected"))")"
  done
  printf '%-44s | %-28s | %-56s | %s\n' "$opened" "$listing" "$extraction" "$peers"
done

# ---- one byte of packed data flipped -------------------------------------------------
# The archives written here hold the source tree; the RAR archives hold
# what unar (or, where unar fails, bsdtar) extracts of them whole: RAR made
# them, and both check them.
echo
printf '%-52s | %s\n' "damaged copy" verdict
damaged=(method0.arj method1.arj method2.arj method3.arj method4.arj garbled.arj stored.cab mszip.cab stub.exe
  single.rar rar-appended-to-jpeg.jpg)
mkdir -p "$work/damaged"
for a in "${damaged[@]}"; do
  path="$work/in/$a"
  copy="$work/damaged/$a"
  password=${passwords[$a]:-}
  if ! damage=$(python3 "$here/scripts/data_damage.py" flip "$path" "$copy"); then
    printf '%-52s | %s\n' "$a" "FAULT: no entry's data found to damage"
    faults=$((faults + 1))
    continue
  fi
  truth="$work/src"
  if ! has_truth "$a"; then
    # What unar extracts of the whole archive with its checks holding, else bsdtar.
    truth="$work/truth"
    rm -rf "$truth" && mkdir -p "$truth"
    peer_extract "$path" "$truth" "$password"
    if [ "$peer_status" -ne 0 ]; then
      rm -rf "$truth" && mkdir -p "$truth"
      (cd "$truth" && bsdtar -xf "$path" >/dev/null 2>&1) || {
        printf '%-52s | %s\n' "$a" "FAULT: no peer reads the whole archive"
        faults=$((faults + 1))
        continue
      }
    fi
  fi
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours" "$work/theirs"
  "$vx" extract "$copy" "$work/ours" $password 2> "$work/ours.log" >/dev/null
  peer_extract "$copy" "$work/theirs" "$password"
  verdict=$(python3 "$here/scripts/data_damage.py" check "$damage" "$work/ours" "$work/ours.log" "$truth" "$work/theirs") ||
    faults=$((faults + 1))
  printf '%-52s | %s\n' "$a" "$verdict"
done
echo "${#archives[@]} archives, ${#set_rows[@]} RAR sets and ${#damaged[@]} damaged copies, $faults faults"
[ "$faults" -eq 0 ]
