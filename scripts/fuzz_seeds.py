#!/usr/bin/env python3
"""Writes the seeds of one fuzz target from the test fixtures.

    scripts/fuzz_seeds.py TARGET TESTS_DIR OUT_DIR

Every fixture under 1 MiB, at any depth of tests/, that is of a format the
target reads becomes a seed. Targets that read a whole file get it as it is;
targets whose first byte picks a reader get the file behind that byte; the
decoder targets get the packed data of every entry of the archive fixtures
that their decoder packs (ZIP shrink, reduce and implode; LHA, LArc and ARJ
methods; ARC methods; deflate of ZIP and gzip members; compress streams),
behind the selector and size bytes the target reads. Prints the number of
seeds written.
"""
import os
import struct
import sys
import zlib

LIMIT = 1 << 20

PICTURES = {"bmp", "dib", "gif", "ico", "cur", "jpg", "jpeg", "png", "tif", "tiff", "tga", "pcx",
            "pnm", "pbm", "pgm", "ppm", "pam", "ras", "wbmp", "j2k", "jp2", "jpc", "pgx", "wmf", "emf"}
ARCHIVES = {"zip", "jar", "z01", "z02", "z03", "tar", "tgz", "gz", "z", "bz2", "xz", "lzma", "lz",
            "zst", "cpio", "iso", "lzh", "lha", "lzs", "arj", "a01", "a02", "arc", "pak", "zoo",
            "bh", "ha", "ace", "cab", "rar", "uue", "uu1", "uu2", "xxe", "exe"}


def fixtures(tests):
    """Every fixture file under 1 MiB, with its lower-case extension."""
    for root, _dirs, files in os.walk(tests):
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.isfile(path) and os.path.getsize(path) < LIMIT:
                ext = name.rsplit(".", 1)[1].lower() if "." in name else ""
                if ext not in ("cpp", "h", "sh", "py", "md"):
                    yield path, ext


def read(path):
    with open(path, "rb") as f:
        return f.read()


def size3(n):
    return struct.pack("<I", min(n, (1 << 24) - 1))[:3]


# ---- packed streams of archive entries: (method, unpacked size, packed bytes, extra)

def zip_members(data):
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0 or pos + 30 > len(data):
            return
        flags, method = struct.unpack_from("<HH", data, pos + 6)
        csize, usize = struct.unpack_from("<II", data, pos + 18)
        nlen, xlen = struct.unpack_from("<HH", data, pos + 26)
        start = pos + 30 + nlen + xlen
        if flags & 8 and csize == 0:  # a streamed member: its size is after the data
            end = data.find(b"PK\x07\x08", start)
            csize = (end if end >= 0 else len(data)) - start
        if not flags & 1:  # encrypted data is no decoder's input
            yield method, usize, data[start:start + csize], flags
        pos = start


def lha_members(data):
    pos = 0
    while pos + 22 <= len(data):
        level = data[pos + 20]
        method = data[pos + 2:pos + 7]
        if not (method[:1] == b"-" and method[4:5] == b"-" and level <= 2):
            pos += 1
            continue
        packed, usize = struct.unpack_from("<II", data, pos + 7)
        if level == 2:
            start = pos + struct.unpack_from("<H", data, pos)[0]
        else:
            start = pos + data[pos] + 2
            if level == 1:  # extension headers count in the packed size
                nxt = struct.unpack_from("<H", data, start - 2)[0]
                while nxt and start + nxt <= len(data):
                    start += nxt
                    packed -= nxt
                    nxt = struct.unpack_from("<H", data, start - 2)[0]
        if packed < 0 or start >= len(data):
            return
        # LHark writes level-1 headers of a blank system id (after the name
        # and the CRC), and its own codes under "-lh7-".
        name_end = pos + 22 + data[pos + 21]
        lhark = level == 1 and method == b"-lh7-" and data[name_end + 2:name_end + 3] == b" "
        yield method.decode("latin-1"), usize, data[start:start + packed], "lhark" if lhark else None
        pos = start + packed


def arc_members(data):
    pos = 0
    while pos + 2 <= len(data) and data[pos] == 0x1A:
        method = data[pos + 1] & 0x7F
        if method == 0:
            return
        packed = struct.unpack_from("<I", data, pos + 15)[0]
        head = 25 if method == 1 else 29
        usize = packed if method == 1 else struct.unpack_from("<I", data, pos + 25)[0]
        yield method, usize, data[pos + head:pos + head + packed], None
        pos += head + packed


def arj_members(data):
    pos = data.find(b"\x60\xEA")
    first = True
    while 0 <= pos and pos + 4 <= len(data):
        size = struct.unpack_from("<H", data, pos + 2)[0]
        if size == 0 or size > 2600:
            return
        head = data[pos + 4:pos + 4 + size]
        q = pos + 4 + size + 4
        while q + 2 <= len(data):  # extended headers, up to one of size 0
            ext = struct.unpack_from("<H", data, q)[0]
            q += 2
            if ext == 0:
                break
            q += ext + 4
        packed = struct.unpack_from("<I", head, 12)[0] if len(head) >= 20 else 0
        if not first:
            yield head[5], struct.unpack_from("<I", head, 16)[0], data[q:q + packed], None
            q += packed
        first = False
        pos = q


def gzip_members(data):
    if data[:3] != b"\x1f\x8b\x08" or len(data) < 18:
        return
    flags, pos = data[3], 10
    if flags & 4:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    for bit in (8, 16):
        if flags & bit:
            pos = data.find(b"\0", pos) + 1
    if flags & 2:
        pos += 2
    yield 8, struct.unpack_from("<I", data, len(data) - 4)[0], data[pos:len(data) - 8], None


MEMBERS = {"zip": zip_members, "jar": zip_members, "lzh": lha_members, "lha": lha_members,
           "lzs": lha_members, "arc": arc_members, "pak": arc_members, "arj": arj_members,
           "gz": gzip_members, "tgz": gzip_members}


def packed_streams(tests):
    for path, ext in fixtures(tests):
        walk = MEMBERS.get(ext)
        if walk:
            try:
                yield from ((ext,) + m for m in walk(read(path)))
            except (struct.error, IndexError, ValueError):
                continue


# ---- one function per target: yields (name, bytes)

def whole(exts):
    def seeds(tests):
        for path, ext in fixtures(tests):
            if ext in exts:
                yield os.path.basename(path), read(path)
    return seeds


def behind(byte_of_ext):
    """The file behind the selector byte its format picks."""
    def seeds(tests):
        for path, ext in fixtures(tests):
            for byte, cut in byte_of_ext.get(ext, ()):
                yield f"{byte:02x}-{os.path.basename(path)}", bytes([byte]) + read(path)[cut:]
    return seeds


def zip_legacy(tests):
    for ext, method, usize, packed, flags in packed_streams(tests):
        if ext not in ("zip", "jar") or method not in range(1, 7):
            continue
        byte = 0 if method == 1 else method - 1 if method <= 5 else 5 + (flags & 6) // 2
        yield f"m{method}", bytes([byte]) + struct.pack("<H", min(usize // 16 + 1, 0xFFFF)) + packed


LZH_SELECTOR = {"-lh4-": 0, "-lh5-": 1, "-lh6-": 2, "-lh7-": 3, "-lhx-": 3 | 16, "-lh1-": 4,
                "-lzs-": 4 | 8, "-lz5-": 4 | 16}


def lzh(tests):
    for ext, method, usize, packed, extra in packed_streams(tests):
        if ext in ("lzh", "lha", "lzs") and extra == "lhark":
            yield f"{ext}-lhark-lh7", bytes([3 | 8]) + size3(usize) + packed
            continue
        if ext in ("lzh", "lha", "lzs") and method in LZH_SELECTOR:
            byte = LZH_SELECTOR[method]
            # -lh6- and -lh7- streams are -lhx- streams too (the same codes
            # and widths, a smaller window): no writer here makes -lhx-.
            if method in ("-lh6-", "-lh7-"):
                yield f"{ext}-{method.strip('-')}-as-lhx", bytes([3 | 16]) + size3(usize) + packed
        elif ext == "arj" and method in (1, 2, 3, 4):
            byte = 3 if method < 4 else 6
        else:
            continue
        yield f"{ext}{method}".strip("-"), bytes([byte]) + size3(usize) + packed


def arc(tests):
    for ext, method, _usize, packed, _ in packed_streams(tests):
        if ext in ("arc", "pak") and 2 <= method <= 9:
            for piece in (0, 255):  # read a byte at a time and in 256-byte pieces
                yield f"m{method}-p{piece}", bytes([method - 2, piece]) + packed


def lzw(tests):
    for path, ext in fixtures(tests):
        data = read(path)
        if data[:2] == b"\x1f\x9d":
            yield os.path.basename(path), b"\0" + data


def deflate(tests):
    for ext, method, usize, packed, _ in packed_streams(tests):
        if method == 8 and ext in ("zip", "jar", "gz", "tgz") and len(packed) < (1 << 16) - 14:
            yield f"{ext}-inflate", b"\1" + packed
            # The same data as the clipboard record the copy writes: signature,
            # method (deflate), source size, CRC register, data, one zero.
            try:
                plain = zlib.decompress(packed, -15)
            except zlib.error:
                continue
            crc = zlib.crc32(plain) ^ 0xFFFFFFFF
            yield f"{ext}-record", (b"\0" + struct.pack("<IBII", 0x04034D50, 1, len(plain) & 0xFFFFFFFF, crc)
                                    + packed + b"\0")


def dib(data):
    """A BMP file as the clipboard's device-independent bitmap."""
    return data[14:] if data[:2] == b"BM" else None


def ole_medium(tests):
    # The format order of the target: Own, RegEditHexData, RichText, CF_TEXT,
    # CF_OEMTEXT, CF_UNICODETEXT, CF_DIB, CF_LOCALE, CF_TIFF, CF_METAFILEPICT.
    for path, ext in fixtures(tests):
        data = read(path)
        name = os.path.basename(path)
        if ext in ("txt", "html", "css", "rtf"):
            for byte in (3, 4, 0x23, 0x63, 1):
                yield f"{byte:02x}-{name}", bytes([byte]) + data
            yield f"05-{name}", b"\5" + data.decode("latin-1").encode("utf-16-le")
        if ext == "rtf":
            yield f"02-{name}", b"\2" + data
        if ext == "bmp" and dib(data):
            yield f"06-{name}", b"\6" + dib(data)
        if ext in ("tif", "tiff"):
            yield f"08-{name}", b"\x08" + data


TARGETS = {
    "imaging_decode": whole(PICTURES),
    "exif": whole({"jpg", "jpeg", "tif", "tiff"}),
    "metafile": whole({"wmf", "emf"}),
    "archive_list": whole(ARCHIVES),
    "archive_extract": whole(ARCHIVES),
    "rtf_read": whole({"rtf"}),
    "mht_read": whole({"mht", "html", "htm", "css"}),
    "pdf_text": whole({"pdf"}),
    "wav_header": whole({"wav"}),
    "gif_load": whole({"gif"}),
    "gif_roundtrip": whole({"gif"}),
    "office_file": whole({"doc", "xls", "ppt", "msg", "msgz"}),
    "pe_report": whole({"exe", "dll"}),
    "gui_graphics": behind({"bmp": [(0, 0)], "dib": [(0, 0)], "ico": [(1, 0)], "cur": [(1, 0)],
                            "jpg": [(2, 0)], "jpeg": [(2, 0)], "wmf": [(3, 0)], "emf": [(3, 0)]}),
    "zip_legacy_decode": zip_legacy,
    "lzh_decode": lzh,
    "arc_decode": arc,
    "lzw_decode": lzw,
    "deflate_record": deflate,
    "ole_medium": ole_medium,
}


def main():
    target, tests, out = sys.argv[1:4]
    if target not in TARGETS:
        sys.exit(f"no seeds known for fuzz target '{target}'")
    os.makedirs(out, exist_ok=True)
    count = 0
    for name, data in TARGETS[target](tests):
        if 0 < len(data) < LIMIT:
            with open(os.path.join(out, f"{count:05d}-{name}"), "wb") as f:
                f.write(data)
            count += 1
    print(count)


if __name__ == "__main__":
    main()
