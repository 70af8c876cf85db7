"""Ways a reader is known to misread a picture file, for the verdicts of
scripts/peer-suites.sh (picture_verdicts.py): each rule is called for by
what the file's bytes say, and looks only at pictures (8-bit RGBA pictures
of Pillow's), so that it can be tried on small made pictures alone."""
import collections
import struct

from PIL import Image, ImageChops

import jpeg2000

# The words of the rule that a file carrying transparency shows some.
TRANSPARENCY_SHOWN = 'shows none of the transparency the file carries'


# Ways a reader is known to misread a file, each with what in the file calls
# for it, what it does to the picture, and a look at one picture that says
# whether it kept the rule (True), broke it (False) or cannot tell (None):
#   the TGA header's right-to-left origin (bit 4 of the descriptor byte)
#   mirrors the picture: the first row stored that reads differently both
#   ways runs right to left;
#   a grey or colour PNG's tRNS key has its bits above the sample depth
#   masked off, as the PNG standard has decoders do: pixels of the masked
#   key are transparent;
#   a TIFF page of a single 16-bit min-is-black grey sample of a signed
#   type (SampleFormat 2), without alpha, shows it moved up by half the
#   range, 0 mid-grey, as ImageMagick shows it (the picture's rule for
#   signed samples: every other signed layout shows its stored bits, as
#   ImageMagick does); a page whose two or more samples past the grey one
#   are undeclared has no alpha, so its grey is such a sample;
#   a TIFF grey page of floating-point samples that names no range of its
#   own shows 0 to 1 as black to white (of min-is-white, white to black),
#   what lies outside clipped;
#   a TIFF grey page of two or more extra samples its ExtraSamples tag
#   declares takes its alpha from the first extra sample of each pixel (the
#   one after the grey), as it takes it on every other page;
#   a TIFF grey page of two or more samples past the grey one that no
#   ExtraSamples tag declares is opaque: samples of no named kind are no
#   alpha (of a single one, every reader takes it for alpha);
#   a TIFF of associated alpha (ExtraSamples 1) has its colours divided by
#   their alpha;
#   a bit-field BMP's channel of fewer than 8 bits is scaled: all its bits
#   set is 255;
#   a file that carries transparency (an alpha sample or mask, a colour key;
#   of JPEG 2000, an opacity channel its channel definitions name) shows
#   some (judged of a picture of the whole, not of a GIF frame alone);
#   the screen a GIF's first frame leaves uncovered (the frame without a
#   transparent index) shows the background colour the logical screen names,
#   as the format defines it;
#   a GIF's first frame is shown on its logical screen where it covers less
#   than the screen (of the image classes' reading): a picture of the
#   frame's own size shows the frame alone, and is judged where it lies;
#   a GIF frame's transparent index is the one its own graphic control
#   names: a frame whose control names none (or that has no control) is
#   opaque as stored, where an earlier frame's transparent index carried
#   over makes the pixels of that index transparent (of the graphic
#   class's frames as stored, past the first);
#   a JPEG 2000 image of luma and two chroma components halved across
#   (the own tool shows such a code stream as sYCC) that starts at an odd
#   place of its grid has its first column before the first chroma sample:
#   the nearest sample, the second column's, gives it its chroma, where a
#   chroma of 0 (the most negative, once centred) paints it green.
# A peer that broke the rule where ours kept it, and whose picture with the
# rule kept is ours, differs in that alone: it is set aside with the words
# and stands with ours against the other peers. A suite's reference is held
# to the same rules. Ours breaking a rule is wrong whoever agrees.
class Misreading:
    # of_screen: the rule judges a picture of a GIF's logical screen, as the
    # image classes show a frame, not a frame as stored (the graphic class).
    def __init__(self, words, undo, kept, of_screen=False):
        self.words, self.undo, self.kept, self.of_screen = words, undo, kept, of_screen


def file_head(path, size=4096):
    with open(path, 'rb') as f:
        return f.read(size)


def png_chunks(path):
    """(type, data) of a PNG's chunks before its pixels."""
    data, pos, found = file_head(path, 1 << 16), 8, []
    while pos + 8 <= len(data):
        n = int.from_bytes(data[pos:pos + 4], 'big')
        kind = data[pos + 4:pos + 8]
        if kind == b'IDAT':
            break
        found.append((kind, data[pos + 8:pos + 8 + n]))
        pos += 12 + n
    return found


def png_masked_key(path):
    """The 8-bit RGB of a grey or colour PNG's tRNS key whose samples have
    bits above the depth; None for any other file."""
    chunks = dict(png_chunks(path))
    ihdr, trns = chunks.get(b'IHDR', b''), chunks.get(b'tRNS', b'')
    if len(ihdr) < 10 or ihdr[8] == 16 or ihdr[9] not in (0, 2):
        return None
    depth, kind = ihdr[8], ihdr[9]
    samples = [int.from_bytes(trns[i:i + 2], 'big') for i in range(0, 2 if kind == 0 else 6, 2)]
    if len(trns) < 2 * len(samples) or all(v < (1 << depth) for v in samples):
        return None
    levels = [(v & ((1 << depth) - 1)) * 255 // ((1 << depth) - 1) for v in samples]
    return tuple(levels * 3 if kind == 0 else levels)


def keyed(picture, rgb):
    """The picture with every opaque pixel of colour rgb made transparent."""
    out = picture.copy()
    out.putdata([(r, g, b, 0) if (r, g, b) == rgb and a == 255 else (r, g, b, a) for r, g, b, a in picture.getdata()])
    return out


def key_kept(picture, rgb):
    alphas = {a for r, g, b, a in picture.getdata() if (r, g, b) == rgb}
    return None if not alphas else alphas == {0}


def same_colours(a, b):
    """Rows alike within the 5-bit levels of a 16-bit pixel."""
    return len(a) == len(b) and all(max(abs(c - d) for c, d in zip(p, q)) <= 8 for p, q in zip(a, b))


def tga_telling_row(path):
    """(origin row is the top one, how many rows from it, the RGB of the row
    as stored) for the first stored row of an uncompressed or run-length
    true-colour or grey TGA that does not read alike both ways; None when
    there is none in its first MB."""
    head = file_head(path, 1 << 20)
    if len(head) < 18 or head[2] not in (2, 3, 10, 11) or head[16] not in (8, 16, 24, 32):
        return None
    width, size = int.from_bytes(head[12:14], 'little'), (head[16] + 7) // 8
    at = 18 + head[0] + int.from_bytes(head[5:7], 'little') * ((head[7] + 7) // 8) * (head[1] == 1)

    def colour(v):
        if size == 1:
            return (v[0],) * 3
        if size == 2:
            n = int.from_bytes(v, 'little')
            return tuple(((n >> s) & 31) * 255 // 31 for s in (10, 5, 0))
        return (v[2], v[1], v[0])
    pixels, rows = [], 0
    while width and at < len(head):
        if head[2] < 9:
            count, repeat = width, False
        else:
            count, repeat = (head[at] & 0x7F) + 1, bool(head[at] & 0x80)
            at += 1
        for i in range(count):
            v = head[at:at + size]
            if len(v) < size:
                break
            pixels.append(colour(v))
            if not repeat or i == count - 1:
                at += size
        while len(pixels) >= width:
            row, pixels = pixels[:width], pixels[width:]
            if not same_colours(row, row[::-1]):
                return bool(head[17] & 0x20), rows, row
            rows += 1
    return None


def row_end_kept(picture, telling):
    """Whether the row stored runs right to left in the picture, None when it
    is neither way."""
    top, n, stored = telling
    if n >= picture.size[1]:
        return None
    y = n if top else picture.size[1] - 1 - n
    shown = [picture.getpixel((x, y))[:3] for x in range(picture.size[0])]
    kept, broken = same_colours(shown[::-1], stored), same_colours(shown, stored)
    return None if kept == broken else kept


def signed_sample(path):
    """((x, y), its sample) of a pixel of a TIFF page of a single 16-bit
    min-is-black grey sample of a signed type, as Pillow reads the samples
    (signed), or of such a grey sample beside two or more undeclared ones,
    as read from the file; None for any other file."""
    page = tiff_grey_extras(path)
    if page and not page.declared and page.signed and page.bits == 16 and page.photometric == 1:
        stored = page.samples[0]
        return (0, 0), stored - 65536 if stored >= 32768 else stored
    try:
        with Image.open(path) as im:
            tags = im.tag_v2
            if tags.get(339) not in (2, (2,)) or tags.get(277, 1) != 1 or tags.get(258) not in (16, (16,)) or \
                    tags.get(262) != 1:
                return None
            return (0, 0), im.getpixel((0, 0))
    except Exception:  # noqa: BLE001 - a file Pillow cannot read tells nothing here
        return None


def moved_up_kept(picture, telling):
    """Whether the pixel shows its sample moved up by half the range (0
    mid-grey), not its stored bits read unsigned; None where it shows
    neither."""
    at, sample = telling
    level = picture.getpixel(at)[0]
    moved, stored = round((sample + 32768) / 257), round((sample & 0xFFFF) / 257)
    if abs(level - moved) <= 1:
        return True
    return False if abs(level - stored) <= 1 else None


def sign_turned(picture):
    r, g, b, a = picture.split()
    r, g, b = (c.point(lambda v: v ^ 0x80) for c in (r, g, b))
    return Image.merge('RGBA', (r, g, b, a))


def associated_pixel(path):
    """((x, y), the stored colour, alpha) of a pixel of a TIFF of associated
    alpha (ExtraSamples 1) whose colour, divided by its alpha, reads clearly
    brighter than stored; None for any other file. Pillow gives the colours
    divided: the stored ones are those times the alpha."""
    try:
        with Image.open(path) as im:
            if im.tag_v2.get(338) not in (1, (1,)) or im.mode != 'RGBA':
                return None
            width = im.size[0]
            for i, (r, g, b, a) in enumerate(im.getdata()):
                stored = tuple((c * a + 127) // 255 for c in (r, g, b))
                if 0 < a < 255 and max(c - s for c, s in zip((r, g, b), stored)) > 4:
                    return (i % width, i // width), stored, a
    except Exception:  # noqa: BLE001 - a file Pillow cannot read tells nothing here
        return None
    return None


def unassociated(picture):
    """The picture's colours divided by their alpha."""
    out = picture.copy()
    out.putdata([(min(255, (r * 255 + a // 2) // a), min(255, (g * 255 + a // 2) // a), min(255, (b * 255 + a // 2) // a), a)
                 if 0 < a < 255 else (r, g, b, a) for r, g, b, a in picture.getdata()])
    return out


def divided_kept(picture, telling):
    at, stored, a = telling
    shown = picture.getpixel(at)[:3]
    if all(abs(v - min(255, c * 255 / a)) <= 2 for v, c in zip(shown, stored)):
        return True
    return False if all(abs(v - c) <= 1 for v, c in zip(shown, stored)) else None


def float_grey(path):
    """(a pixel whose sample lies well inside 0..1, its sample, whether the
    page is min-is-white, the samples as Pillow reads them (mode F)) of a
    TIFF page of one floating-point grey sample that names no range of its
    own; None for any other file or one with no such pixel."""
    try:
        with Image.open(path) as im:
            tags = im.tag_v2
            if im.mode != 'F' or tags.get(339) not in (3, (3,)) or 340 in tags or 341 in tags:
                return None
            samples = im.copy()
    except Exception:  # noqa: BLE001 - a file Pillow cannot read tells nothing here
        return None
    width = samples.size[0]
    for i, v in enumerate(samples.getdata()):
        if 0.05 < v < 0.95:
            return (i % width, i // width), v, tags.get(262) == 0, samples
    return None


def over_unit(picture, grey):
    """The picture with its colours the file's samples over 0 to 1 (what
    lies outside clipped), inverted where the page is min-is-white."""
    _, _, white, samples = grey
    unit = [min(max(v, 0.0), 1.0) if v == v else 0.0 for v in samples.getdata()]
    levels = Image.frombytes('L', samples.size, bytes(round(255 * (1 - u if white else u)) for u in unit))
    return Image.merge('RGBA', (levels, levels, levels, picture.getchannel('A')))


def unit_kept(picture, grey):
    """Whether the pixel shows its sample over 0 to 1 (True) or over 0 to
    255 (False), None where it shows neither."""
    at, v, white, _ = grey
    level = picture.getpixel(at)[0]
    unit, byte = round(255 - 255 * v if white else 255 * v), round(v)
    return True if abs(level - unit) <= 1 else False if abs(level - byte) <= 1 else None


class GreyExtras:
    """An uncompressed TIFF grey page of two or more extra samples beside
    each grey one: its size, samples a pixel, each sample's level 0..255 as
    its stored bits read unsigned and each sample as stored (unsigned), row
    after row, its bits a sample and photometric, whether its samples are
    signed and whether an ExtraSamples tag declares the extra ones."""

    def __init__(self, width, height, spp, levels, samples, bits, photometric, signed, declared):
        self.width, self.height, self.spp, self.levels, self.samples = width, height, spp, levels, samples
        self.bits, self.photometric, self.signed, self.declared = bits, photometric, signed, declared


def tiff_grey_extras(path):
    """The GreyExtras of an uncompressed TIFF page of contiguous 8- or
    16-bit integer grey samples with two or more extra samples beside each
    grey one; None for any other file."""
    data = file_head(path, 1 << 22)
    if data[:4] not in (b'II*\0', b'MM\0*'):
        return None
    order = '<' if data[:2] == b'II' else '>'
    try:
        at = struct.unpack_from(order + 'I', data, 4)[0]
        tags = {}
        for i in range(struct.unpack_from(order + 'H', data, at)[0]):
            tag, kind, count, field = struct.unpack_from(order + 'HHI4s', data, at + 2 + 12 * i)
            size = {3: 2, 4: 4}.get(kind)
            if size is None or size * count > len(data):
                continue
            where = field if size * count <= 4 else data[struct.unpack(order + 'I', field)[0]:][:size * count]
            tags[tag] = struct.unpack_from(order + ('H' if size == 2 else 'I') * count, where)
        width, height = tags[256][0], tags[257][0]
        spp, bits = tags.get(277, (1,))[0], tags.get(258, (1,))[0]
        if tags.get(262, (None,))[0] not in (0, 1) or spp < 3 or bits not in (8, 16) or \
                tags.get(259, (1,))[0] != 1 or tags.get(284, (1,))[0] != 1 or tags.get(339, (1,))[0] not in (1, 2):
            return None
        raw = b''.join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
        count = width * height * spp
        if len(raw) < count * bits // 8:
            return None
        samples = list(raw[:count]) if bits == 8 else list(struct.unpack_from(order + 'H' * count, raw))
        levels = samples if bits == 8 else [round(v / 257) for v in samples]
        return GreyExtras(width, height, spp, levels, samples, bits, tags[262][0],
                          tags.get(339, (1,))[0] == 2, 338 in tags)
    except (struct.error, KeyError, IndexError):
        return None


def first_extra_alpha(picture, page):
    """The picture with each pixel's alpha its first extra sample's level;
    a pixel it showed through an alpha below 16, too little to carry its
    colour to a level (ImageMagick's colours there drift by up to 18),
    takes its grey sample's level."""
    out = with_grey_where_clear(picture, page)
    out.putalpha(Image.frombytes('L', (page.width, page.height), bytes(page.levels[1::page.spp][:page.width * page.height])))
    return out


def with_grey_where_clear(picture, page):
    """The picture with each pixel it showed through an alpha below 16, too
    little to carry its colour to a level (ImageMagick's colours there drift
    by up to 18), its grey sample's level (stored bits read unsigned)."""
    grey = Image.frombytes('L', (page.width, page.height), bytes(page.levels[0::page.spp][:page.width * page.height]))
    return Image.composite(picture, Image.merge('RGBA', (grey, grey, grey, grey)), picture.getchannel('A').point(
        lambda a: 255 if a >= 16 else 0))


def undeclared_opaque(picture, page):
    """The picture opaque: see with_grey_where_clear for the pixels it
    showed clear."""
    out = with_grey_where_clear(picture, page)
    out.putalpha(255)
    return out


def opaque_kept(picture, page):
    """Whether the picture of the page is opaque (True) or shows some
    transparency (False); None where it is of another size."""
    if picture.size != (page.width, page.height):
        return None
    return picture.getchannel('A').getextrema() == (255, 255)


def first_extra_kept(picture, page):
    """Whether a pixel whose first extra sample and the next pixel's grey
    one differ shows the first as its alpha (True) or the next pixel's grey
    (False); None where none tells or it shows neither."""
    width, height, spp, levels = page.width, page.height, page.spp, page.levels
    if picture.size != (width, height):
        return None
    for i in range(width * height - 1):
        own, next_grey = levels[i * spp + 1], levels[(i + 1) * spp]
        if abs(own - next_grey) > 1:
            alpha = picture.getpixel((i % width, i // width))[3]
            return True if abs(alpha - own) <= 1 else False if abs(alpha - next_grey) <= 1 else None
    return None


def bmp_bit_fields(path):
    """(masks, pixel words) of an uncompressed 16- or 32-bit bit-field BMP;
    None for any other file."""
    data = file_head(path, 1 << 24)
    if len(data) < 54 or data[:2] != b'BM':
        return None
    size, bits, compression = (int.from_bytes(data[14:18], 'little'), int.from_bytes(data[28:30], 'little'),
                               int.from_bytes(data[30:34], 'little'))
    if bits not in (16, 32) or compression != 3 or size < 40:
        return None
    at = 54 if size == 40 else 14 + 40
    masks = [int.from_bytes(data[at + 4 * i:at + 4 * i + 4], 'little') for i in range(4 if size >= 56 else 3)]
    width, height = int.from_bytes(data[18:22], 'little', signed=True), abs(int.from_bytes(data[22:26], 'little', signed=True))
    start, stride, step = int.from_bytes(data[10:14], 'little'), (width * bits + 31) // 32 * 4, bits // 8
    words = [int.from_bytes(data[start + y * stride + x * step:start + y * stride + x * step + step], 'little')
             for y in range(height) for x in range(width) if start + y * stride + x * step + step <= len(data)]
    return masks, words


def bmp_narrow_fields(path):
    """{channel index (0 red .. 3 alpha): bits} of a bit-field BMP's
    channels of fewer than 8 bits that some pixel fills (every bit set);
    None for any other file."""
    fields = bmp_bit_fields(path)
    if not fields:
        return None
    masks, words = fields
    found = {}
    for i, mask in enumerate(masks):
        if mask == 0:
            continue
        shift = (mask & -mask).bit_length() - 1
        n = (mask >> shift).bit_length()
        if n < 8 and any((w & mask) >> shift == (1 << n) - 1 for w in words):
            found[i] = n
    return found or None


def bmp_alpha_not_opaque(path):
    """Whether a bit-field BMP's alpha mask leaves some pixel below full
    alpha, and others above none (an alpha all 0 is read as absent by
    some readers)."""
    fields = bmp_bit_fields(path)
    if not fields or len(fields[0]) < 4 or not fields[0][3]:
        return False
    alphas = {w & fields[0][3] for w in fields[1]}
    return any(a != fields[0][3] for a in alphas) and any(a != 0 for a in alphas)


def fields_scaled(picture, fields):
    """The picture with each narrow channel's levels, read as the top bits of
    a byte, scaled to 0..255."""
    planes = list(picture.split())
    for i, n in fields.items():
        planes[i] = planes[i].point(lambda v, n=n: ((v >> (8 - n)) * 255 + ((1 << n) - 1) // 2) // ((1 << n) - 1))
    return Image.merge('RGBA', planes)


def fields_kept(picture, fields):
    """Whether the filled narrow channels reach 255 (scaled), or one stops
    short of it by what shifting its bits up leaves (shifted)."""
    answers = set()
    for i, n in fields.items():
        plane = picture.getchannel(i)
        if i < 3:
            visible = picture.getchannel('A').point(lambda v: 255 if v else 0)
            if visible.getextrema()[1] == 0:
                continue
            plane = ImageChops.multiply(plane, visible)
        top = plane.getextrema()[1]
        answers.add(True if top == 255 else False if top <= 256 - (1 << (8 - n)) else None)
    return False if False in answers else answers.pop() if len(answers) == 1 else None


def carries_transparency(path, fmt):
    """Whether the file declares transparency (an alpha sample or a colour
    key) that leaves some pixel not opaque, as Pillow parses it; of JPEG
    2000, only an opacity channel the file's channel definitions name."""
    if fmt == 'jpeg2000' and not jpeg2000.declares_opacity(jpeg2000.layout(file_head(path, 1 << 16))):
        return False
    try:
        with Image.open(path) as im:
            declared = 'A' in im.mode or 'a' in im.mode or 'transparency' in im.info
            return declared and im.convert('RGBA').getchannel('A').getextrema()[0] < 255
    except Exception:  # noqa: BLE001 - as above
        return False


def picture_size(path):
    """The size of the picture Pillow gives of the file, or None."""
    try:
        with Image.open(path) as im:
            return im.size
    except Exception:  # noqa: BLE001 - as above
        return None


def with_alpha_of(picture, other):
    out = picture.copy()
    out.putalpha(other.getchannel('A'))
    return out


GifBlocks = collections.namedtuple('GifBlocks', 'screen table background frames')
GifBlocks.__doc__ = """A GIF's blocks: the screen's (width, height), the global
table (empty where there is none), the background colour's index into it,
and [(frame rectangle (left, top, right, bottom), the frame's table, its
control's transparent index or None, whether it had a control)] of its
frames in the file's order."""


def gif_blocks(path):
    """The GifBlocks of a GIF, its frames as far as its blocks can be
    walked; None for a file that is no GIF."""
    data = file_head(path, 64 << 20)
    if len(data) < 13 or data[:3] != b'GIF':
        return None
    width, height = struct.unpack('<HH', data[6:10])
    table = data[13:13 + 3 * (2 << (data[10] & 7))] if data[10] & 0x80 else b''
    pos, control, frames = 13 + len(table), None, []
    while pos < len(data):
        if data[pos] == 0x21 and pos + 2 < len(data):
            if data[pos + 1] == 0xF9 and pos + 6 < len(data) and data[pos + 2] == 4:
                control = data[pos + 6] if data[pos + 3] & 1 else -1
            pos += 2
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif data[pos] == 0x2C and pos + 10 <= len(data):
            left, top, w, h = struct.unpack('<HHHH', data[pos + 1:pos + 9])
            flags, pos = data[pos + 9], pos + 10
            local = data[pos:pos + 3 * (2 << (flags & 7))] if flags & 0x80 else b''
            pos += len(local) + 1
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
            frames.append(((left, top, left + w, top + h), local or table,
                           control if control is not None and control >= 0 else None, control is not None))
            control = None
        else:
            break
    return GifBlocks((width, height), table, data[11], frames)


def gif_uncovered_screen(path):
    """((width, height), the first frame's (left, top, right, bottom), the
    RGB of the background colour) of a GIF whose first frame leaves part of
    its screen uncovered and has no transparent index; None for any other
    file. The format has the uncovered screen show the background colour
    (the logical screen's index into the global colour table)."""
    blocks = gif_blocks(path)
    if not blocks or not blocks.frames:
        return None
    (width, height), table, index = blocks.screen, blocks.table, blocks.background
    if 3 * index + 3 > len(table):
        return None
    (left, top, right, bottom), _, transparent, _ = blocks.frames[0]
    frame = (left, top, min(right, width), min(bottom, height))
    if transparent is not None or frame == (0, 0, width, height):
        return None
    return (width, height), frame, tuple(table[3 * index:3 * index + 3])


def gif_first_frame_alone(path):
    """((width, height) of the screen, the first frame's rectangle on it,
    the frame's own size) where the first frame covers less than the
    screen; None otherwise."""
    blocks = gif_blocks(path)
    if not blocks or not blocks.frames:
        return None
    width, height = blocks.screen
    left, top, right, bottom = blocks.frames[0][0]
    shown = (min(left, width), min(top, height), min(right, width), min(bottom, height))
    if shown == (0, 0, width, height) or shown[2] <= shown[0] or shown[3] <= shown[1]:
        return None
    return (width, height), shown, (right - left, bottom - top)


def screen_of_frame(picture, ours, screen, frame):
    """Ours with a picture of the first frame alone laid where the frame
    lies (the frame cut to the screen, as both give it)."""
    out = ours.copy()
    out.paste(picture.crop((0, 0, frame[2] - frame[0], frame[3] - frame[1])), frame[:2])
    return out


def screen_kept(picture, screen, frame, whole):
    """True for a picture of the screen, False for one of the first frame's
    size, cut to the screen or whole, None otherwise."""
    if picture.size == screen:
        return True
    return False if picture.size in ((frame[2] - frame[0], frame[3] - frame[1]), whole) else None


def gif_carried_transparency(path):
    """part -> the RGB of index t in the frame's table, for each frame
    after the first whose own control names no transparent index while an
    earlier frame's names t (the latest such) and the frame's table holds
    it."""
    blocks = gif_blocks(path)
    if not blocks:
        return {}
    found, earlier = {}, None
    for part, (_, table, transparent, _) in enumerate(blocks.frames):
        if transparent is not None:
            earlier = transparent
        elif earlier is not None and 3 * earlier + 3 <= len(table) and part > 0:
            found[part] = tuple(table[3 * earlier:3 * earlier + 3])
    return found


def stored_opaque_kept(picture, rgb):
    """True where the frame as stored is wholly opaque, False where its
    transparent pixels all have the colour of the index carried over (the
    colour a reader that carries it leaves them), None otherwise."""
    clear = {p[:3] for p in picture.getdata() if p[3] == 0}
    if not clear:
        return True
    return False if clear == {rgb} else None


def opaque_of(picture):
    out = picture.copy()
    out.putalpha(255)
    return out


def frame_misreadings_of(fmt, path):
    """part -> the misreadings a reader may make of a frame of a GIF as
    stored, for the frames past the first."""
    if fmt != 'gif':
        return {}
    return {part: [Misreading('takes an earlier frame\'s transparent index for this frame, whose own graphic '
                              'control names none',
                              lambda p, ours: opaque_of(p), lambda p, rgb=rgb: stored_opaque_kept(p, rgb))]
            for part, rgb in gif_carried_transparency(path).items()}


def outside(size, frame):
    """The points of a picture of this size outside the frame's rectangle."""
    return [(x, y) for y in range(size[1]) for x in range(size[0])
            if not (frame[0] <= x < frame[2] and frame[1] <= y < frame[3])]


def background_filled(picture, frame, rgb):
    out = picture.copy()
    for point in outside(out.size, frame):
        out.putpixel(point, rgb + (255,))
    return out


def background_kept(picture, screen, frame, rgb):
    """True where the uncovered screen shows the background colour, False
    where it is all transparent or all one other colour (a reader that
    fills it with another index), None otherwise (or another size)."""
    if picture.size != screen:
        return None
    shown = {picture.getpixel(point) for point in outside(screen, frame)}
    if shown == {rgb + (255,)}:
        return True
    return False if all(a == 0 for _, _, _, a in shown) or len(shown) == 1 else None


# The 8-bit colours the own tool's sYCC conversion gives a luma of 0..255
# with both chroma samples 0, in its integer steps.
ZERO_CHROMA = {tuple(max(0, min(255, y + d)) for d in (-179, 135, -226)) for y in range(256)}


def chroma_before_first_sample(path):
    """Whether a JPEG 2000 file is luma and two chroma components halved
    across, named no colour space but sYCC, whose image starts at an odd
    place of its grid."""
    lay = jpeg2000.layout(file_head(path, 1 << 20))
    return (lay.colour in (None, jpeg2000.SYCC) and len(lay.components) == 3 and lay.size is not None
            and lay.components[0][2:] == (1, 1) and all(c[2] == 2 for c in lay.components[1:])
            and lay.size[2] % 2 == 1)


def first_column_kept(picture):
    """True where every row whose first column tells shows it with the
    second column's chroma, False where every such row shows it with a
    chroma of 0; None where they are not all alike or none tells. Two
    pixels of one chroma differ by one step of luma in each channel that
    neither clips; a row whose second column has a chroma of 0 tells
    nothing."""
    if picture.size[0] < 2:
        return None
    answers = set()
    for y in range(picture.size[1]):
        a, b = picture.getpixel((0, y))[:3], picture.getpixel((1, y))[:3]
        if b in ZERO_CHROMA:
            continue
        steps = [u - v for u, v in zip(a, b) if 0 < u < 255 and 0 < v < 255]
        shared = len(steps) >= 2 and max(steps) - min(steps) <= 2
        if shared != (a in ZERO_CHROMA):
            answers.add(shared)
    return answers.pop() if len(answers) == 1 else None


def first_column_of(picture, other):
    """The picture with the first column of another of its size."""
    out = picture.copy()
    out.paste(other.crop((0, 0, 1, other.size[1])), (0, 0))
    return out


def misreadings_of(fmt, path):
    """The misreadings a reader may make of this file."""
    found = []
    first = tga_telling_row(path) if fmt == 'tga' and file_head(path, 18)[17:18] and file_head(path, 18)[17] & 0x10 \
        else None
    if first:
        found.append(Misreading('ignores the right-to-left origin of the header and shows it mirrored',
                                lambda p, ours: p.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                                lambda p, first=first: row_end_kept(p, first)))
    uncovered = gif_uncovered_screen(path) if fmt == 'gif' else None
    if uncovered:
        screen, frame, rgb = uncovered
        found.append(Misreading('leaves the screen the first frame does not cover transparent or in another colour, '
                                'where the format shows the background colour there',
                                lambda p, ours, frame=frame, rgb=rgb: background_filled(p, frame, rgb),
                                lambda p, screen=screen, frame=frame, rgb=rgb: background_kept(p, screen, frame, rgb)))
    alone = gif_first_frame_alone(path) if fmt == 'gif' else None
    if alone:
        screen, frame, whole = alone
        found.append(Misreading('shows the first frame alone at its own size, where the frame lies on a larger '
                                'logical screen (judged where the frame lies)',
                                lambda p, ours, screen=screen, frame=frame: screen_of_frame(p, ours, screen, frame),
                                lambda p, screen=screen, frame=frame, whole=whole: screen_kept(p, screen, frame, whole),
                                of_screen=True))
    key = png_masked_key(path) if fmt == 'png' else None
    if key:
        found.append(Misreading('takes the tRNS key unmasked and makes nothing transparent',
                                lambda p, ours, key=key: keyed(p, key), lambda p, key=key: key_kept(p, key)))
    page = tiff_grey_extras(path) if fmt == 'tiff' else None
    if page and page.declared:
        found.append(Misreading('takes the alpha of a grey pixel of two or more extra samples from the next '
                                'pixel\'s grey sample, where its first extra sample is its alpha',
                                lambda p, ours, page=page: first_extra_alpha(p, page),
                                lambda p, page=page: first_extra_kept(p, page)))
    elif page:
        # Before the rule of signed samples: a peer breaking both is mended
        # of this one first, its clear pixels given their stored bits.
        found.append(Misreading('takes an undeclared sample past the grey one for alpha, where two or more such '
                                'samples are of no named kind',
                                lambda p, ours, page=page: undeclared_opaque(p, page),
                                lambda p, page=page: opaque_kept(p, page)))
    telling = signed_sample(path) if fmt == 'tiff' else None
    if telling:
        found.append(Misreading('reads the signed 16-bit grey samples as unsigned, where ImageMagick moves them up '
                                'by half their range (0 mid-grey)',
                                lambda p, ours: sign_turned(p), lambda p, telling=telling: moved_up_kept(p, telling)))
    grey = float_grey(path) if fmt == 'tiff' else None
    if grey:
        found.append(Misreading('shows floating-point samples over 0 to 255, where 0 to 1 is black to white',
                                lambda p, ours, grey=grey: over_unit(p, grey),
                                lambda p, grey=grey: unit_kept(p, grey)))
    fields = bmp_narrow_fields(path) if fmt == 'bmp' else None
    if fields:
        found.append(Misreading('shifts the bits of a bit field narrower than 8 up where they are scaled',
                                lambda p, ours, fields=fields: fields_scaled(p, fields),
                                lambda p, fields=fields: fields_kept(p, fields)))
    telling = associated_pixel(path) if fmt == 'tiff' else None
    if telling:
        found.append(Misreading('keeps the colours multiplied by their alpha (associated alpha) undivided',
                                lambda p, ours: unassociated(p), lambda p, telling=telling: divided_kept(p, telling)))
    if fmt == 'jpeg2000' and chroma_before_first_sample(path):
        found.append(Misreading('shows the first column, before the first chroma sample, with a chroma of 0 where '
                                'the nearest sample gives it the second column\'s',
                                lambda p, ours: first_column_of(p, ours), first_column_kept))
    if carries_transparency(path, fmt) or (fmt == 'bmp' and bmp_alpha_not_opaque(path)):
        # Judged of a picture of the whole (a GIF's screen), not of a frame
        # of its own size, whose pixels may all be opaque.
        found.append(Misreading(TRANSPARENCY_SHOWN,
                                lambda p, ours: with_alpha_of(p, ours),
                                lambda p, whole=picture_size(path): None if whole and p.size != whole
                                else p.getchannel('A').getextrema() != (255, 255)))
    return found

