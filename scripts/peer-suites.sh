#!/usr/bin/env bash
# Other projects' public test suites (not run in CI), read by our program and
# by the peer tools, one row per file (of a picture, per frame, page or icon
# entry).
#
#   scripts/peer-suites.sh [-a] [-b BUILD] [-j N] [-k DIR] [-r DIR] SUITES_DIR [archives|pictures]...
#
#   SUITES_DIR  a folder holding the suites, each unpacked as its repository
#               lays it out (any folder names above that); archives.py and
#               pictures.py list the suites and the folders read of each
#               (the BMP suite's g/ q/ b/ folders are written by its
#               generator: run it first)
#   -a          accept: write each row's class into
#               scripts/peer-suites.d/expected.tsv before the gate (a row
#               where ours is wrong only with the reason its line gives)
#   -b BUILD    a release build folder for vx_archive and vx_decode (default
#               build/release, configured there when missing)
#   -j N        files read at once (default: the number of cores)
#   -k DIR      keep every extraction and decoding in DIR
#   -r DIR      write each half's rows to DIR/rows-HALF.tsv, which
#               "peer-suites.d/gate.py check|accept FILE..." reads again
#   archives, pictures: the halves to run (default both)
#
# The rows and the counts closing each half say how ours compares with the
# peers; archives.py and pictures.py in scripts/peer-suites.d describe the
# verdicts. Each half then holds its rows against the classes accepted in
# expected.tsv (gate.py): the run exits 1 when a row is worse than accepted
# or has no line there, naming the rows, and says which rows are better.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/release"
jobs=$(nproc)
keep=""
while getopts "ab:j:k:r:" opt; do
  case $opt in
    a) export PEER_SUITES_ACCEPT=1 ;;
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    k) keep=$OPTARG ;;
    r) mkdir -p "$OPTARG"; export PEER_SUITES_ROWS=$(cd "$OPTARG" && pwd) ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,30p' "$0" >&2; exit 2; }
suites=$(cd "$1" && pwd)
shift
halves=("$@")
[ ${#halves[@]} -gt 0 ] || halves=(archives pictures)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=ON >/dev/null
fi
failed=()
for half in "${halves[@]}"; do
  case $half in
    archives) cmake --build "$build" -j"$jobs" --target vx_archive >/dev/null
              python3 "$here/peer-suites.d/archives.py" "$build/tools/vx_archive" "$suites" "$jobs" "$keep" \
                || failed+=("$half") ;;
    pictures) cmake --build "$build" -j"$jobs" --target vx_decode gif_load vx_pane >/dev/null
              # Pillow, a peer, is the system's: its Python runs the half.
              /usr/bin/python3 "$here/peer-suites.d/pictures.py" "$build" "$suites" "$jobs" "$keep" \
                || failed+=("$half") ;;
    *) echo "no half named $half" >&2; exit 2 ;;
  esac
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "peer-suites: the gate failed in: ${failed[*]}" >&2
  exit 1
fi
