#!/usr/bin/env bash
# Makes the BMPs of tests/imaging/fixtures whose picture can be read but
# whose header or pixels are faulty, each a 13 x 7 picture of 8 bits and
# a 16-entry colour table, beside the sound file they are made from. No
# tool writes such files, so the Python program below puts them together.
#   bmpflaw_sound.bmp            the sound file
#   bmpflaw_filesize_zero.bmp    file size field 0             (sound)
#   bmpflaw_filesize_short.bmp   file size field 100 too small (sound)
#   bmpflaw_filesize_past.bmp    file size field 2 past the end
#   bmpflaw_planes.bmp           3 planes
#   bmpflaw_colors_over.bmp      a colour count of 0x12341234 (16 stored)
#   bmpflaw_header66.bmp         a 66-byte info header, which no writer uses
#   bmpflaw_index_past.bmp       the bottom row's first pixel of index 16
#   bmpflaw_rle8.bmp             the picture as RLE8, bottom-up (sound)
#   bmpflaw_rle8_topdown.bmp     the same codes under a top-down header
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/imaging/fixtures"
/usr/bin/python3 - "$out" <<'PY'
import struct
import sys

out = sys.argv[1]
W, H = 13, 7
palette = b''.join(bytes([(i * 16) % 256, 255 - i * 13, (i * 40) % 256, 0]) for i in range(16))
stride = (W + 3) // 4 * 4
pixels = [[(x * 3 + y * 5) % 16 for x in range(W)] for y in range(H)]  # bottom row first
plain = b''.join(bytes(row) + bytes(stride - W) for row in pixels)
rle = b''.join(bytes([0, W]) + bytes(row) + b'\0' + b'\0\0' for row in pixels)[:-2] + b'\0\1'


def bmp(pixels, height=H, compression=0, size=40, planes=1, colours=16, file_size=None, table=palette):
    head = struct.pack('<IiiHHIIiiII', size, W, height, planes, 8, compression, len(pixels), 2835, 2835, colours, 0)
    head += bytes(size - len(head))
    offset = 14 + len(head) + len(table)
    total = offset + len(pixels)
    return b'BM' + struct.pack('<IHHI', total if file_size is None else file_size(total), 0, 0, offset) + head + table + pixels


def write(name, data):
    with open(f'{out}/bmpflaw_{name}.bmp', 'wb') as f:
        f.write(data)


write('sound', bmp(plain))
write('filesize_zero', bmp(plain, file_size=lambda n: 0))
write('filesize_short', bmp(plain, file_size=lambda n: n - 100))
write('filesize_past', bmp(plain, file_size=lambda n: n + 2))
write('planes', bmp(plain, planes=3))
write('colors_over', bmp(plain, colours=0x12341234))
write('header66', bmp(plain, size=66))
write('index_past', bmp(bytes([16]) + plain[1:]))
write('rle8', bmp(rle, compression=1))
write('rle8_topdown', bmp(rle, height=-H, compression=1))
PY
ls -l "$out"/bmpflaw_*
