"""Cabinets written byte by byte, for the cases no cabinet writer makes
(names in a code page without the UTF-8 attribute, sets whose folders run
on, damaged headers): one stored folder per list of data blocks.

  cab(files, folders, flags, next_name, prev_name, index, ...)
    files    (name bytes, unpacked size, offset in its folder, folder index)
    folders  each a list of (block bytes, unpacked size of the block)
    flags    1 a previous cabinet is named, 2 a next one
"""
import struct

# 2024-03-05 10:20:30: the date low, the time high
DOS = (((2024 - 1980) << 9) | (3 << 5) | 5) | ((((10 << 11) | (20 << 5) | 15)) << 16)


def cab(files, folders, flags, next_name=b'', prev_name=b'', index=0, set_id=0x4D2, attributes=0x20):
    # header, folders, file entries, then each folder's data blocks
    names = b''
    if flags & 1:
        names += prev_name + b'\0' + b'DISK\0'
    if flags & 2:
        names += next_name + b'\0' + b'DISK\0'
    hdr_len = 36 + len(names)
    files_raw = b''
    for (name, size, offset, ifolder) in files:
        files_raw += struct.pack('<IIHHHH', size, offset, ifolder, DOS & 0xFFFF, DOS >> 16, attributes) + name + b'\0'
    coff_files = hdr_len + 8 * len(folders)
    at = coff_files + len(files_raw)
    folder_raw = b''
    blocks = b''
    for fol in folders:
        folder_raw += struct.pack('<IHH', at + len(blocks), len(fol), 0)
        for blk, uncomp in fol:
            blocks += struct.pack('<IHH', 0, len(blk), uncomp) + blk
    total = coff_files + len(files_raw) + len(blocks)
    head = b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, total, 0, coff_files, 0, 3, 1, len(folders), len(files), flags,
                                 set_id, index)
    return head + names + folder_raw + files_raw + blocks


def stored(named):
    """A cabinet of one stored folder holding the files (name bytes, data)."""
    data = b''.join(d for _, d in named)
    files, at = [], 0
    for name, d in named:
        files.append((name, len(d), at, 0))
        at += len(d)
    return cab(files, [[(data, len(data))]], 0)
