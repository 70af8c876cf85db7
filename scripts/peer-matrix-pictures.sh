#!/usr/bin/env bash
# The pictures' peer matrix (.ci/run runs its fast mode): every file the real writers make
# of a format, read by our image classes and by the peer, pixel for pixel.
#
#   scripts/peer-matrix-pictures.sh [-f] [-b BUILD] [-k DIR] [-j N] [-v] [FORMAT...]
#
#   -f        fast (what .ci/run runs): no cut copies, and each generator's
#             sweeps thinned (PEER_FAST=1: fewer depths, precisions,
#             compressions and orientations, every kind still)
#   -b BUILD  the build folder whose vx_decode reads our side (default
#             build/plain, configured there when missing; vx_decode and a
#             generator's decoder are built in it each run)
#   -k DIR    keep the files and the decodings in DIR (default: a temporary
#             folder, removed at the end)
#   -j N      files read at once (default 3)
#   -v        also run our side under valgrind and name every file where it
#             reports a use of uninitialised memory (use a build without
#             the sanitizers, as build/plain is)
#   FORMAT    the generators to run, by name (default: all of them)
#
# Each format has its generator, scripts/peer-matrix-pictures.d/FORMAT.sh,
# run as `bash FORMAT.sh OUT` with tools on PATH as a user has them, and
# with PEER_FAST (1 in the fast mode: thin the sweeps, make no cut copies),
# PEER_MAGICK (ImageMagick's convert), PEER_PYTHON (the system's Python)
# and PEER_FORMATS_DONE (the generators this run has already run, whose
# folders stand beside OUT) set. It writes its files into OUT, and beside
# them:
#   OUT/format-id        the format id our side loads the files with
#   OUT/decoder          (optional) the program of ours that reads the files,
#                        by target name (as gif_load, the GIF graphic class),
#                        taking vx_decode's arguments; vx_decode when absent
#   NAME.frame           (optional) the page or frame to read, 0 when absent
#   NAME.ref.pam         (optional) the peer's reading, 8-bit PAM; when
#                        absent the driver asks ImageMagick for it
#   NAME.note            (optional) lines "KIND: why", printed in the row;
#                        each explains only what its kind names:
#                          reference: why NAME.ref.pam is the reading of
#                            record (explains no difference from it)
#                          refused: ours refuses the file, and so does the
#                            reader of record (the generator checks it)
#                          cut: the file is cut from NAME.whole; ours must
#                            say it is damaged, have the whole file's size
#                            and its pixels wherever ours has pixels (with
#                            no NAME.whole: the size and pixels of the
#                            peer's reading of the cut file)
#                          levels N: ours may differ by up to N levels
#                          pixels X,Y WxH: ours may differ inside that
#                            rectangle alone (with levels N: by up to N)
#   NAME.whole           (optional) the name, in OUT, of the whole file a
#                        damaged one was cut from
#   NAME.source          (optional) the path, from OUT, of the 8-bit picture
#                        (PAM or PNM) the file was made from without loss:
#                        where ours and the peer differ, ours is compared
#                        with it too
#   OUT/second-peer      (optional) a command run as `bash second-peer FILE
#                        PAM` that reads FILE with a second peer into a PAM
#                        of any depth: where ours and the first peer differ,
#                        ours is compared with it too
#
# One row per file:
#   identical            every pixel the same (colour where alpha is not 0)
#   within one level     no channel differs by more than 1
#   differs: ...         the largest difference, how many pixels, where the
#                        first is, what the note's kind makes of it, and the
#                        note when the generator left one
#   ours refuses: ...    our reason, where the peer shows a picture
#   peer refuses         the peer shows nothing, ours shows a picture
#   both refuse
# with "(damaged)" where our side read a picture from a damaged file, and
# "[valgrind: ...]" with -v. A summary closes each format and the run.
#
# A row is a FAULT, and the run fails (exit status 1), where ours is not
# shown right: ours refuses a file the peer shows with no "refused" note,
# or differs from the peer where no second peer and no source picture
# agrees with ours and no note of its kind explains that difference; or a
# note has a line of no known kind; or ours alone shows a picture and does not say the file is
# damaged, or, of a file cut from a whole one, does not have the whole
# file's size or differs from the peer's reading of the whole file where
# ours has pixels (a pixel of ours neither transparent nor opaque black,
# the colour a reader fills in what a damaged file lacks); or, of a cut
# file with no whole one beside it, does not say it is damaged or differs
# from the peer's reading of it where ours has pixels.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/plain"
keep=""
jobs=3
valgrind=0
export PEER_FAST=0
while getopts "fb:k:j:v" opt; do
  case $opt in
    f) PEER_FAST=1 ;;
    b) build=$(cd "$OPTARG" 2>/dev/null && pwd || echo "$OPTARG") ;;
    k) keep=$OPTARG ;;
    j) jobs=$OPTARG ;;
    v) valgrind=1 ;;
    *) sed -n '2,24p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# ImageMagick itself: a stand-in earlier on PATH may change what it writes.
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)
export PEER_MAGICK=$magick
# The system's Python, which has Pillow (a generator's peer writer) and
# starts at once: a version manager's stand-in earlier on PATH may lack
# Pillow and costs seconds of processor time a call, and the rows call it
# several times a file.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
export PEER_PYTHON=$python

# Built every run (a no-op when it is up to date): a program left from older
# sources would answer for code that is no longer there.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "configuring $build" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=ON > /dev/null
fi
cmake --build "$build" -j3 --target vx_decode > /dev/null
decoder="$build/bench/vx_decode"
[ -x "$decoder" ] || decoder="$build/tests/imaging/vx_decode"
export PEER_DECODER=$decoder PEER_VALGRIND=$valgrind

if [ -n "$keep" ]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/peer-matrix-pictures.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

formats=("$@")
if [ ${#formats[@]} -eq 0 ]; then
  for g in "$here"/peer-matrix-pictures.d/*.sh; do formats+=("$(basename "$g" .sh)"); done
fi

# Reads one file both ways and prints its row (run in parallel by xargs).
read_one() {
  local file=$1 dir base id frame ours peer status msg vg=""
  dir=$(dirname "$file")
  base=${file%.*}
  id=$(cat "$dir/format-id")
  frame=0
  [ -f "$base.frame" ] && frame=$(cat "$base.frame")
  ours="$base.ours.pam"
  peer="$base.ref.pam"
  status=0
  local program=$PEER_DECODER
  [ -f "$dir/decoder-path" ] && program=$(cat "$dir/decoder-path")
  msg=$("$program" --pam "$ours" "$file" "$id" "$frame" 2>&1 > /dev/null) || status=$?
  if [ ! -f "$base.ref.pam" ]; then
    peer="$base.peer.pam"
    # The peer's reading at 16 bits, shown at 8 by rounding as it shows a
    # picture on screen, turned upright as a viewer shows it; colour spaces
    # other than RGB are shown as sRGB.
    if "$PEER_MAGICK" "$file[$frame]" -auto-orient -colorspace sRGB -depth 16 "pam:$peer.16" 2> /dev/null &&
      [ -s "$peer.16" ]; then
      "$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" narrow "$peer.16" "$peer" || rm -f "$peer"
    fi
    rm -f "$peer.16"
  fi
  if [ "$PEER_VALGRIND" = 1 ]; then
    local log="$base.valgrind"
    valgrind -q --track-origins=yes --error-exitcode=99 --log-file="$log" \
      "$program" --pam /dev/null "$file" "$id" "$frame" > /dev/null 2>&1 || true
    if grep -q "uninitialised\|Invalid read\|Invalid write" "$log" 2> /dev/null; then
      vg=" [valgrind: $(grep -c 'uninitialised\|Invalid' "$log") reports]"
    fi
  fi
  local note="" kinds=""
  if [ -f "$base.note" ]; then
    note=$(tr '\n' ' ' < "$base.note")
    kinds=$(sed -E 's/^([a-z]+).*/\1/' "$base.note" | sort -u | tr '\n' ' ')
  fi
  local name=${file#"$WORK_ROOT"/}
  local damaged=""
  [ "$status" = 3 ] && damaged=" (damaged)"
  # A note line of no kind the rows know is the generator's mistake.
  if [ -f "$base.note" ] && grep -qvE '^(reference|refused|cut|levels [0-9]+|pixels [0-9]+,[0-9]+ [0-9]+x[0-9]+): ' "$base.note"; then
    echo "FAULT $name | a note line of no known kind: $(grep -vE '^(reference|refused|cut|levels|pixels)' "$base.note" | head -1)"
    return
  fi
  if [ "$status" = 1 ] || [ ! -f "$ours" ]; then
    if [ -f "$peer" ]; then
      # A refusal stands only where the note says that the reader of
      # record refuses the file too (which its generator checked).
      echo "$([[ " $kinds" != *" refused "* ]] && echo "FAULT ")$name | ours refuses: ${msg#*: *: }${note:+ | $note}$vg"
    else
      echo "$name | both refuse$vg"
    fi
    return
  fi
  if [ ! -f "$peer" ]; then
    local alone
    alone=$(alone_against_whole "$file" "$base" "$ours" "$status")
    echo "$([ -n "$alone" ] && echo "FAULT ")$name | peer refuses$(also_against "$file" "$base" "$ours")$damaged${alone:+ | $alone}${note:+ | $note}$vg"
    return
  fi
  local verdict fault=""
  verdict=$("$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" compare "$ours" "$peer")
  case $verdict in
    differs*)
      verdict="$verdict$(also_against "$file" "$base" "$ours")"
      # Ours stands where the second peer or the source picture agrees with
      # ours, or where the note's own bounds (levels, pixels) hold every
      # difference, or, of a file cut from a whole one (a "cut" note), where
      # ours says it is damaged and has the whole file's pixels wherever it
      # has pixels.
      if grep -qE '(second peer|made from)[^|]*: (identical|within one level)' <<< "$verdict"; then
        :
      elif [[ " $kinds" == *" levels "* || " $kinds" == *" pixels "* ]]; then
        local within
        within=$("$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" allowed "$ours" "$peer" "$base.note") || fault="FAULT "
        verdict+=" | the note: $within"
      elif [[ " $kinds" == *" cut "* ]] && [ -f "$base.whole" ]; then
        local whole
        whole=$(alone_against_whole "$file" "$base" "$ours" "$status")
        [ -n "$whole" ] && fault="FAULT "
        verdict+=" | against the whole file: ${whole:-ours has its pixels where ours has any}"
      elif [[ " $kinds" == *" cut "* ]]; then
        # Cut with no whole file beside it: the peer's reading of what the
        # file holds stands for it.
        local held
        if [ "$status" != 3 ]; then
          held="ours says nothing of damage"
        else
          held=$("$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" part "$ours" "$peer")
        fi
        [ -n "$held" ] && fault="FAULT "
        verdict+=" | against the peer where ours has pixels: ${held:-the same pixels}"
      else
        fault="FAULT "
      fi ;;
  esac
  echo "$fault$name | $verdict$damaged${note:+ | $note}$vg"
}

# Where only ours shows a picture: what is wrong with it, or nothing. It
# must say the file is damaged; cut from a whole file, it must have that
# file's size and its pixels where ours has them.
alone_against_whole() {
  local file=$1 base=$2 ours=$3 status=$4 dir whole wholepam
  [ "$status" = 3 ] || { echo "only ours shows a picture, and says nothing of damage"; return; }
  [ -f "$base.whole" ] || return 0
  dir=$(dirname "$file")
  whole="$dir/$(cat "$base.whole")"
  wholepam="${whole%.*}.ref.pam"
  [ -f "$wholepam" ] || wholepam="${whole%.*}.peer.pam"
  # The whole file's reading at the frame ours read of the cut one: a cut
  # animation holds its first frames, and the whole file's own reading may
  # be of its last.
  local frame=0 wholeframe=0
  [ -f "$base.frame" ] && frame=$(cat "$base.frame")
  [ -f "${whole%.*}.frame" ] && wholeframe=$(cat "${whole%.*}.frame")
  if [ ! -f "$wholepam" ] || [ "$frame" != "$wholeframe" ]; then
    "$PEER_MAGICK" "$whole[$frame]" -auto-orient -colorspace sRGB -depth 16 "pam:$base.whole.16" 2> /dev/null &&
      "$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" narrow "$base.whole.16" "$base.whole.pam"
    rm -f "$base.whole.16"
    wholepam="$base.whole.pam"
  fi
  [ -f "$wholepam" ] || { echo "the peer refuses the whole file too"; return; }
  "$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" part "$ours" "$wholepam"
}

# Where ours and the peer differ: ours against the second peer and against
# the picture the file was made from, where the generator names them.
also_against() {
  local file=$1 base=$2 ours=$3 dir
  dir=$(dirname "$file")
  if [ -f "$dir/second-peer" ]; then
    if bash "$dir/second-peer" "$file" "$base.peer2.raw" 2> /dev/null && [ -s "$base.peer2.raw" ] &&
      "$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" narrow "$base.peer2.raw" "$base.peer2.pam"; then
      printf ' | second peer (%s): %s' "$(cut -d' ' -f1 "$dir/second-peer" | head -1)" \
        "$("$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" compare "$ours" "$base.peer2.pam")"
    else
      printf ' | second peer refuses'
    fi
    rm -f "$base.peer2.raw"
  fi
  if [ -f "$base.source" ]; then
    printf ' | ours against the picture it was made from: %s' \
      "$("$PEER_PYTHON" "$here/peer-matrix-pictures.d/pam.py" compare "$ours" "$dir/$(cat "$base.source")")"
  fi
}
export -f read_one also_against alone_against_whole
export here
export WORK_ROOT=$work

total_rows=0
faults=0
export PEER_FORMATS_DONE=""
for format in "${formats[@]}"; do
  gen="$here/peer-matrix-pictures.d/$format.sh"
  [ -f "$gen" ] || { echo "no generator $gen" >&2; exit 2; }
  out="$work/$format"
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && bash "$gen" "$out")
  # Cut copies are the sweep the fast mode leaves out, whoever made them.
  [ "$PEER_FAST" = 1 ] && rm -f "$out"/cut[0-9]*
  if [ -f "$out/decoder" ]; then
    target=$(cat "$out/decoder")
    # Built every run, as vx_decode is.
    cmake --build "$build" -j3 --target "$target" > /dev/null
    program=$(find "$build/tests" "$build/bench" -maxdepth 2 -type f -name "$target" 2> /dev/null | head -1 || true)
    [ -x "$program" ] || { echo "cannot build $target in $build" >&2; exit 2; }
    echo "$program" > "$out/decoder-path"
  fi
  echo "== $format"
  find "$out" -maxdepth 1 -type f ! -name '*.pam' ! -name '*.note' ! -name '*.frame' ! -name format-id \
    ! -name decoder ! -name decoder-path \
    ! -name '*.valgrind' ! -name '*.16' ! -name '*.source' ! -name '*.whole' ! -name second-peer ! -name rows.txt \
    -print0 | sort -z |
    xargs -0 -P "$jobs" -I{} bash -c 'read_one "$1"' _ {} | sort > "$out/rows.txt"
  cat "$out/rows.txt"
  rows=$(wc -l < "$out/rows.txt")
  total_rows=$((total_rows + rows))
  echo "-- $format: $rows files:" \
    "$(grep -c '| identical' "$out/rows.txt" || true) identical," \
    "$(grep -c '| within one level' "$out/rows.txt" || true) within one level," \
    "$(grep -c '| differs' "$out/rows.txt" || true) differ," \
    "$(grep -c '| ours refuses' "$out/rows.txt" || true) refused by ours," \
    "$(grep -c '| peer refuses' "$out/rows.txt" || true) refused by the peer," \
    "$(grep -c '| both refuse' "$out/rows.txt" || true) refused by both," \
    "$(grep -c '(damaged)' "$out/rows.txt" || true) damaged" \
    "$([ "$valgrind" = 1 ] && echo ", $(grep -c '\[valgrind' "$out/rows.txt" || true) with valgrind reports")," \
    "$(grep -c '^FAULT' "$out/rows.txt" || true) FAULT"
  faults=$((faults + $(grep -c '^FAULT' "$out/rows.txt" || true)))
  export PEER_FORMATS_DONE="${PEER_FORMATS_DONE:-} $format"
done
echo "== $total_rows files in all, $faults FAULT"
[ "$faults" -eq 0 ]
