#!/usr/bin/env bash
# Makes the fixtures of pictures that the image classes once showed wrong or
# refused, under tests/imaging/fixtures, each beside ImageMagick's reading
# of it (opj_decompress's of the code stream of 257 components, whose
# fourth ImageMagick takes for opacity). Files that reached us as reports
# are copied from the reproducer folder (given as the first argument, /work/shared/repro by default) under
# a name that says the fault; the one no tool here writes is put together by
# the Python program below. Run from anywhere; the outputs are committed.
#
#   j2k_signed_4bit_grey.j2k    one signed 4-bit component: its samples
#                               centre on 0 and are shown moved up by 8
#   j2k_signed_8bit_rgb.j2k     three signed 8-bit components, moved up by 128
#   j2k_257_components.j2k      257 components of 1 x 1 and no channel
#                               definitions: the first three are shown as
#                               opaque red, green and blue (opj_decompress)
#   tga_cmap_starts_at_39.tga   a colour map whose first entry is index 39
#   tga_cmap_from_39_cut_short.tga
#                               the same kind of file cut short: refused as
#                               a Targa, never taken for a WBMP
#   gif_frame_larger_than_screen.gif
#                               a 16 x 16 frame with a transparent index on
#                               a 10 x 10 screen, two colours (1-bit canvas)
#   gif_lzw_code_size1_pixel.gif
#                               one pixel coded at a minimum code size of 1
#   gif_lzw_code_size1.gif      37 x 23 pixels of two colours coded at a
#                               minimum code size of 1, where the code width
#                               grows right after the first string
#   gif_unknown_extension_block.gif
#                               an extension of label 0x2A before the frame
#   gif_no_leading_clear_code.gif
#                               a 15-frame animation whose frames' code
#                               streams begin with a pixel's code, not a
#                               clear code
#   ico24_and_mask.ico          a 24-bit icon whose AND mask clears pixels
#                               stored white (drawn they would invert the
#                               screen; viewers show them transparent)
#   ico_three_entries.ico       ImageMagick's icon of 16, 48 and 32 pixels,
#                               in that order (tests cut copies of it)
#   gif_pixel_data_too_short.gif
#                               a 2 x 2 frame whose codes end after one
#                               pixel (no reference: every peer refuses it)
#   tif_signed_grey8_photo.tif  a photograph of 8-bit signed grey samples
#   tif_signed_cmyk8_photo.tif  and of 8-bit signed CMYK: ImageMagick and
#                               tifftopnm read their
#                               stored bits as unsigned
#   tif_float_rgb_negative.tif  32-bit floating-point RGB with samples below
#                               0: 0 to 1 is black to white, the rest clipped
#   png_wrong_adler32.png       a 1 x 1 black PNG whose zlib checksum is
#                               wrong (shown, and said damaged)
#   png_right_adler32.png       the same file with the checksum and the
#                               chunk's CRC mended by the Python program
#   png_bilevel_page_colour_key.png
#                               an A4 page at 300 dpi of 1-bit grey with a
#                               transparent white, in 6.7 KB: deflate near
#                               its best (no reference: pngtopam reads it)
#   jpg_arithmetic_flat_6000.jpg
#                               a flat 6000 x 6000 picture coded
#                               arithmetically in 208 bytes (no reference:
#                               djpeg reads it)
#   tif_planar_ycbcr_420.tif    a TIFF 6.0 page of YCbCr in separate planes,
#                               chroma subsampled 2 x 2, which no peer reads:
#                               its reference is the reproducer's picture
#                               worked out by hand from its planes
#   tif_old_jpeg_cut.tif        a scanner's page of old-style JPEG cut at
#                               5 %: its strip passes the end of the file
#   tif_g4_no_byte_counts_cut.tif
#                               a fax page whose strip byte count is 0, cut:
#                               its data end at row 740 of 3507
#   j2k_subsampled_2x2.j2k      opj_compress -s 2,2: every component at every
#                               second point of the grid, a picture of the
#                               components' own size (reference:
#                               opj_decompress)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repro="${1:-/work/shared/repro}"
out="$here/../tests/imaging/fixtures"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# ImageMagick itself: a stand-in earlier on PATH may change what it writes.
magick=/usr/bin/convert

cp "$repro/j2k-signed-4bit-grey.j2k" "$out/j2k_signed_4bit_grey.j2k"
cp "$repro/j2k-signed-8bit-rgb.j2k" "$out/j2k_signed_8bit_rgb.j2k"
cp "$repro/j2k-257-components.j2k" "$out/j2k_257_components.j2k"
cp "$repro/tga-colormap-starts-at-39.tga" "$out/tga_cmap_starts_at_39.tga"
cp "$repro/tga-colormap-from-39-cut-short.tga" "$out/tga_cmap_from_39_cut_short.tga"
cp "$repro/gif-frame-larger-than-screen.gif" "$out/gif_frame_larger_than_screen.gif"
cp "$repro/gif-lzw-code-size-vximage-refuses.gif" "$out/gif_lzw_code_size1_pixel.gif"
cp "$repro/gif-unknown-extension-block.gif" "$out/gif_unknown_extension_block.gif"
cp "$repro/gif-no-leading-clear-code.gif" "$out/gif_no_leading_clear_code.gif"
cp "$repro/gif-pixel-data-too-short.gif" "$out/gif_pixel_data_too_short.gif"
cp "$repro/ico-24bit-with-and-mask.ico" "$out/ico24_and_mask.ico"
cp "$repro/tiff-grey-8bit-sampleformat-signed-photo.tif" "$out/tif_signed_grey8_photo.tif"
cp "$repro/tiff-cmyk-8bit-sampleformat-signed-photo.tif" "$out/tif_signed_cmyk8_photo.tif"
cp "$repro/tiff-float-rgb-some-negative-samples.tiff" "$out/tif_float_rgb_negative.tif"
cp "$repro/png-wrong-adler32.png" "$out/png_wrong_adler32.png"
cp "$repro/png-bilevel-page-transparent-white-refused-too-short.png" "$out/png_bilevel_page_colour_key.png"
cp "$repro/jpeg-arithmetic-flat-6000x6000-refused-too-short.jpg" "$out/jpg_arithmetic_flat_6000.jpg"
cp "$repro/tiff-planar-ycbcr-420-sound-shown-black-said-damaged.tif" "$out/tif_planar_ycbcr_420.tif"
cp "$repro/tiff-old-style-jpeg-cut-at-5pct-shown-unflagged.tif" "$out/tif_old_jpeg_cut.tif"
cp "$repro/tiff-g4-fax-stripbytecounts0-cut-shown-unflagged.tif" "$out/tif_g4_no_byte_counts_cut.tif"
chmod 644 "$out"/tif_old_jpeg_cut.tif "$out"/tif_g4_no_byte_counts_cut.tif
chmod 644 "$out"/png_bilevel_page_colour_key.png "$out"/jpg_arithmetic_flat_6000.jpg "$out"/tif_planar_ycbcr_420.tif
chmod 644 "$out"/png_wrong_adler32.png "$out"/tif_signed_*8_photo.tif "$out"/tif_float_rgb_negative.tif
chmod 644 "$out"/j2k_signed_*bit_*.j2k "$out"/j2k_257_components.j2k "$out"/tga_cmap_starts_at_39.tga \
  "$out"/gif_frame_larger_than_screen.gif "$out"/gif_lzw_code_size1_pixel.gif "$out"/gif_unknown_extension_block.gif \
  "$out"/gif_no_leading_clear_code.gif "$out"/gif_pixel_data_too_short.gif "$out"/ico24_and_mask.ico \
  "$out"/tga_cmap_from_39_cut_short.tga

PYTHONPATH="$here" /usr/bin/python3 - "$out" <<'EOF'
import random
import struct
import sys
import zlib

from gif_lzw import lzw

out = sys.argv[1]



def mend_adler32(src, dst):
    """Writes src again with each IDAT's zlib checksum and CRC recomputed
    (a file of one IDAT, as png_wrong_adler32.png is)."""
    data = open(src, 'rb').read()
    pos, chunks = 8, []
    while pos < len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b'IDAT':
            raw = zlib.decompressobj(-15).decompress(body[2:-4])
            body = body[:-4] + struct.pack('>I', zlib.adler32(raw))
        chunks.append(struct.pack('>I4s', len(body), kind) + body
                      + struct.pack('>I', zlib.crc32(kind + body)))
        pos += 12 + size
    open(dst, 'wb').write(data[:8] + b''.join(chunks))


mend_adler32(f'{out}/png_wrong_adler32.png', f'{out}/png_right_adler32.png')

random.seed(5)
W, H = 37, 23
pixels = [random.randrange(2) for _ in range(W * H)]
with open(f'{out}/gif_lzw_code_size1.gif', 'wb') as f:
    f.write(b'GIF89a' + struct.pack('<HHBBB', W, H, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
            + b',' + struct.pack('<HHHHB', 0, 0, W, H, 0) + lzw(pixels, 1) + b';')
EOF

"$magick" "$out/j2k_signed_4bit_grey.j2k" -depth 8 "pgm:$out/j2k_signed_4bit_grey.ref.pnm"
"$magick" "$out/j2k_signed_8bit_rgb.j2k" -depth 8 "ppm:$out/j2k_signed_8bit_rgb.ref.pnm"
# Opaque PAM, so that an opacity read into it shows.
opj_decompress -i "$out/j2k_257_components.j2k" -o "$tmp/257.ppm" >/dev/null
pgmmake 1 1 1 > "$tmp/opaque.pgm"
pamstack -tupletype RGB_ALPHA "$tmp/257.ppm" "$tmp/opaque.pgm" > "$out/j2k_257_components.ref.pam" 2>/dev/null
"$magick" "$out/tga_cmap_starts_at_39.tga" -depth 8 "ppm:$out/tga_cmap_starts_at_39.ref.pnm"
"$magick" "$repro/tiff-planar-ycbcr-420-expected-by-hand.png" -depth 8 "ppm:$out/tif_planar_ycbcr_420.ref.pnm"
"$magick" "$out/gif_lzw_code_size1.gif" -depth 8 "ppm:$out/gif_lzw_code_size1.ref.pnm"
"$magick" "$out/ico24_and_mask.ico" -depth 8 "pam:$out/ico24_and_mask.ref.pam"
"$magick" rose: -alpha set -define icon:auto-resize=16,48,32 "$out/ico_three_entries.ico"
"$magick" "$out/ico_three_entries.ico[2]" -depth 8 "pam:$out/ico_three_entries.32.ref.pam"
# ImageMagick works at 16 bits; its "-depth 8" drops the remainder, so the
# 16-bit reading is rounded to 8 bits by pamdepth, as the pane shows it.
"$magick" "$out/tif_signed_grey8_photo.tif" -depth 16 pgm:- | pamdepth 255 > "$out/tif_signed_grey8_photo.ref.pnm"
for f in tif_float_rgb_negative tif_signed_cmyk8_photo; do
  "$magick" "$out/$f.tif" -colorspace sRGB -depth 16 ppm:- | pamdepth 255 > "$out/$f.ref.pnm"
done
/usr/bin/convert rose: -crop 38x24+0+0 +repage "$tmp/rose.ppm"
opj_compress -i "$tmp/rose.ppm" -o "$out/j2k_subsampled_2x2.j2k" -s 2,2 -n 2 > /dev/null
opj_decompress -i "$out/j2k_subsampled_2x2.j2k" -o "$tmp/sub.ppm" > /dev/null
cp "$tmp/sub.ppm" "$out/j2k_subsampled_2x2.ref.pnm"

# GIF pictures as the screen shows them: the frame composed on the logical
# screen, transparent where nothing covers it.
for f in gif_frame_larger_than_screen gif_lzw_code_size1_pixel gif_unknown_extension_block \
  gif_no_leading_clear_code; do
  "$magick" "$out/$f.gif" -coalesce -depth 8 "$tmp/$f-%d.pam"
  for frame in "$tmp/$f"-*.pam; do
    n="${frame##*-}"
    "$magick" "$frame" -type TrueColorAlpha -depth 8 "pam:$out/$f.coalesce${n%.pam}.ref.pam"
  done
done
