#!/usr/bin/env bash
# Makes the media fixtures whose data stops before the length their header
# states, in tests/app/fixtures/players: a four-second MJPEG AVI, WAV, WMA
# and MP3 (ffmpeg's, behind an ID3v2 tag, its frames counted in an Info tag),
# each written whole and then cut to half its bytes as an interrupted
# download leaves it; and a WAV written to a pipe, whose header states no
# length. The fixtures are committed, so this only runs again when
# one is added.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/app/fixtures/players"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

half() { head -c $(($(wc -c < "$1") / 2)) "$1" > "$2"; }

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=4 -c:v mjpeg -q:v 8 \
  "$tmp/whole.avi"
half "$tmp/whole.avi" "$out/cut-mjpeg.avi"
sox -n -r 8000 -c 1 -b 16 "$tmp/whole.wav" synth 4 sine 440
half "$tmp/whole.wav" "$out/cut.wav"
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=330:duration=4 -ac 1 -ar 22050 -c:a wmav2 -b:a 32k \
  "$tmp/whole.wma"
half "$tmp/whole.wma" "$out/cut.wma"
ffmpeg -nostdin -loglevel error -y -i "$tmp/whole.wav" -ar 22050 -c:a libmp3lame -b:a 32k "$tmp/whole.mp3"
half "$tmp/whole.mp3" "$out/cut.mp3"
sox -n -r 8000 -c 1 -b 16 -t wav - synth 0.5 sine 440 | ffmpeg -nostdin -loglevel error -y -f wav -i - -f wav - \
  > "$out/streamed.wav"
