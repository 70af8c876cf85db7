#!/usr/bin/env python3
"""Netpbm pictures for the pictures' peer matrix.

  pam.py narrow IN OUT     a PAM or PNM of any depth to an 8-bit RGB_ALPHA
                           PAM, each sample rounded to the nearest level
  pam.py compare OURS PEER one verdict: identical, within one level, or the
                           largest difference, the pixels that differ and
                           the first of them (colour is compared only where
                           the pixel is not fully transparent in both)
  pam.py widen BITS IN OUT an 8-bit PAM whose samples were widened from BITS
                           bits by shifting, with each taken back to its
                           bits and scaled to the full range instead
  pam.py allowed OURS PEER NOTE
                           whether the note's bounds explain every difference
                           between ours and the peer's reading: a line
                           "levels N: why" allows up to N levels in any
                           channel, a line "pixels X,Y WxH: why" any
                           difference inside that rectangle (both together:
                           up to N levels inside it); one verdict, exit
                           status 0 where they do, 1 where they do not or
                           the note names no bound
  pam.py part OURS WHOLE   ours, read from a damaged file, against the whole
                           file's picture: nothing where ours has its size
                           and, where ours has pixels (neither transparent
                           nor opaque black, what a reader fills in for
                           what a file lacks), its pixels within one level;
                           else what differs
"""
import sys


def header(data, path):
    """(width, height, depth, maxval, where the samples start) of the bytes
    of a P5, P6 or P7 file."""
    magic = data[:2]
    pos = 2
    fields = {}
    if magic == b"P7":
        end = data.index(b"ENDHDR\n")
        for line in data[3:end].decode("ascii").splitlines():
            parts = line.split()
            if len(parts) >= 2 and not line.startswith("#"):
                fields[parts[0]] = parts[1]
        pos = end + len(b"ENDHDR\n")
        return (int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]),
                int(fields["MAXVAL"]), pos)
    if magic in (b"P5", b"P6"):
        numbers = []
        while len(numbers) < 3:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            numbers.append(int(data[start:pos]))
        width, height, maxval = numbers
        return width, height, 1 if magic == b"P5" else 3, maxval, pos + 1
    raise ValueError(f"{path}: not a PAM, PGM or PPM picture")


def read(path):
    """(width, height, maxval, rows of RGBA tuples) of a P5, P6 or P7 file."""
    data = open(path, "rb").read()
    width, height, depth, maxval, pos = header(data, path)
    size = 2 if maxval > 255 else 1
    count = width * height * depth
    raw = data[pos:pos + count * size]
    if len(raw) < count * size:
        raise ValueError(f"{path}: cut short")
    if size == 2:
        samples = [(raw[2 * i] << 8) | raw[2 * i + 1] for i in range(count)]
    else:
        samples = list(raw)
    pixels = []
    for i in range(width * height):
        s = samples[i * depth:(i + 1) * depth]
        if depth == 1:
            p = (s[0], s[0], s[0], maxval)
        elif depth == 2:
            p = (s[0], s[0], s[0], s[1])
        elif depth == 3:
            p = (s[0], s[1], s[2], maxval)
        else:
            p = tuple(s[:4])
        pixels.append(p)
    return width, height, maxval, pixels


def narrow(src, dst):
    width, height, maxval, pixels = read(src)
    out = bytearray()
    for p in pixels:
        out.extend((v * 255 * 2 + maxval) // (2 * maxval) for v in p)
    with open(dst, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(out)


def compare(ours_path, peer_path):
    ow, oh, _, ours = read(ours_path)
    pw, ph, _, peer = read(peer_path)
    if (ow, oh) != (pw, ph):
        return f"differs: ours {ow}x{oh}, peer {pw}x{ph}"
    largest = 0
    differing = 0
    first = None
    for i, (a, b) in enumerate(zip(ours, peer)):
        if a[3] == 0 and b[3] == 0:
            d = 0
        else:
            d = max(abs(x - y) for x, y in zip(a, b))
        if d > 1:
            differing += 1
            if first is None:
                first = (i % ow, i // ow, a, b)
        largest = max(largest, d)
    if largest == 0:
        return "identical"
    if largest == 1:
        return "within one level"
    x, y, a, b = first
    return (f"differs: up to {largest} levels in {differing} of {ow * oh} pixels, first at ({x},{y}): "
            f"ours {a}, peer {b}")


def part(ours_path, whole_path):
    ow, oh, _, ours = read(ours_path)
    ww, wh, _, whole = read(whole_path)
    if (ow, oh) != (ww, wh):
        return f"ours is {ow}x{oh}, the whole file's picture {ww}x{wh}"
    had = [i for i, a in enumerate(ours) if a[3] != 0 and a[:3] != (0, 0, 0)]
    wrong = [i for i in had if max(abs(x - y) for x, y in zip(ours[i], whole[i])) > 1]
    if not wrong:
        return ""
    i = wrong[0]
    return (f"{len(wrong)} of the {len(had)} pixels ours has are not the whole file's, first at "
            f"({i % ow},{i // ow}): ours {ours[i]}, whole {whole[i]}")


def widen(bits, src, dst):
    width, height, maxval, pixels = read(src)
    top = (1 << bits) - 1
    out = bytearray()
    for p in pixels:
        out.extend(((v >> (8 - bits)) * 255 * 2 + top) // (2 * top) for v in p)
    with open(dst, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(out)


def bounds(note_path):
    """The bounds a note sets: (levels or None, rectangles)."""
    levels, rects = None, []
    for line in open(note_path, encoding="utf-8"):
        head = line.split(":", 1)[0].split()
        if head[:1] == ["levels"] and len(head) == 2:
            levels = int(head[1])
        elif head[:1] == ["pixels"] and len(head) == 3:
            x, y = (int(v) for v in head[1].split(","))
            w, h = (int(v) for v in head[2].split("x"))
            rects.append((x, y, w, h))
    return levels, rects


def allowed(ours_path, peer_path, note_path):
    levels, rects = bounds(note_path)
    if levels is None and not rects:
        return "the note names no bound", False
    ow, oh, _, ours = read(ours_path)
    pw, ph, _, peer = read(peer_path)
    if (ow, oh) != (pw, ph):
        return f"ours {ow}x{oh}, peer {pw}x{ph}: no bound of the note explains a size", False
    inside = lambda x, y: not rects or any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in rects)
    bound = 255 if levels is None else levels
    for i, (a, b) in enumerate(zip(ours, peer)):
        if a[3] == 0 and b[3] == 0:
            continue
        d = max(abs(u - v) for u, v in zip(a, b))
        x, y = i % ow, i // ow
        if d > 1 and (not inside(x, y) or d > bound):
            where = "outside the pixels it names" if not inside(x, y) else f"over its {levels} levels"
            return f"beyond the note: {d} levels at ({x},{y}), {where}: ours {a}, peer {b}", False
    return "within the note's bounds", True


if __name__ == "__main__":
    if sys.argv[1] == "narrow":
        narrow(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "compare":
        print(compare(sys.argv[2], sys.argv[3]))
    elif sys.argv[1] == "widen":
        widen(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "allowed":
        verdict, ok = allowed(sys.argv[2], sys.argv[3], sys.argv[4])
        print(verdict)
        sys.exit(0 if ok else 1)
    elif sys.argv[1] == "part":
        print(part(sys.argv[2], sys.argv[3]), end="")
    else:
        sys.exit(__doc__)
