#!/usr/bin/env bash
# The GIF section of the pictures' peer matrix read by the GIF graphic
# class (gif_load): the files of gif.sh, each frame read at its own size,
# against ImageMagick's reading of the same frame. Run by
# scripts/peer-matrix-pictures.sh with the folder to fill.
set -uo pipefail
out=$1
bash "$(dirname "$0")/gif.sh" "$out"
cd "$out"
# The graphic class shows each frame as it is stored: the peer's reading of
# the frame alone, as the driver asks for it, is the reference.
rm -f ./*.ref.pam ./*.note
echo gif_load > decoder
