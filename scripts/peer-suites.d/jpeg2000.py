"""What a JPEG 2000 file's bytes say of its components, and OpenJPEG's own
tool's output read as one picture by them.

opj_decompress writes one PNM or PAM where its components are of one size
(of the first four at most, with a single maxval, the first component's);
otherwise one PGM per component, each at its own size and maxval. Its
colour writer clips signed samples below 0; its PGX output, one file a
component, keeps them, and is read instead where a written component is
signed. All are read here as the file places the components: each sample
scaled by its own component's precision, each component spread over the
image's grid by its subsampling, and the components made grey, colour and
opacity as the file's colour space and channel definitions name them."""
import collections
import os
import re

from PIL import Image

Layout = collections.namedtuple('Layout', 'colour channels size components')
Layout.__doc__ = """colour: the colour specification box's enumerated space
(16 sRGB, 17 grey, 12 CMYK, 18 sYCC ...) or None; channels: the channel
definition box's (channel, type, association) triples, type 0 colour, 1
opacity, 2 premultiplied opacity; size: the image's (X, Y, X0, Y0) on its
reference grid; components: (precision, signed, XR, YR) of each."""

SRGB, GREY, SYCC = 16, 17, 18


def code_stream_size(data, at):
    """((X, Y, X0, Y0), components) of the size marker of the code stream at
    at, or None."""
    if data[at:at + 4] != b'\xff\x4f\xff\x51' or len(data) < at + 42:
        return None
    s = data[at + 6:]
    size = tuple(int.from_bytes(s[2 + 4 * i:6 + 4 * i], 'big') for i in range(4))
    count = int.from_bytes(s[34:36], 'big')
    if len(s) < 36 + 3 * count:
        return None
    components = [((s[36 + 3 * c] & 0x7F) + 1, bool(s[36 + 3 * c] & 0x80), s[37 + 3 * c], s[38 + 3 * c])
                  for c in range(count)]
    if any(xr == 0 or yr == 0 for _, _, xr, yr in components):
        return None
    return size, components


def boxes(data):
    """(type, body) of a JP2 file's boxes in order, those in its header box
    among them, up to its code stream box (whose body runs to the end of
    the data)."""
    pos = 0
    while pos + 8 <= len(data):
        n, kind = int.from_bytes(data[pos:pos + 4], 'big'), data[pos + 4:pos + 8]
        head = 16 if n == 1 else 8
        if n == 1:
            n = int.from_bytes(data[pos + 8:pos + 16], 'big')
        if kind == b'jp2c':
            yield kind, data[pos + head:]
            return
        if n < head:
            return
        if kind == b'jp2h':
            # A super box: its boxes follow its header.
            n = head
        else:
            yield kind, data[pos + head:pos + n]
        pos += n


def layout(data):
    """The Layout of a JP2 file or bare code stream from its first bytes;
    its size None and no components where they hold no size marker."""
    colour, channels = None, []
    if data[:2] == b'\xff\x4f':
        return Layout(None, [], *(code_stream_size(data, 0) or (None, [])))
    size = None
    for kind, body in boxes(data):
        if kind == b'colr' and len(body) >= 7 and body[0] == 1 and colour is None:
            colour = int.from_bytes(body[3:7], 'big')
        if kind == b'cdef' and len(body) >= 2:
            count = int.from_bytes(body[:2], 'big')
            channels = [tuple(int.from_bytes(body[2 + 6 * i + 2 * k:4 + 6 * i + 2 * k], 'big') for k in range(3))
                        for i in range(count) if len(body) >= 8 + 6 * i]
        if kind == b'jp2c':
            size = code_stream_size(body, 0)
    return Layout(colour, channels, *(size or (None, [])))


def icc_profile(data):
    """The ICC profile of a JP2 file's first colour specification box (of
    method 2, restricted, or 3, any ICC), or None."""
    body = next((body for kind, body in boxes(data) if kind == b'colr'), b'')
    return body[3:] if len(body) > 3 and body[0] in (2, 3) else None


def palette_entries_beyond(data):
    """The entries of a JP2 file's palette box that hold a value beyond
    what its column's bit depth can hold (a value of a signed column read
    as two's complement over its bytes), as a set of indices; None where
    the file has no palette box or it cannot be read."""
    body = next((body for kind, body in boxes(data) if kind == b'pclr'), None)
    if body is None or len(body) < 3:
        return None
    count, columns = int.from_bytes(body[:2], 'big'), body[2]
    depths = [((b & 0x7F) + 1, bool(b & 0x80)) for b in body[3:3 + columns]]
    sizes = [(bits + 7) // 8 for bits, _ in depths]
    if len(depths) < columns or len(body) < 3 + columns + count * sum(sizes):
        return None
    beyond, at = set(), 3 + columns
    for i in range(count):
        for (bits, signed), size in zip(depths, sizes):
            v = int.from_bytes(body[at:at + size], 'big', signed=signed)
            at += size
            low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
            if not low <= v <= high:
                beyond.add(i)
    return beyond


def code_stream(data):
    """The code stream of a JP2 file (the body of its code stream box), or
    of a bare code stream."""
    if data[:2] == b'\xff\x4f':
        return data
    return next((body for kind, body in boxes(data) if kind == b'jp2c'), b'')


def declares_opacity(lay):
    """Whether the channel definitions name a channel opacity. A code
    stream, or a JP2 file without them, declares none: a component beyond
    the colour space's is opacity only by a reader's guess."""
    return any(kind in (1, 2) for _, kind, _ in lay.channels)


def precisions_differ(lay, depth):
    """Whether the first depth components, those the tool writes to one
    picture, differ in precision: the one maxval it writes is the first's."""
    return bool(lay) and len({c[0] for c in lay.components[:depth]}) > 1


def any_signed(lay, depth):
    """Whether any of the first depth components holds signed samples."""
    return any(c[1] for c in lay.components[:depth])


# A PGX header: "PG", the byte order, the sign, the depth, the width and
# the height, then one white byte before the samples.
PGX_HEAD = re.compile(rb'PG[ \t]+(ML|LM)[ \t]*([+-]?)[ \t]*(\d+)[ \t]+(\d+)[ \t]+(\d+)[ \t\r\n]')


def pgx_values(data):
    """(depth, signed, width, height, the stored values) of a PGX file's
    bytes, or None where its header cannot be read, names no picture or its
    samples are cut short: each sample in as many bytes as its depth takes (1 up to 8 bits,
    2 up to 16, else 4), most significant first for ML, a signed one in
    two's complement over its bytes."""
    m = PGX_HEAD.match(data)
    if not m:
        return None
    order = 'big' if m.group(1) == b'ML' else 'little'
    signed, bits, width, height = m.group(2) == b'-', int(m.group(3)), int(m.group(4)), int(m.group(5))
    if not 0 < bits <= 32 or width == 0 or height == 0:
        return None
    size = 1 if bits <= 8 else 2 if bits <= 16 else 4
    body = data[m.end():m.end() + size * width * height]
    if len(body) < size * width * height:
        return None
    return bits, signed, width, height, [int.from_bytes(body[i:i + size], order, signed=signed)
                                         for i in range(0, len(body), size)]


def pgx_samples(path):
    """The samples of one PGX file (opj_decompress's output of a component)
    moved up by half their range where they are signed, or None."""
    with open(path, 'rb') as f:
        read = pgx_values(f.read())
    if read is None:
        return None
    bits, signed, _, _, values = read
    shift = 1 << (bits - 1) if signed else 0
    return [v + shift for v in values]


def pgx_picture(data):
    """(the RGBA picture of a PGX file's own samples, the samples beyond
    their depth), or None where the file cannot be read: a sample s of depth
    p is the level s + 2^(p-1) of p bits where signed, s where not, scaled to
    8 bits. A stored value its depth cannot hold is no level at all: it is
    drawn black, and the second picture ('L', or None where there is none)
    is 255 at it."""
    read = pgx_values(data)
    if read is None:
        return None
    bits, signed, width, height, values = read
    low = -(1 << (bits - 1)) if signed else 0
    top = (1 << bits) - 1
    levels, beyond = bytearray(), bytearray()
    for v in values:
        u = v - low
        inside = 0 <= u <= top
        levels.append((u * 255 + top // 2) // top if inside else 0)
        beyond.append(0 if inside else 255)
    grey = Image.frombytes('L', (width, height), bytes(levels))
    return grey.convert('RGBA'), (Image.frombytes('L', (width, height), bytes(beyond)) if any(beyond) else None)


def interleaved(paths):
    """The samples of the PGX files, one a component, pixel by pixel, or
    None where one cannot be read or they differ in size."""
    planes = [pgx_samples(p) if os.path.isfile(p) else None for p in paths]
    if not planes or any(p is None or len(p) != len(planes[0]) for p in planes):
        return None
    return [v for pixel in zip(*planes) for v in pixel]


def tool_picture(samples, size, depth, lay):
    """The RGBA picture of the samples (one int each, unsigned) of the tool's
    one picture of the first depth components: channel c holds component
    c's values, scaled by its own precision (the tool writes one maxval,
    the first's, for components of several)."""
    planes = []
    for c in range(depth):
        top = (1 << lay.components[c][0]) - 1
        planes.append(Image.frombytes('L', size, bytes(min(255, (v * 255 + top // 2) // top)
                                                        for v in samples[c::depth])))
    mode = {1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA'}[depth]
    return Image.merge(mode, planes).convert('RGBA')


def spread(plane, lay, k):
    """Component k (an 'L' picture at its own size) over the image's grid,
    each sample covering the grid points its subsampling gives it."""
    x1, y1, x0, y0 = lay.size
    _, _, dx, dy = lay.components[k]
    if plane.size == (x1 - x0, y1 - y0):
        return plane
    first_x, first_y = -(-x0 // dx), -(-y0 // dy)
    w, h = plane.size
    xs = [min(w - 1, max(0, x // dx - first_x)) for x in range(x0, x1)]
    src, out = plane.tobytes(), bytearray()
    for y in range(y0, y1):
        row = min(h - 1, max(0, y // dy - first_y)) * w
        out += bytes(src[row + i] for i in xs)
    return Image.frombytes('L', (x1 - x0, y1 - y0), bytes(out))


def placed(planes, lay):
    """The components (8-bit 'L' pictures, one for each of the file's, at
    their own sizes) as one RGBA picture: grey or sRGB components where the
    file names that colour space, in the order and with the opacity its
    channel definitions give (associations, or else their order); where it
    names neither, the first component alone as grey (as the tool leaves a
    code stream's components it cannot call one picture), over the image's
    grid. None where the channel
    definitions name a component the file does not have."""
    if lay.colour not in (SRGB, GREY) or len(planes) != len(lay.components):
        first = spread(planes[0], lay, 0)
        return Image.merge('RGBA', (first,) * 3 + (Image.new('L', first.size, 255),))
    colours = 1 if lay.colour == GREY else 3
    order, alpha = list(range(colours)), None
    if lay.channels:
        # A colour channel associated with no colour (0, the whole image)
        # keeps its place among the colour channels.
        by_association = {assoc: ch for ch, kind, assoc in lay.channels if kind == 0}
        kept = [ch for ch, kind, _ in sorted(lay.channels) if kind == 0]
        order = [by_association.get(i + 1, kept[i] if i < len(kept) else -1) for i in range(colours)]
        alpha = next((ch for ch, kind, _ in lay.channels if kind in (1, 2)), None)
    if any(not 0 <= c < len(planes) for c in order + ([alpha] if alpha is not None else [])):
        return None
    colour = [spread(planes[c], lay, c) for c in order]
    if colours == 1:
        colour *= 3
    opacity = spread(planes[alpha], lay, alpha) if alpha is not None else Image.new('L', colour[0].size, 255)
    return Image.merge('RGBA', tuple(colour) + (opacity,))
