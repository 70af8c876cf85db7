#!/usr/bin/env bash
# Other projects' public test suites (not run in CI), read by our program and
# by the peer tools, one row per file.
#
#   scripts/peer-suites.sh [-b BUILD] [-j N] [-k DIR] SUITES_DIR [archives|pictures]...
#
#   SUITES_DIR  a folder holding the suites, each unpacked as its repository
#               lays it out (any folder names above that): the archives of
#               tests/TestArchives/Archives, libarchive/test/*.uu (decoded
#               here) and test/archives; the pictures of Tests/images, the
#               PNG suite, the BMP suite's g/ q/ b/ folders (run its
#               generator first), tests/images, test/images, the GIF
#               samples and openjpeg-data's input/ folders
#   -b BUILD    a release build folder for vx_archive and vx_decode (default
#               build/release, configured there when missing)
#   -j N        files read at once (default: the number of cores)
#   -k DIR      keep every extraction and decoding in DIR
#   archives, pictures: the halves to run (default both)
#
# The rows and the counts closing each half say how ours compares with the
# peers; archives.py and pictures.py in scripts/peer-suites.d describe the
# verdicts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/release"
jobs=$(nproc)
keep=""
while getopts "b:j:k:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,22p' "$0" >&2; exit 2; }
suites=$(cd "$1" && pwd)
shift
halves=("$@")
[ ${#halves[@]} -gt 0 ] || halves=(archives pictures)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=ON >/dev/null
fi
for half in "${halves[@]}"; do
  case $half in
    archives) cmake --build "$build" -j"$jobs" --target vx_archive >/dev/null
              python3 "$here/peer-suites.d/archives.py" "$build/tools/vx_archive" "$suites" "$jobs" "$keep" ;;
    pictures) cmake --build "$build" -j"$jobs" --target vx_decode gif_load vx_pane >/dev/null
              # Pillow, a peer, is the system's: its Python runs the half.
              /usr/bin/python3 "$here/peer-suites.d/pictures.py" "$build" "$suites" "$jobs" "$keep" ;;
    *) echo "no half named $half" >&2; exit 2 ;;
  esac
done
