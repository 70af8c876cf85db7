#!/usr/bin/env bash
# Makes the tiled JPEG 2000 fixtures of tests/imaging/fixtures: a 48 x 32
# colour picture (ImageMagick's plasma, seeded) coded lossless by
# opj_compress in six tiles of 16 x 16 (three resolutions), one tile-part each, in raster order:
#
#   j2k_tiles.j2k, jp2_tiles.jp2  the sound code stream and JP2 file
#   j2k_tiles.ref.pnm             opj_decompress's reading of the code stream
#   j2k_tiles_missing.j2k         its first three tile-parts and an EOC
#                                 marker: the bottom row of tiles is not in
#                                 the file, as in a file put together badly
#   j2k_tiles_cut.j2k             cut half way into the fourth tile-part, as
#   jp2_tiles_cut.jp2             a download that stopped leaves a file
#   j2k_tile_4_alone.j2k          the main header, the fifth tile-part (the
#                                 middle tile of the bottom row) and an EOC
#                                 marker: the one tile in the file has
#                                 missing tiles on every side but its right
#
# Run from anywhere; the outputs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/imaging/fixtures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

convert -seed 5 -size 48x32 plasma: -depth 8 picture.ppm
opj_compress -i picture.ppm -o "$out/j2k_tiles.j2k" -t 16,16 -n 3 > /dev/null
opj_compress -i picture.ppm -o "$out/jp2_tiles.jp2" -t 16,16 -n 3 > /dev/null
opj_decompress -i "$out/j2k_tiles.j2k" -o "$out/j2k_tiles.ref.pnm" > /dev/null

# Where tile-part N of the code stream in FILE starts (N 0 to the count of
# tile-parts, the last giving where the EOC marker is), and that tile-part's
# length: the main header's marker segments are skipped to the first SOT.
tile_part() {
  perl -e '
    my ($file, $want) = @ARGV;
    open my $f, "<:raw", $file or die; local $/; my $d = <$f>;
    my $p = index($d, "\xFF\x4F\xFF\x51");
    die "no code stream" if $p < 0;
    $p += 2;
    while (unpack("n", substr($d, $p, 2)) != 0xFF90) { $p += 2 + unpack("n", substr($d, $p + 2, 2)); }
    for (my $n = 0; $n < $want; ++$n) { $p += unpack("N", substr($d, $p + 6, 4)); }
    print $p, " ", unpack("N", substr($d, $p + 6, 4)), "\n";
  ' "$@"
}

read -r at _ < <(tile_part "$out/j2k_tiles.j2k" 3)
{ head -c "$at" "$out/j2k_tiles.j2k"; printf '\377\331'; } > "$out/j2k_tiles_missing.j2k"
read -r first _ < <(tile_part "$out/j2k_tiles.j2k" 0)
read -r at length < <(tile_part "$out/j2k_tiles.j2k" 4)
{ head -c "$first" "$out/j2k_tiles.j2k"; tail -c +$((at + 1)) "$out/j2k_tiles.j2k" | head -c "$length"; printf '\377\331'; } \
  > "$out/j2k_tile_4_alone.j2k"
for f in j2k_tiles.j2k jp2_tiles.jp2; do
  read -r at length < <(tile_part "$out/$f" 3)
  head -c $((at + length / 2)) "$out/$f" > "$out/${f%.*}_cut.${f##*.}"
done
chmod 644 "$out"/j2k_tile* "$out"/jp2_tiles*
