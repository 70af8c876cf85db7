#!/usr/bin/env bash
# Runs the fast mode of every peer matrix against one build and fails when
# one of them fails: what .ci/run runs after the tests.
#
#   scripts/peer-matrices.sh [BUILD [NAME...]]
#
#   BUILD  the build folder the matrices read with (default build/test, the
#          sanitizer build ./test.sh makes)
#   NAME   the matrices to run, by the names in the table below (default:
#          every one; .ci/run runs them all)
#
# Builds the programs the matrices read with (vx_archive, vx_pdftext,
# vx_decode, gif_load) in BUILD, then runs each matrix with --fast (the
# archives, pictures and PDF files it writes, without its sweeps of cut
# copies and the like), as many at once as there are cores. Each matrix's
# output goes to BUILD/peer-matrices/NAME.log; the output of a matrix that
# fails is printed whole, and a table closes the run: each matrix, its exit
# status, its time and the processor time it took (user and system, of
# every program it ran). Exit status 1 when a matrix failed. The full sweeps
# stay outside CI: run a matrix without --fast (see each script's header).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/test}" && pwd) || exit 2
shift $(($# > 0 ? 1 : 0))
jobs=$(nproc)
cmake --build "$build" -j"$jobs" --target vx_archive vx_pdftext vx_decode gif_load > /dev/null || exit 2
logs="$build/peer-matrices"
rm -rf "$logs"
mkdir -p "$logs"
# Leaks are the tests' business: the matrices judge what the programs read.
export ASAN_OPTIONS=detect_leaks=0

# Longest first, so that the short ones fill the cores at the end.
matrices=(
  "pictures|scripts/peer-matrix-pictures.sh -f -b $build -j $jobs"
  "pdf|scripts/peer-matrix-pdf.sh -f -b $build"
  "extract|scripts/extract-peer-matrix.sh --fast $build"
  "names|scripts/peer-matrix-names.sh -f -b $build"
  "rar-arj-cab|scripts/peer-matrix-rar-arj-cab.sh --fast $build"
  "tar|env BUILD=$build scripts/peer-matrix-tar.sh --fast"
)
if [ $# -gt 0 ]; then
  chosen=()
  for want in "$@"; do
    found=0
    for m in "${matrices[@]}"; do
      [ "${m%%|*}" = "$want" ] && chosen+=("$m") && found=1
    done
    [ $found = 1 ] || { echo "peer-matrices.sh: no matrix named $want" >&2; exit 2; }
  done
  matrices=("${chosen[@]}")
fi
run_one() {
  local name=${1%%|*} command=${1#*|} start status
  start=$(date +%s)
  (cd "$here" && $command) > "$logs/$name.log" 2>&1
  status=$?
  # The processor time of this shell's children: the matrix and all it ran.
  # (times itself, not in a command substitution, whose subshell has no
  # children of its own).
  local cpu
  times > "$logs/$name.times"
  cpu=$(tail -1 "$logs/$name.times" | awk '{ for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%d", s }')
  echo "$name $status $(($(date +%s) - start)) $cpu" > "$logs/$name.status"
}
export -f run_one
export here logs
start=$(date +%s)
printf '%s\0' "${matrices[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

failed=0
for m in "${matrices[@]}"; do
  name=${m%%|*}
  read -r _ status _ < "$logs/$name.status" || status=2
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "==== $name failed (exit status $status): $logs/$name.log"
    cat "$logs/$name.log"
  fi
done
echo
printf '%-12s %-6s %-8s %s\n' matrix status seconds 'processor seconds'
for m in "${matrices[@]}"; do
  name=${m%%|*}
  status=2 seconds=- cpu=-
  [ -f "$logs/$name.status" ] && read -r _ status seconds cpu < "$logs/$name.status"
  printf '%-12s %-6s %-8s %s\n' "$name" "$status" "$seconds" "$cpu"
done
echo "all in $(($(date +%s) - start)) s on $jobs cores"
exit $failed
