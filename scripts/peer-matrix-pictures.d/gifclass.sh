#!/usr/bin/env bash
# The GIF section of the pictures' peer matrix read by the GIF graphic
# class (gif_load): the files of gif.sh, each frame read at its own size,
# against ImageMagick's reading of the same frame. Run by
# scripts/peer-matrix-pictures.sh with the folder to fill.
set -uo pipefail
out=$1
# The files gif.sh made earlier in this run serve as they are (they take
# minutes of ImageMagick's quantizing to make); else they are made here.
made="$(dirname "$out")/gif"
if [[ " ${PEER_FORMATS_DONE:-} " == *" gif "* ]] && [ -d "$made" ]; then
  find "$made" -mindepth 1 -maxdepth 1 ! -name '*.ours.pam' ! -name '*.peer.pam' ! -name '*.peer2.pam' \
    ! -name rows.txt ! -name decoder-path -exec cp -r -t "$out" {} +
else
  bash "$(dirname "$0")/gif.sh" "$out"
fi
cd "$out"
# The graphic class shows each frame as it is stored: the peer's reading of
# the frame alone, as the driver asks for it, is the reference.
rm -f ./*.ref.pam ./*.note
echo gif_load > decoder
