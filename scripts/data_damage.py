#!/usr/bin/env python3
"""Copies of archives with one byte of an entry's packed data flipped, and
the verdict on our extraction of such a copy, for the peer matrices.

    data_damage.py flip ARCHIVE COPY
        Writes COPY, ARCHIVE with the middle byte of the packed data of its
        largest packed file entry (its largest stored one where all are
        stored; the first data block of a cabinet) flipped,
        and prints what it damaged as one JSON line: the entry's name (read
        as UTF-8, and its stored bytes in hex), its method ("stored" or the archive's own id), the offset flipped, the
        unpacked size, the names of every entry whose data the damaged
        stretch holds part of (a cabinet's block serves several) and of
        every entry whose data follow it in the same stream (a cabinet's
        folder is decoded from its start, so these are reached only through
        the damage: cabextract fails them too). Reads ZIP
        (local headers), ARJ, LHA (levels 0 to 2), gzip, cabinets (also
        behind a stub) and RAR (1.5 to 4). Exit status 1 where it finds no
        entry with data.

    data_damage.py check DAMAGE OURS OURS_LOG TRUTH [PEER]
        Judges our extraction (folder OURS, what it said in OURS_LOG) of a
        copy damaged as DAMAGE (the JSON line of flip) against TRUTH, a
        folder holding the files the whole archive holds, and PEER, what
        the peer extracted of the copy. Ours is right when:
          - an error of ours names every damaged entry (its name is one of
            the fields of the report, or ends one after a '/');
          - nothing of our own making stands under a damaged entry's name:
            the file is absent, or holds exactly what the archive holds
            (a stored entry's bytes with the one byte flipped), or, packed,
            the bytes the peer wrote under that name too (unzip, arj and
            lhasa write a damaged entry and say so);
          - every other file is extracted with the bytes packed (one that
            follows the damage in its stream may instead be named by an
            error), and nothing else is written.
        Prints one line, "right: ..." or "FAULT: ...", and exits 1 on a FAULT.
"""
import hashlib
import json
import os
import struct
import sys


def cstring(blob, at):
    end = blob.index(b"\0", at)
    return blob[at:end], end + 1


def text(raw):
    """A stored name as our files' names show it: UTF-8, '/' between folders."""
    return raw.decode("utf-8", "replace").replace("\\", "/")


# ---- entries with their data: (name, stored?, method, data start, data size, unpacked size)

def zip_entries(blob):
    pos = 0
    while blob[pos:pos + 4] == b"PK\x03\x04":
        flags, method = struct.unpack_from("<HH", blob, pos + 6)
        csize, usize = struct.unpack_from("<II", blob, pos + 18)
        nlen, xlen = struct.unpack_from("<HH", blob, pos + 26)
        name = blob[pos + 30:pos + 30 + nlen]
        start = pos + 30 + nlen + xlen
        if flags & 8 and csize == 0:
            return  # streamed: the size follows the data
        if not name.endswith(b"/") and not flags & 1:
            yield name, method == 0, str(method), start, csize, usize
        pos = start + csize


def arj_entries(blob):
    pos = blob.find(b"\x60\xEA")
    first = True
    while 0 <= pos and blob[pos:pos + 2] == b"\x60\xEA":
        size = struct.unpack_from("<H", blob, pos + 2)[0]
        if size == 0:
            return
        head = blob[pos + 4:pos + 4 + size]
        q = pos + 4 + size + 4
        while True:  # extended headers, up to one of size 0
            ext = struct.unpack_from("<H", blob, q)[0]
            q += 2
            if ext == 0:
                break
            q += ext + 4
        if first:
            first = False
            pos = q
            continue
        method, kind = head[5], head[6]
        packed, usize = struct.unpack_from("<II", head, 12)
        name, _ = cstring(head, head[0])
        if kind in (0, 1):
            yield name, method == 0, str(method), q, packed, usize
        pos = q + packed


def lha_entries(blob):
    pos = 0
    while pos + 22 <= len(blob) and blob[pos] != 0:
        level = blob[pos + 20]
        method = blob[pos + 2:pos + 7]
        packed, usize = struct.unpack_from("<II", blob, pos + 7)
        folder, name = b"", b""
        if level in (0, 1):
            start = pos + blob[pos] + 2
            name = blob[pos + 22:pos + 22 + blob[pos + 21]]
            at = start - 2
            if level == 1:  # extended headers stand before the data and count in the packed size
                nxt = struct.unpack_from("<H", blob, at)[0]
                while nxt:
                    kind, body = blob[start], blob[start + 1:start + nxt - 2]
                    if kind == 1:
                        name = body
                    elif kind == 2:
                        folder = body
                    start += nxt
                    packed -= nxt
                    nxt = struct.unpack_from("<H", blob, start - 2)[0]
        elif level == 2:
            start = pos + struct.unpack_from("<H", blob, pos)[0]
            at = pos + 24
            nxt = struct.unpack_from("<H", blob, at)[0]
            at += 2
            while nxt:
                kind, body = blob[at], blob[at + 1:at + nxt - 2]
                if kind == 1:
                    name = body
                elif kind == 2:
                    folder = body
                at += nxt
                nxt = struct.unpack_from("<H", blob, at - 2)[0]
        else:
            return
        full = (folder.replace(b"\xff", b"/").rstrip(b"/") + b"/" if folder else b"") + name.replace(b"\xff", b"/")
        if method != b"-lhd-":
            yield full, method in (b"-lh0-", b"-lz4-"), method.decode("latin-1"), start, packed, usize
        pos = start + packed


def gzip_entries(blob, archive):
    flags, pos = blob[3], 10
    name = os.fsencode(os.path.basename(archive))
    name = name[:-3] if name.endswith(b".gz") else name
    if flags & 4:
        pos += 2 + struct.unpack_from("<H", blob, pos)[0]
    if flags & 8:
        name, pos = cstring(blob, pos)
    if flags & 16:
        _, pos = cstring(blob, pos)
    if flags & 2:
        pos += 2
    yield name, False, "deflate", pos, len(blob) - 8 - pos, struct.unpack_from("<I", blob, len(blob) - 4)[0]


def cab_entries(blob):
    """The first data block of the first folder, and the files it serves."""
    base = blob.find(b"MSCF")
    while base >= 0:
        cb_cabinet, _, coff_files = struct.unpack_from("<III", blob, base + 8)
        if 36 <= cb_cabinet <= len(blob) - base and coff_files < cb_cabinet:
            break
        base = blob.find(b"MSCF", base + 1)
    if base < 0:
        return
    folders, files, flags = struct.unpack_from("<HHH", blob, base + 26)
    pos, folder_extra, data_extra = base + 36, 0, 0
    if flags & 4:
        header_extra, folder_extra, data_extra = struct.unpack_from("<HBB", blob, pos)
        pos += 4 + header_extra
    for bit in (1, 2):
        if flags & bit:
            _, pos = cstring(blob, pos)
            _, pos = cstring(blob, pos)
    data_at, blocks, compress = struct.unpack_from("<IHH", blob, pos)
    block = base + data_at
    packed, unpacked = struct.unpack_from("<HH", blob, block + 4)
    start = block + 8 + data_extra
    pos = base + coff_files
    served, later = [], []
    for _ in range(files):
        size, offset, folder = struct.unpack_from("<IIH", blob, pos)
        name, pos = cstring(blob, pos + 16)
        if folder in (0, 0xFFFE, 0xFFFF) and size:
            (served if offset < unpacked else later).append((name, size))
    if served:
        largest = max(served, key=lambda s: s[1])[0]
        kind = {0: "stored", 1: "MSZIP", 2: "Quantum", 3: "LZX"}.get(compress & 0xF, str(compress))
        yield largest, compress & 0xF == 0, kind, start, packed, None, [text(n) for n, _ in served], \
            [text(n) for n, _ in later]


def rar_entries(blob):
    pos = blob.find(b"Rar!\x1a\x07\x00")
    if pos < 0:
        return
    pos += 7
    while pos + 7 <= len(blob):
        kind, flags, size = struct.unpack_from("<BHH", blob, pos + 2)
        if size < 7:
            return
        if kind == 0x74:
            packed, usize = struct.unpack_from("<II", blob, pos + 7)
            method = blob[pos + 25]
            nlen = struct.unpack_from("<H", blob, pos + 26)[0]
            at = pos + 32
            if flags & 0x100:
                high_packed, high_usize = struct.unpack_from("<II", blob, at)
                packed |= high_packed << 32
                usize |= high_usize << 32
                at += 8
            name = blob[at:at + nlen]
            if flags & 0x200 and b"\0" in name:
                name = None  # a Unicode name in RAR's own coding: not chosen
            if name is not None and flags & 0xE0 != 0xE0 and not flags & 4:
                yield name, method == 0x30, "0x%02x" % method, pos + size, packed, usize
            pos += size + packed
        elif kind == 0x7B:
            return
        else:
            pos += size + (struct.unpack_from("<I", blob, pos + 7)[0] if flags & 0x8000 else 0)


def entries(archive, blob):
    if blob[:4] == b"PK\x03\x04":
        return list(zip_entries(blob))
    if blob[:2] == b"\x60\xEA":
        return list(arj_entries(blob))
    if blob[:2] == b"\x1f\x8b":
        return list(gzip_entries(blob, archive))
    if blob.find(b"Rar!\x1a\x07\x00") >= 0:
        return list(rar_entries(blob))
    if blob.find(b"MSCF") >= 0:
        return list(cab_entries(blob))
    if len(blob) > 22 and blob[2:4] == b"-l" and blob[6:7] == b"-":
        return list(lha_entries(blob))
    return []


def flip(archive, copy):
    blob = bytearray(open(archive, "rb").read())
    found = [e for e in entries(archive, bytes(blob)) if e[4] > 0]
    if not found:
        sys.exit(f"{archive}: no entry with data found")
    # A packed entry where there is one, so that its decoder and then its
    # check meet the damage; the stored path where all are stored.
    name, stored, method, start, packed, usize, *served = max(found, key=lambda e: (not e[1], e[4]))
    at = start + packed // 2
    blob[at] ^= 0x01
    open(copy, "wb").write(blob)
    print(json.dumps({"entry": text(name), "raw": name.hex(), "stored": stored, "method": method, "offset": at,
                      "data_at": at - start, "unpacked": usize, "damaged": served[0] if served else [text(name)],
                      "through": served[1] if served else []}))


# ---- the verdict

def files(root):
    out = {}
    for top, _dirs, names in os.walk(root):
        for n in names:
            p = os.path.join(top, n)
            if os.path.isfile(p) and not os.path.islink(p):
                out[text(os.fsencode(os.path.relpath(p, root)))] = open(p, "rb").read()
    return out


def names_it(line, name):
    fields = [f.strip() for f in line.split(": ")]
    return any(f == name or f.endswith("/" + name) for f in fields)


def check(damage, ours_dir, ours_log, truth_dir, peer_dir=None):
    d = json.loads(damage)
    ours, truth = files(ours_dir), files(truth_dir)
    peer = files(peer_dir) if peer_dir else {}
    said = [l.strip() for l in open(ours_log, errors="replace") if l.startswith("error")]
    faults, notes = [], []
    for name in d["damaged"]:
        if not any(names_it(l, name) for l in said):
            faults.append(f"no error of ours names {name}")
        if name in ours:
            if d["stored"] and name == d["entry"]:
                held = bytearray(truth.get(name, b""))
                if d["data_at"] < len(held):
                    held[d["data_at"]] ^= 0x01
                if ours[name] != bytes(held):
                    faults.append(f"{name} written with other bytes than the archive holds")
                else:
                    notes.append(f"{name} written as the archive holds it")
            elif name in peer and peer[name] == ours[name]:
                notes.append(f"{name} written as the peer writes it")
            elif name in truth and ours[name] == truth[name]:
                faults.append(f"{name} whole from damaged data")
            else:
                faults.append(f"{name} written with bytes of our own making")
    for name, data in sorted(truth.items()):
        if name in d["damaged"]:
            continue
        if name not in ours:
            if name in d["through"] and any(names_it(l, name) for l in said):
                notes.append(f"{name}, after the damage in its stream, named by an error")
                continue
            faults.append(f"{name} (undamaged) missing")
        elif ours[name] != data:
            faults.append(f"{name} (undamaged) holds other bytes than were packed")
    extra = sorted(set(ours) - set(truth))
    if extra:
        faults.append("extra files " + ", ".join(extra))
    what = f"{d['entry']} ({d['method']}) damaged"
    codes = sorted({l.split(":")[0].split()[1] for l in said if len(l.split()) > 1})
    said_text = "we said " + ",".join(codes) if codes else "we said nothing"
    if faults:
        print(f"FAULT: {what}: " + "; ".join(faults) + f" [{said_text}]")
        return 1
    print(f"right: {what}, an error names it" + ("; " + "; ".join(notes) if notes else "") + f" [{said_text}]")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "flip":
        flip(sys.argv[2], sys.argv[3])
    elif len(sys.argv) in (6, 7) and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:]))
    else:
        sys.exit(__doc__)
