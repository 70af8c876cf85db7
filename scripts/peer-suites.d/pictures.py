#!/usr/bin/python3
"""The picture half of scripts/peer-suites.sh: every picture of the public
suites in a format we show, read by our readers and by the peers.

    pictures.py BUILD SUITES_DIR JOBS [KEEP_DIR] [PATTERN...]

PATTERN: read only the files whose suite and path in it (as the rows give
them, "bmpsuite/q/rgb16-231.bmp") match one of these shell patterns; an
empty KEEP_DIR keeps nothing.

Our readers: the image classes (vx_decode, with the format id the preview
gives the file's extension) for every file; the GIF graphic class
(gif_load) for .gif; the image pane's own reading (vx_pane) for .bmp, .ico
and .jpg. The peers: ImageMagick, GraphicsMagick, Pillow and the format's
own tool (netpbm's readers, djpeg, OpenJPEG's opj_decompress). Every
reading becomes an 8-bit RGBA picture of the first frame or page; colour
counts only where a pixel is not fully transparent on both sides. Of an
icon of several entries, whose entry a viewer shows is its own choice, the
peers read the entry ours shows (the image classes the first, the pane the
one nearest 32 x 32 of most bits, found in the directory here), and a
reference of another size shows another entry; the row names the entry.

One row per file and reader of ours:

  identical / within one level   as every peer that shows it, or as the
                       suite's reference rendering where the suite has one
                       (image-rs's tests/reference, the pictures the BMP
                       suite's page draws beside each file, one of several
                       where it allows several readings, libtiff's PNM
                       twins), the peers that differ named
  as every peer, not the reference
                       ours is none of the suite's renderings, and every
                       peer (two independent ones at least) shows ours and
                       none a rendering of the suite
  as P; Q differs      the peers disagree and ours is the picture of the
                       larger group of them
  ours wrong: ...      ours differs from the reference, or from a group of
                       agreeing peers that weighs more than any that agrees
                       with ours (the evidence named; ImageMagick and
                       GraphicsMagick weigh as one peer, sharing their past);
                       or ours shows a file the suite calls bad (the BMP
                       suite's b/, the PNG suite's x*) as sound, other than
                       as the suite draws it
  ours says damaged and shows another picture: ...
                       as "ours wrong", for a picture we said was damaged
  ours refuses: ...    a peer shows a picture and we refuse, in our words
                       ("a file the suite calls bad" where it does)
  peers refuse         no peer shows it: ours "says damaged", or "shows it
                       as sound" (to be looked at)
  all refuse           (where only the suite draws it, the row says so)

"(damaged)" marks a picture we showed and said was damaged. Counts per suite,
format and reader close the run.
"""
import collections
import concurrent.futures
import fnmatch
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

# The Netpbm header reader the pictures' peer matrix uses.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'peer-matrix-pictures.d'))
import pam  # noqa: E402

BUILD, SUITES, JOBS = sys.argv[1], sys.argv[2], int(sys.argv[3])
KEEP = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
PATTERNS = sys.argv[5:]
TIMEOUT = 120
MAGICK = '/usr/bin/convert'


def program(name):
    for folder in ('tools', 'tests/imaging', 'tests/gif', 'bench'):
        p = os.path.join(BUILD, folder, name)
        if os.access(p, os.X_OK):
            return p
    sys.exit(f'{name} is not built in {BUILD}')


VX_DECODE, GIF_LOAD, VX_PANE = program('vx_decode'), program('gif_load'), program('vx_pane')

# Extension -> (format, the image classes' format id), as the preview gives them.
FORMATS = {
    '.bmp': ('bmp', 1), '.gif': ('gif', 2), '.jpg': ('jpeg', 3), '.jpeg': ('jpeg', 3),
    '.png': ('png', 4), '.ico': ('ico', 5), '.tif': ('tiff', 6), '.tiff': ('tiff', 6),
    '.tga': ('tga', 7), '.pcx': ('pcx', 8), '.wbmp': ('wbmp', 9), '.jp2': ('jpeg2000', 11),
    '.j2k': ('jpeg2000', 11), '.jpc': ('jpeg2000', 12), '.pgx': ('jpeg2000', 13),
    '.pnm': ('pnm', 14), '.ppm': ('pnm', 14), '.pgm': ('pnm', 14), '.pbm': ('pnm', 14),
    '.pam': ('pnm', 14), '.ras': ('ras', 15),
}
PANE_EXTENSIONS = ('.bmp', '.ico', '.jpg', '.jpeg')

SUITE_FOLDERS = (
    ('pillow', 'Tests/images'), ('pngsuite', 'png'), ('bmpsuite', 'g'), ('bmpsuite', 'q'),
    ('bmpsuite', 'b'), ('image-rs', 'tests/images'), ('image-tiff', 'tests'),
    ('libtiff', 'test/images'), ('image-gif', 'tests'), ('image-gif', 'gif-afl'),
    ('openjpeg-data', 'input/conformance'), ('openjpeg-data', 'input/nonregression'),
)


def suite_of(top):
    """(suite, folder) for every suite folder below top, by its repository's marks."""
    marks = {
        'pillow': lambda root: os.path.isdir(os.path.join(root, 'Tests', 'images')),
        'pngsuite': lambda root: os.path.isfile(os.path.join(root, 'PngSuite.README')),
        'bmpsuite': lambda root: os.path.isfile(os.path.join(root, 'bmpsuite.c')),
        'image-rs': lambda root: os.path.isdir(os.path.join(root, 'tests', 'reference')),
        'image-tiff': lambda root: os.path.isdir(os.path.join(root, 'tests', 'libtiffpic')),
        'libtiff': lambda root: os.path.isdir(os.path.join(root, 'test', 'images')),
        'image-gif': lambda root: os.path.isdir(os.path.join(root, 'tests', 'samples')),
        'openjpeg-data': lambda root: os.path.isdir(os.path.join(root, 'input', 'conformance')),
    }
    found = []
    for dirpath, dirs, _ in os.walk(top, followlinks=True):
        for suite, mark in marks.items():
            if mark(dirpath):
                for name, tail in SUITE_FOLDERS:
                    if name == suite and os.path.isdir(os.path.join(dirpath, tail)):
                        found.append((suite, dirpath, os.path.join(dirpath, tail)))
        dirs[:] = [d for d in dirs if not d.startswith('.')]
    return found


BMP_SUITE_PAGES = {}


def bmp_suite_renderings(root):
    """'g/name.bmp' -> the renderings the BMP suite's page draws beside it
    (html/bmpsuite.html, one row per file): one for a good file, several
    for a questionable one whose readings the suite allows alike (a skipped
    pixel drawn transparent, black or in the background colour), none where
    it draws nothing."""
    if root not in BMP_SUITE_PAGES:
        page = os.path.join(root, 'html', 'bmpsuite.html')
        table = {}
        if os.path.isfile(page):
            with open(page, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for row in re.findall(r'<tr>.*?</tr>', text, re.S):
                pictures = re.findall(r'src="([^"]+)"', row)
                files = [p[3:] for p in pictures if p.startswith('../')]
                drawn = [os.path.join(root, 'html', p) for p in pictures if not p.startswith('../')]
                for name in files:
                    table[name] = [d for d in drawn if os.path.isfile(d)]
        BMP_SUITE_PAGES[root] = table
    return BMP_SUITE_PAGES[root]


def references_of(suite, root, path):
    """The suite's own renderings of path, any of which a reader may show."""
    if suite == 'image-rs':
        rel = os.path.relpath(path, os.path.join(root, 'tests', 'images'))
        ref = os.path.join(root, 'tests', 'reference', rel + '.png')
        if os.path.isfile(ref):
            return [ref]
        folder = os.path.dirname(ref)
        if os.path.isdir(folder):
            base = os.path.basename(path)
            for name in sorted(os.listdir(folder)):
                if name.startswith(base + '.') and name.endswith('.png'):
                    return [os.path.join(folder, name)]
    if suite == 'bmpsuite':
        return bmp_suite_renderings(root).get(os.path.relpath(path, root), [])
    if suite == 'libtiff' and path.endswith('.tiff'):
        base = path[:-5]
        for twin in ('.ppm', '.pgm', '.pbm'):
            if os.path.isfile(base + twin):
                return [base + twin]
    return []


def run(cmd, **kw):
    try:
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, **kw)
        return r.returncode, r.stderr.decode('utf-8', 'replace').strip()
    except subprocess.TimeoutExpired:
        return 124, 'timed out'


def load(path):
    """An 8-bit PAM, PGM or PPM as an RGBA picture of Pillow's."""
    with open(path, 'rb') as f:
        data = f.read()
    w, h, depth, maxval, pos = pam.header(data, path)
    if maxval != 255:
        raise ValueError(f'{path}: not 8 bits deep')
    mode = {1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA'}[depth]
    return Image.frombytes(mode, (w, h), data[pos:pos + w * h * depth]).convert('RGBA')


def compare(ours_path, peer_path, other='peer'):
    """identical, within one level, or the largest difference, the pixels that
    differ and the first of them; colour counts only where a pixel is not
    fully transparent on both sides."""
    return compare_pictures(load(ours_path), load(peer_path), other)


def compare_pictures(a, b, other='peer'):
    """compare() of two RGBA pictures."""
    if a.size != b.size:
        return f'differs: ours {a.size[0]}x{a.size[1]}, {other} {b.size[0]}x{b.size[1]}'
    diff = ImageChops.difference(a, b).split()
    largest_of = ImageChops.lighter(ImageChops.lighter(diff[0], diff[1]), ImageChops.lighter(diff[2], diff[3]))
    # Pixels transparent on both sides differ in nothing.
    clear = ImageChops.lighter(a.getchannel('A'), b.getchannel('A')).point(lambda v: 0 if v == 0 else 255)
    largest_of = ImageChops.multiply(largest_of, clear)
    largest = largest_of.getextrema()[1]
    if largest == 0:
        return 'identical'
    if largest == 1:
        return 'within one level'
    over = largest_of.point(lambda v: 255 if v > 1 else 0)
    differing = over.histogram()[255]
    box = over.getbbox()
    y = box[1]
    row = over.crop((0, y, a.size[0], y + 1)).tobytes()
    x = row.index(255)
    return (f'differs: up to {largest} levels in {differing} of {a.size[0] * a.size[1]} pixels, first at '
            f'({x},{y}): ours {a.getpixel((x, y))}, {other} {b.getpixel((x, y))}')


def narrowed(raw, out):
    """A PNM or PAM of any depth as an 8-bit one (netpbm's pamdepth, which
    rounds); False when there is none."""
    if not os.path.isfile(raw) or os.path.getsize(raw) == 0:
        return False
    with open(out, 'wb') as f:
        ok = subprocess.run(['pamdepth', '255', raw], stdout=f, stderr=subprocess.DEVNULL).returncode == 0
    try:
        return ok and load(out) is not None
    except (ValueError, KeyError, OSError):
        return False


PILLOW_TO_PAM = r'''
import sys
from PIL import Image, ImageOps
im = Image.open(sys.argv[1])
if sys.argv[3] == "1":
    im = ImageOps.exif_transpose(im)
im.seek(0)
if sys.argv[4]:
    # The icon entry whose image starts at this offset (Pillow orders its
    # entries by size).
    offsets = [e["offset"] if isinstance(e, dict) else e.offset for e in im.ico.entry]
    im = im.ico.frame(offsets.index(int(sys.argv[4])))
im = im.convert("RGBA")
with open(sys.argv[2], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size)
    f.write(im.tobytes())
'''


def own_tool(fmt, path, out, work, entry):
    """The format's own reader into a PNM or PAM (alpha merged where it gives one)."""
    raw, alpha = out + '.raw', out + '.alpha'
    cmds = {
        'tiff': ['tifftopnm', f'-alphaout={alpha}', path], 'png': ['pngtopam', '-alphapam', path],
        'gif': ['giftopnm', f'-alphaout={alpha}', path], 'bmp': ['bmptopnm', path],
        'jpeg': ['djpeg', '-pnm', path], 'ico': ['winicontopam', f'-image={entry.index if entry else 0}', path], 'tga': ['tgatoppm', f'-alphaout={alpha}', path],
        'pcx': ['pcxtoppm', path], 'wbmp': ['wbmptopbm', path], 'ras': ['rasttopnm', path],
        'pnm': ['pamtopam', path],
    }
    if fmt == 'jpeg2000':
        target = os.path.join(work, 'opj.pnm')
        code, _ = run(['opj_decompress', '-i', path, '-o', target])
        return code == 0 and os.path.isfile(target) and narrowed(target, out)
    if fmt not in cmds:
        return False
    with open(raw, 'wb') as f:
        try:
            code = subprocess.run(cmds[fmt], stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL,
                                  timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            code = 124
    if code != 0 or not os.path.getsize(raw):
        return False
    if os.path.isfile(alpha) and os.path.getsize(alpha):
        # Colour and alpha planes stacked into one PAM (grey and alpha, or
        # RGB and alpha, by its depth).
        merged = out + '.merged'
        with open(merged, 'wb') as f:
            if subprocess.run(['pamstack', raw, alpha], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                return narrowed(merged, out)
    return narrowed(raw, out)


IconEntry = collections.namedtuple('IconEntry', 'index offset count')


def icon_entry(path, reader):
    """The entry of an icon file the reader shows, by the directory: the
    image classes the first; the pane the one nearest 32 x 32, of those the
    one of most bits (a PNG image counts 32, a bitmap the bit count of its
    own header). None where the directory cannot be read."""
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 6:
        return None
    reserved, kind, count = struct.unpack('<HHH', data[:6])
    if reserved != 0 or kind not in (1, 2) or count == 0 or len(data) < 6 + 16 * count:
        return None
    entries = []
    for i in range(count):
        e = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack('<II', e[8:16])
        image = data[offset:offset + 16]
        bits = 32 if image[:8] == b'\x89PNG\r\n\x1a\n' else \
            struct.unpack('<H', image[14:16])[0] if len(image) >= 16 else struct.unpack('<H', e[6:8])[0]
        entries.append((i, e[0] or 256, e[1] or 256, bits, offset))
    if reader == 'pane':
        chosen = min(entries, key=lambda x: (abs(x[1] - 32) + abs(x[2] - 32), -x[3], x[0]))
    else:
        chosen = entries[0]
    return IconEntry(chosen[0], chosen[4], count)


def peer_readings(fmt, path, work, canvas, oriented, entry=None):
    """name -> 8-bit RGBA PAM of the first frame (of an icon, of the entry
    given), for every peer that shows it."""
    got = {}
    frame = f'{path}[{entry.index if entry else 0}]'
    im = [MAGICK, frame] + (['-coalesce'] if canvas else []) + (['-auto-orient'] if oriented else []) + \
        ['-colorspace', 'sRGB', '-depth', '16']
    raw = os.path.join(work, 'im.pam')
    if run(im + [f'pam:{raw}'])[0] == 0 and os.path.isfile(raw) and narrowed(raw, os.path.join(work, 'im8.pam')):
        got['ImageMagick'] = os.path.join(work, 'im8.pam')
    raw = os.path.join(work, 'gm.pam')
    gm = ['gm', 'convert', frame] + (['-coalesce'] if canvas else []) + (['-auto-orient'] if oriented else []) + \
        ['-depth', '16']
    if run(gm + [f'pam:{raw}'])[0] == 0 and os.path.isfile(raw) and narrowed(raw, os.path.join(work, 'gm8.pam')):
        got['GraphicsMagick'] = os.path.join(work, 'gm8.pam')
    out = os.path.join(work, 'pil.pam')
    if run(['/usr/bin/python3', '-c', PILLOW_TO_PAM, path, out, '1' if oriented else '0',
            str(entry.offset) if entry else ''])[0] == 0 and os.path.isfile(out):
        got['Pillow'] = out
    out = os.path.join(work, 'own.pam')
    if not oriented and own_tool(fmt, path, out, work, entry):
        got[{'jpeg2000': 'opj_decompress', 'jpeg': 'djpeg'}.get(fmt, 'netpbm')] = out
    return got


def agrees(a, b):
    return compare(a, b) in ('identical', 'within one level')


# Ways a reader is known to misread a file, each with what in the file calls
# for it, what it does to the picture, and a look at one picture that says
# whether it kept the rule (True), broke it (False) or cannot tell (None):
#   the TGA header's right-to-left origin (bit 4 of the descriptor byte)
#   mirrors the picture: the first row stored that reads differently both
#   ways runs right to left;
#   a grey or colour PNG's tRNS key has its bits above the sample depth
#   masked off, as the PNG standard has decoders do: pixels of the masked
#   key are transparent;
#   a TIFF grey page of signed samples (SampleFormat 2) keeps their order:
#   a negative sample is darker than one of 0 or above;
#   a TIFF of associated alpha (ExtraSamples 1) has its colours divided by
#   their alpha;
#   a bit-field BMP's channel of fewer than 8 bits is scaled: all its bits
#   set is 255;
#   a file that carries transparency (an alpha sample or mask, a colour key;
#   of JPEG 2000, an opacity channel its channel definitions name) shows
#   some (judged of a picture of the whole, not of a GIF frame alone);
#   the screen a GIF's first frame leaves uncovered (the frame without a
#   transparent index) shows the background colour the logical screen names,
#   as the format defines it.
# A peer that broke the rule where ours kept it, and whose picture with the
# rule kept is ours, differs in that alone: it is set aside with the words
# and stands with ours against the other peers. A suite's reference is held
# to the same rules. Ours breaking a rule is wrong whoever agrees.
class Misreading:
    def __init__(self, words, undo, kept):
        self.words, self.undo, self.kept = words, undo, kept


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


def signed_pair(path):
    """(where a negative sample is, where a sample of 0 or above is) on a
    signed single-sample TIFF page, as Pillow reads the samples (signed);
    None for any other file or one with no negative sample."""
    try:
        with Image.open(path) as im:
            if im.tag_v2.get(339) not in (2, (2,)) or im.tag_v2.get(277, 1) != 1:
                return None
            width, negative, other = im.size[0], None, None
            for i, v in enumerate(im.getdata()):
                if v < 0 and negative is None:
                    negative = (i % width, i // width)
                elif v >= 0 and other is None:
                    other = (i % width, i // width)
                if negative and other:
                    return negative, other
    except Exception:  # noqa: BLE001 - a file Pillow cannot read tells nothing here
        return None
    return None


def order_kept(picture, pair):
    """Whether the negative sample is darker than the other, None where
    they show alike."""
    low, high = (picture.getpixel(at)[0] for at in pair)
    return None if low == high else low < high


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


def jp2_declares_opacity(path):
    """Whether a JPEG 2000 file's channel definition box names a channel
    opacity (type 1, or 2 premultiplied). A code stream, or a JP2 file
    without the box, declares none: a component beyond the colour space's
    is opacity only by a reader's guess."""
    data = file_head(path, 1 << 16)
    pos, end = 0, len(data)
    while pos + 8 <= end:
        n, kind = int.from_bytes(data[pos:pos + 4], 'big'), data[pos + 4:pos + 8]
        head = 16 if n == 1 else 8
        if n == 1:
            n = int.from_bytes(data[pos + 8:pos + 16], 'big')
        if kind == b'jp2h':
            end, pos = min(len(data), pos + n), pos + head
            continue
        if kind == b'cdef':
            body = data[pos + head:pos + n]
            count = int.from_bytes(body[:2], 'big')
            return any(int.from_bytes(body[2 + 6 * i + 2:2 + 6 * i + 4], 'big') in (1, 2)
                       for i in range(count) if len(body) >= 8 + 6 * i)
        if n < head or kind == b'jp2c':
            return False
        pos += n
    return False


def carries_transparency(path, fmt):
    """Whether the file declares transparency (an alpha sample or a colour
    key) that leaves some pixel not opaque, as Pillow parses it; of JPEG
    2000, only an opacity channel the file's channel definitions name."""
    if fmt == 'jpeg2000' and not jp2_declares_opacity(path):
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


def gif_uncovered_screen(path):
    """((width, height), the first frame's (left, top, right, bottom), the
    RGB of the background colour) of a GIF whose first frame leaves part of
    its screen uncovered and has no transparent index; None for any other
    file. The format has the uncovered screen show the background colour
    (the logical screen's index into the global colour table)."""
    data = file_head(path, 1 << 20)
    if len(data) < 13 or data[:3] != b'GIF' or not data[10] & 0x80:
        return None
    width, height = struct.unpack('<HH', data[6:10])
    table = data[13:13 + 3 * (2 << (data[10] & 7))]
    index = data[11]
    if 3 * index + 3 > len(table):
        return None
    pos, transparent = 13 + len(table), False
    while pos < len(data):
        if data[pos] == 0x21 and pos + 2 < len(data):
            if data[pos + 1] == 0xF9 and pos + 4 < len(data):
                transparent = bool(data[pos + 3] & 1)
            pos += 2
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif data[pos] == 0x2C and pos + 9 <= len(data):
            left, top, w, h = struct.unpack('<HHHH', data[pos + 1:pos + 9])
            frame = (left, top, min(left + w, width), min(top + h, height))
            if transparent or frame == (0, 0, width, height):
                return None
            return (width, height), frame, tuple(table[3 * index:3 * index + 3])
        else:
            return None
    return None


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
    where it is all transparent, None otherwise (or another size)."""
    if picture.size != screen:
        return None
    shown = {picture.getpixel(point) for point in outside(screen, frame)}
    if shown == {rgb + (255,)}:
        return True
    return False if all(a == 0 for _, _, _, a in shown) else None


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
        found.append(Misreading('leaves the screen the first frame does not cover transparent, where the format '
                                'shows the background colour there',
                                lambda p, ours, frame=frame, rgb=rgb: background_filled(p, frame, rgb),
                                lambda p, screen=screen, frame=frame, rgb=rgb: background_kept(p, screen, frame, rgb)))
    key = png_masked_key(path) if fmt == 'png' else None
    if key:
        found.append(Misreading('takes the tRNS key unmasked and makes nothing transparent',
                                lambda p, ours, key=key: keyed(p, key), lambda p, key=key: key_kept(p, key)))
    pair = signed_pair(path) if fmt == 'tiff' else None
    if pair:
        found.append(Misreading('reads the signed samples as unsigned, a negative one brighter than the others',
                                lambda p, ours: sign_turned(p), lambda p, pair=pair: order_kept(p, pair)))
    fields = bmp_narrow_fields(path) if fmt == 'bmp' else None
    if fields:
        found.append(Misreading('shifts the bits of a bit field narrower than 8 up where they are scaled',
                                lambda p, ours, fields=fields: fields_scaled(p, fields),
                                lambda p, fields=fields: fields_kept(p, fields)))
    telling = associated_pixel(path) if fmt == 'tiff' else None
    if telling:
        found.append(Misreading('keeps the colours multiplied by their alpha (associated alpha) undivided',
                                lambda p, ours: unassociated(p), lambda p, telling=telling: divided_kept(p, telling)))
    if carries_transparency(path, fmt) or (fmt == 'bmp' and bmp_alpha_not_opaque(path)):
        # Judged of a picture of the whole (a GIF's screen), not of a frame
        # of its own size, whose pixels may all be opaque.
        found.append(Misreading('shows none of the transparency the file carries',
                                lambda p, ours: with_alpha_of(p, ours),
                                lambda p, whole=picture_size(path): None if whole and p.size != whole
                                else p.getchannel('A').getextrema() != (255, 255)))
    return found


def broken_rule(ours, misreadings):
    """The words of the first rule ours breaks, or None."""
    mine = load(ours)
    return next((m.words for m in misreadings if m.kept(mine) is False), None)


def set_aside(ours, peers, misreadings):
    """peer -> (the words of the rule it breaks where ours keeps it, how its
    picture with the rule kept compares with ours), when that is ours."""
    if not misreadings:
        return {}
    mine, aside = load(ours), {}
    for p, r in peers.items():
        if agrees(ours, r):
            continue
        theirs = load(r)
        for m in misreadings:
            if m.kept(mine) is True and m.kept(theirs) is False:
                mended = compare_pictures(mine, m.undo(theirs, mine))
                if mended in ('identical', 'within one level'):
                    aside[p] = (m.words, mended)
                    break
    return aside


def grouped(ours, peers):
    """(the group of peers ours agrees with if it weighs as much as any, the
    groups): peers grouped by agreement with each other; a group weighs as
    the independent peers in it."""
    groups = []
    for p, r in peers.items():
        for g in groups:
            if agrees(r, peers[g[0]]):
                g.append(p)
                break
        else:
            groups.append([p])
    mine = [g for g in groups if agrees(ours, peers[g[0]])]
    largest = max(votes(g) for g in groups)
    return (mine[0] if mine and votes(mine[0]) >= largest else None), groups


# ImageMagick and GraphicsMagick share their past: one voice between them.
FAMILY = {'ImageMagick': 'Magick', 'GraphicsMagick': 'Magick'}


def votes(peers):
    return len({FAMILY.get(p, p) for p in peers})


def against_references(ours, peers, references, bad, mark, misreadings):
    """The verdict where the suite draws the file: ours is right when it is
    one of the suite's renderings. Where it is none of them, the peers that
    show a rendering of the suite name the evidence; where every peer, two
    independent ones at least, shows ours and none a rendering of the suite,
    the row says so under a kind of its own, with the difference."""
    names = list(references)
    against = {name: compare(ours, references[name], 'reference') for name in names}
    close = [n for n in names if against[n] in ('identical', 'within one level')]
    drawn = [p for p, r in peers.items() if any(agrees(r, references[n]) for n in names)]
    bad_note = '; the suite calls it bad and draws it so' if bad else ''
    if close:
        name = min(close, key=lambda n: against[n] != 'identical')
        which = f' {os.path.basename(name)}, one of {len(names)} pictures drawn for it' if len(names) > 1 else ''
        others = [p for p in peers if p not in drawn]
        return against[name], (f'{against[name]} to the reference{which}' + bad_note
                               + (f'; {"/".join(others)} differ' if others else '') + mark)
    first = against[names[0]]
    mine = load(ours)
    for m in misreadings:
        for name in names:
            drawing = load(references[name])
            if m.kept(mine) is True and m.kept(drawing) is False and \
                    compare_pictures(mine, m.undo(drawing, mine)) in ('identical', 'within one level'):
                return 'identical', (f'identical to the reference with the rule it breaks kept: it {m.words}'
                                     + bad_note + mark)
    if not drawn and peers and votes(peers) >= 2 and all(agrees(ours, r) for r in peers.values()):
        return 'as every peer, not the reference', (f'as every peer ({"/".join(peers)}), which like ours '
                                                    f'{first} against the reference' + mark)
    return 'ours wrong', (f'ours wrong: {first} against the reference'
                          + (f', which {"/".join(drawn)} show' if drawn else ', which no peer shows') + mark)


def verdict(ours, damaged, words, peers, references, bad, misreadings=()):
    """(kind, row) for one reading of ours against the peers and the suite's
    renderings (name -> picture; any of them is a right reading).
    bad: the suite calls the file damaged; a picture of it must say so,
    unless it is a picture the suite itself draws for the file."""
    mark = ' (damaged)' if damaged else ''
    if ours is None:
        if not peers:
            drawn = '; only the suite draws it' if references else ''
            return 'all refuse', (f'all refuse (ours: {words})' if words else 'all refuse') + drawn
        if bad:
            return 'refused, suite calls it bad', f'ours refuses a file the suite calls bad: {words}; {"/".join(peers)} show it'
        return 'ours refuses', f'ours refuses: {words or "no reason given"}; {"/".join(peers)} show it'
    if bad and not damaged and not references and (bad == 'always' or votes(peers) < 3):
        refusing = 'no peer shows it' if not peers else f'only {"/".join(peers)} show it'
        return 'bad file shown as sound', f'ours wrong: the suite calls it bad, {refusing}, and ours shows it as sound'
    if not peers and not references:
        if damaged:
            return 'peers refuse', f'peers refuse; ours says damaged{mark}'
        return 'peers refuse, ours sound', 'peers refuse; ours shows it as sound'
    broken = broken_rule(ours, misreadings)
    if broken:
        return 'ours wrong', f'ours wrong: ours {broken}' + mark
    if references:
        return against_references(ours, peers, references, bad, mark, misreadings)
    chosen, groups = grouped(ours, peers)
    aside = {}
    if not chosen:
        # A peer that misread the file in a known way, and is ours once
        # its reading is mended, agrees with ours in all else; it stands
        # with the peers that agree with ours against the other groups.
        aside = set_aside(ours, peers, misreadings)
        rest = {p: r for p, r in peers.items() if p not in aside}
        with_ours = [p for p in rest if agrees(ours, rest[p])]
        _, against = grouped(ours, {p: r for p, r in rest.items() if p not in with_ours}) if len(with_ours) < len(rest) \
            else (None, [])
        if aside and votes(list(aside) + with_ours) >= max((votes(g) for g in against), default=0):
            chosen = with_ours
    if chosen is not None:
        worst = max([compare(ours, peers[p]) for p in chosen] + [aside[p][1] for p in aside],
                    key=lambda v: v != 'identical')
        others = [p for p in peers if p not in chosen and p not in aside]
        why = ''.join(f'; set aside, as it {words}: {"/".join(p for p in aside if aside[p][0] == words)}'
                      for words in dict.fromkeys(w for w, _ in aside.values()))
        if not others and not why:
            return worst, worst + mark
        return worst, ((f'{worst} as {"/".join(chosen)}' if chosen else f'{worst} as {"/".join(aside)} with the rule kept')
                       + (f'; {"/".join(others)} differ' if others else '') + why + mark)
    mine = [g for g in groups if agrees(ours, peers[g[0]])]
    best = max(groups, key=votes)
    if damaged or bad:
        return 'differs, says damaged', (f'ours says damaged and shows another picture: '
                                         f'{compare(ours, peers[best[0]])} against {"/".join(best)}')
    return 'ours wrong', (f'ours wrong: {compare(ours, peers[best[0]])} against {"/".join(best)}'
                          + (f' (only {"/".join(mine[0])} agree)' if mine else ''))


def suite_calls_bad(suite, rel):
    """The suites' own word for their damaged files: 'always' where every
    reader must refuse or say so (the PNG suite's x*, whose checksums or
    signatures are broken), 'unless shown' where the peers may show it (the
    BMP suite's b/, some of whose faults are fields readers ignore), so that
    a peer refusing it decides."""
    name = os.path.basename(rel)
    if suite == 'pngsuite' and name.startswith('x'):
        return 'always'
    if suite == 'bmpsuite' and rel.startswith('b/'):
        return 'unless shown'
    return None


def our_reading(reader, path, fid, out):
    cmds = {'vx_decode': [VX_DECODE, '--pam', out, path, str(fid), '0'],
            'gif class': [GIF_LOAD, '--pam', out, path, str(fid), '0'],
            'pane': [VX_PANE, out, path]}
    code, said = run(cmds[reader], env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    if code in (0, 3) and os.path.isfile(out):
        return out, code == 3, said
    return None, False, said.splitlines()[-1] if said else f'exit {code}'


def content_of(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).digest()


def one(job):
    suite, root, path, work, borrowed = job
    ext = os.path.splitext(path)[1].lower()
    fmt, fid = FORMATS[ext]
    os.makedirs(work, exist_ok=True)
    rel = os.path.relpath(path, root)
    # A copy of a BMP suite file in another suite has the BMP suite's word
    # and renderings too: the same bytes.
    drawings, bad = references_of(suite, root, path), suite_calls_bad(suite, rel)
    if borrowed:
        drawings = list(dict.fromkeys(drawings + borrowed[0]))
        bad = bad or borrowed[1]
    references = {}
    for k, drawn in enumerate(drawings):
        raw, pam_path = os.path.join(work, f'ref16-{k}.pam'), os.path.join(work, f'ref-{k}.pam')
        if run([MAGICK, drawn, '-depth', '16', f'pam:{raw}'])[0] == 0 and narrowed(raw, pam_path):
            references[drawn] = pam_path
    misreadings = misreadings_of(fmt, path)
    readers = ['vx_decode'] + (['gif class'] if ext == '.gif' else []) + (['pane'] if ext in PANE_EXTENSIONS else [])
    rows = []
    cache = {}
    for reader in readers:
        # The image classes show a GIF's first frame on its screen; the
        # graphic class gives the frame itself; the pane stands photos up.
        canvas = reader == 'vx_decode' and fmt == 'gif'
        oriented = reader == 'pane' and fmt == 'jpeg'
        # Which entry of an icon a viewer shows is its own choice: the peers
        # read the one ours shows, and a reference of another entry's size
        # shows another entry.
        entry = icon_entry(path, reader) if fmt == 'ico' else None
        key = (canvas, oriented, entry)
        if key not in cache:
            sub = os.path.join(work, f'peers-{int(canvas)}{int(oriented)}{entry.index if entry else ""}')
            os.makedirs(sub, exist_ok=True)
            cache[key] = peer_readings(fmt, path, sub, canvas, oriented, entry)
        shown = references if reader != 'gif class' else {}
        if entry and cache[key]:
            sizes = {load(p).size for p in cache[key].values()}
            shown = {d: p for d, p in shown.items() if load(p).size in sizes}
        ours, damaged, words = our_reading(reader, path, fid, os.path.join(work, reader.replace(' ', '_') + '.pam'))
        kind, row = verdict(ours, damaged, words, cache[key], shown, bad, misreadings)
        if entry and entry.count > 1:
            row += f' (entry {entry.index} of {entry.count})'
            if len(shown) < len(references):
                row += "; the suite's reference shows another entry"
        if borrowed and (borrowed[0] or borrowed[1]):
            row += " (judged by the BMP suite's word on and pictures of these bytes)"
        rows.append((reader, kind, row))
    if not KEEP:
        shutil.rmtree(work, ignore_errors=True)
    return suite, fmt, rel, rows


def main():
    top = os.path.abspath(KEEP) if KEEP else tempfile.mkdtemp(prefix='peer-suites-pictures-')
    jobs, skipped, n = [], collections.Counter(), 0
    found = suite_of(os.path.abspath(SUITES))
    bmp_suite_files = {}
    for suite, root, folder in found:
        if suite == 'bmpsuite':
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.lower().endswith('.bmp') and os.path.isfile(path):
                    rel = os.path.relpath(path, root)
                    bmp_suite_files[content_of(path)] = (references_of(suite, root, path), suite_calls_bad(suite, rel))
    for suite, root, folder in found:
        for dirpath, dirs, files in os.walk(folder, followlinks=True):
            dirs[:] = [d for d in dirs if d not in ('reference', 'CVS') and not d.startswith('.')]
            for name in sorted(files):
                ext = os.path.splitext(name)[1].lower()
                if ext not in FORMATS:
                    skipped[suite] += 1
                    continue
                wanted = f'{suite}/{os.path.relpath(os.path.join(dirpath, name), root)}'
                if PATTERNS and not any(fnmatch.fnmatchcase(wanted, p) for p in PATTERNS):
                    continue
                n += 1
                path = os.path.join(dirpath, name)
                borrowed = bmp_suite_files.get(content_of(path)) if suite != 'bmpsuite' and ext == '.bmp' else None
                jobs.append((suite, root, path, os.path.join(top, f'{n:05d}'), borrowed))
    counts = collections.Counter()
    with concurrent.futures.ProcessPoolExecutor(JOBS) as pool:
        for suite, fmt, rel, rows in pool.map(one, jobs):
            for reader, kind, row in rows:
                print(f'{suite:13} {fmt:8} {reader:9} {rel:56} {row}', flush=True)
                counts[(suite, fmt, reader, kind)] += 1
    print('\ncounts per suite, format and reader:')
    for key in sorted({k[:3] for k in counts}):
        parts = {k[3]: v for k, v in counts.items() if k[:3] == key}
        print(f'  {key[0]:13} {key[1]:8} {key[2]:9} ' + ', '.join(f'{kind} {v}' for kind, v in sorted(parts.items())))
    total = collections.Counter()
    for k, v in counts.items():
        total[k[3]] += v
    print('  all: ' + ', '.join(f'{kind} {v}' for kind, v in sorted(total.items())))
    print('  files of formats we do not show, not read: ' + ', '.join(f'{s} {v}' for s, v in sorted(skipped.items())))
    if not KEEP:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    main()
