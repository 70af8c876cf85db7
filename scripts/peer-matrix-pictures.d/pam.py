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
    """(width, height, maxval, pixels) of a P5, P6 or P7 file: pixels an
    array of RGBA rows, one a pixel, in the file's own levels."""
    data = open(path, "rb").read()
    width, height, depth, maxval, pos = header(data, path)
    size = 2 if maxval > 255 else 1
    count = width * height * depth
    if len(data) - pos < count * size:
        raise ValueError(f"{path}: cut short")
    samples = numpy.frombuffer(data, dtype=">u2" if size == 2 else "u1", count=count, offset=pos)
    s = samples.astype(numpy.int64).reshape(width * height, depth)
    opaque = numpy.full((width * height, 1), maxval, dtype=numpy.int64)
    if depth == 1:
        pixels = numpy.hstack((s, s, s, opaque))
    elif depth == 2:
        pixels = numpy.hstack((s[:, :1], s[:, :1], s[:, :1], s[:, 1:2]))
    elif depth == 3:
        pixels = numpy.hstack((s, opaque))
    else:
        pixels = s[:, :4]
    return width, height, maxval, pixels


def write(path, width, height, pixels):
    """An 8-bit RGB_ALPHA PAM of RGBA rows."""
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(pixels.astype(numpy.uint8).tobytes())


def shown(pixel):
    """A pixel as the rows print it: (r, g, b, a)."""
    return tuple(int(v) for v in pixel)


def differences(ours, peer):
    """Each pixel's largest difference in any channel, 0 where both are
    fully transparent (their colour is not seen)."""
    d = numpy.abs(ours - peer).max(axis=1)
    d[(ours[:, 3] == 0) & (peer[:, 3] == 0)] = 0
    return d


def narrow(src, dst):
    width, height, maxval, pixels = read(src)
    write(dst, width, height, (pixels * 255 * 2 + maxval) // (2 * maxval))


def compare(ours_path, peer_path):
    ow, oh, _, ours = read(ours_path)
    pw, ph, _, peer = read(peer_path)
    if (ow, oh) != (pw, ph):
        return f"differs: ours {ow}x{oh}, peer {pw}x{ph}"
    d = differences(ours, peer)
    largest = int(d.max()) if d.size else 0
    if largest == 0:
        return "identical"
    if largest == 1:
        return "within one level"
    over = numpy.flatnonzero(d > 1)
    i = int(over[0])
    return (f"differs: up to {largest} levels in {len(over)} of {ow * oh} pixels, first at ({i % ow},{i // ow}): "
            f"ours {shown(ours[i])}, peer {shown(peer[i])}")


def part(ours_path, whole_path):
    ow, oh, _, ours = read(ours_path)
    ww, wh, _, whole = read(whole_path)
    if (ow, oh) != (ww, wh):
        return f"ours is {ow}x{oh}, the whole file's picture {ww}x{wh}"
    had = (ours[:, 3] != 0) & (ours[:, :3] != 0).any(axis=1)
    wrong = numpy.flatnonzero(had & (numpy.abs(ours - whole).max(axis=1) > 1))
    if not wrong.size:
        return ""
    i = int(wrong[0])
    return (f"{len(wrong)} of the {int(had.sum())} pixels ours has are not the whole file's, first at "
            f"({i % ow},{i // ow}): ours {shown(ours[i])}, whole {shown(whole[i])}")


def widen(bits, src, dst):
    width, height, maxval, pixels = read(src)
    top = (1 << bits) - 1
    write(dst, width, height, ((pixels >> (8 - bits)) * 255 * 2 + top) // (2 * top))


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
    x = numpy.arange(ow * oh) % ow
    y = numpy.arange(ow * oh) // ow
    inside = numpy.ones(ow * oh, dtype=bool)
    if rects:
        inside[:] = False
        for rx, ry, rw, rh in rects:
            inside |= (rx <= x) & (x < rx + rw) & (ry <= y) & (y < ry + rh)
    bound = 255 if levels is None else levels
    d = differences(ours, peer)
    beyond = numpy.flatnonzero((d > 1) & (~inside | (d > bound)))
    if beyond.size:
        i = int(beyond[0])
        where = "outside the pixels it names" if not inside[i] else f"over its {levels} levels"
        return (f"beyond the note: {int(d[i])} levels at ({x[i]},{y[i]}), {where}: "
                f"ours {shown(ours[i])}, peer {shown(peer[i])}"), False
    return "within the note's bounds", True


def same_samples(a_path, b_path):
    """Whether two files hold the same picture in the same layout, sample
    for sample (told without NumPy)."""
    a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
    (aw, ah, ad, am, apos), (bw, bh, bd, bm, bpos) = header(a, a_path), header(b, b_path)
    return (aw, ah, ad, am) == (bw, bh, bd, bm) and a[apos:] == b[bpos:]


if __name__ == "__main__":
    # Most rows are of identical pictures, told by their samples before
    # NumPy is loaded: its import costs more than a small picture's
    # comparison.
    if sys.argv[1] == "compare" and same_samples(sys.argv[2], sys.argv[3]):
        print("identical")
        sys.exit(0)
    import numpy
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
