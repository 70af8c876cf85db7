#!/usr/bin/python3
"""The picture half of scripts/peer-suites.sh: every picture of the public
suites in a format we show, read by our readers and by the peers.

    pictures.py BUILD SUITES_DIR JOBS [KEEP_DIR] [PATTERN...]

PATTERN: read only the files whose suite and path in it (as the rows give
them, "bmpsuite/q/rgb16-231.bmp") match one of these shell patterns; an
empty KEEP_DIR keeps nothing.

The suites (SUITE_FOLDERS): Pillow's Tests/images, the PNG suite, the BMP
suite's g/ q/ b/, image-rs's tests/images, image-tiff's tests, libtiff's
test/images, image-gif's samples, openjpeg-data's input/ folders,
libjpeg-turbo's testimages, libpng's contrib/testpngs and contrib/pngsuite,
wuffs's test/data, ImageMagick's PerlMagick/t, www/image and tests,
GraphicsMagick's images and tests, and JasPer's data/test and data/images.

Our readers: the image classes (vx_decode, with the format id the preview
gives the file's extension) for every file; the GIF graphic class
(gif_load) for .gif; the image pane's own reading (vx_pane) for .bmp, .ico
and .jpg. The peers: ImageMagick, GraphicsMagick, Pillow and the format's
own tool (netpbm's readers, djpeg, OpenJPEG's opj_decompress, whose one
picture or pictures of each component are read as the file places its
components: jpeg2000.py). Every reading becomes an 8-bit RGBA picture;
colour counts only where a pixel is not fully transparent on both sides.

Every frame of a GIF, page of a TIFF and entry of an icon is read by the
image classes (and every GIF frame by the graphic class), each against the
peers' picture of the same part, until no peer and not ours shows one
more: a part ours drops is refused, or shows the next part's picture, and
fails its row. The image classes show a frame on the GIF's screen (the
peers' -coalesce, Pillow's frames); the graphic class the frame as stored
(ImageMagick's and GraphicsMagick's frames as read, giftopnm's). The suite's
drawings and the rules of misreadings.py hold for the first part alone,
but for the rules of a GIF frame as stored, held to the graphic class's
frames past the first. The
pane shows one picture of a file: of an icon of several entries, whose
entry a viewer shows is its own choice, the peers read the entry it shows
(the one nearest 32 x 32 of most bits, found in the directory here), and a
reference of another size shows another entry; the row names the entry.

One row per file, reader of ours and part (printed as runs of parts alike,
"[frames 3-9 of 12]"):

  identical / within one level   as every peer that shows it, or as the
                       suite's reference rendering where the suite has one
                       (image-rs's tests/reference, the pictures the BMP
                       suite's page draws beside each file, one of several
                       where it allows several readings, libtiff's PNM
                       twins, the picture a PGX file's own samples make,
                       read here), the peers that differ named; of a PGX
                       file holding samples beyond their precision, ours
                       must say damaged, and those pixels are not judged
  as every peer, not the reference
                       ours is none of the suite's renderings, and every
                       peer (two independent ones at least) shows ours and
                       none a rendering of the suite
  as P; Q differs      the peers disagree and ours is the picture of the
                       larger group of them
  ours wrong: ...      ours differs from the reference, or from a group of
                       agreeing peers that weighs more than any that agrees
                       with ours (the evidence named; ImageMagick and
                       GraphicsMagick weigh as one peer, sharing their past;
                       of JPEG 2000, ImageMagick and Pillow, built on
                       OpenJPEG, weigh nothing against its own tool where
                       it shows the file: picture_verdicts.py);
                       or ours shows a file the suite calls bad (the BMP
                       suite's b/, the PNG suite's x*) as sound, other than
                       as the suite draws it
  peers split: ...     ours is the picture of one group of peers (some of
                       them once a rule of misreadings.py they break is
                       kept), another group weighs as much, and no drawing
                       of the suite or rule of misreadings.py tells them
                       apart
  ours says damaged and shows another picture: ...
                       for a picture of which we said only part could be
                       read ("differs, says damaged"); a picture read whole
                       from a file that does not check out (a checksum, a
                       trailing byte: "(damaged, read whole)") is held to
                       the peers as a sound one is. The graphic class and
                       the pane say only "damaged": the file is as damaged
                       as the image classes found it, reading the same part
  ours right: stored values, the file's ICC profile not applied
                       where it would be "ours wrong": the peers ours
                       differs from show ours with the file's embedded
                       profile applied (Pillow's ImageCms, profile to sRGB),
                       each within one level, or each within what the
                       profile makes of ours rounded to 8 bits before it
                       (the peer applies it to finer samples); we apply
                       no profile in any
                       format (of JPEG 2000, opj_decompress applies it)
  shown opaque, says why
                       the pane shows opaque a file whose alpha leaves every
                       pixel fully transparent and says so in its status
                       bar; every peer and drawing of the suite that differs
                       shows it fully transparent, and is ours once made
                       opaque
  ours refuses: ...    a peer shows a picture and we refuse, in our words
                       ("a file the suite calls bad" where it does)
  ours timed out       ours gave no answer in TIMEOUT seconds, nor when
                       asked again with SLOW_RETRY times as long (the later
                       parts of the file are not asked for); a peer's
                       reading gets the same second chance
  peers refuse         no peer shows it: ours "says damaged", or "shows it
                       as sound" (to be looked at)
  all refuse           (where only the suite draws it, the row says so)

A peer that misreads the file in a way known to be wrong, and is ours in
all else, is set aside with the words (misreadings.py).

"(damaged)" marks a picture we showed and said was damaged, and the class of
such a row carries " (said damaged)" where its name does not say it already
("identical (said damaged)"): the gate fails a row that drops the word from a
file it was said of, or says it of a file it was not. Counts per suite,
format and reader close the run, then the gate (gate.py) holds each row's
class against expected.tsv.

The verdicts and the gate are tried on made pictures, files and rows, by
hand (not in CI):
    cd scripts/peer-suites.d && /usr/bin/python3 -m unittest test_picture_verdicts test_gate
"""
import array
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

import jpeg2000
from PIL import Image
from misreadings import file_head, frame_misreadings_of, misreadings_of
from picture_verdicts import load, verdict
import gate
import pam  # noqa: E402 - found where picture_verdicts puts it

BUILD, SUITES, JOBS = sys.argv[1], sys.argv[2], int(sys.argv[3])
KEEP = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
PATTERNS = sys.argv[5:]
TIMEOUT = 120
# A peer reading every frame of a file (hundreds, of some GIFs) in one run.
PEER_TIMEOUT_EVERY = 5 * TIMEOUT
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
    ('libjpeg-turbo', 'testimages'), ('libpng', 'contrib/testpngs'), ('libpng', 'contrib/pngsuite'),
    ('wuffs', 'test/data'), ('imagemagick', 'PerlMagick/t'), ('imagemagick', 'www/image'),
    ('imagemagick', 'tests'), ('imagemagick', 'MagickWand/tests'), ('imagemagick', 'Magick++/tests'),
    ('graphicsmagick', 'images'), ('graphicsmagick', 'tests'), ('jasper', 'data/test'), ('jasper', 'data/images'),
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
        'libjpeg-turbo': lambda root: os.path.isfile(os.path.join(root, 'testimages', 'testorig.jpg')),
        'libpng': lambda root: os.path.isdir(os.path.join(root, 'contrib', 'testpngs')),
        'wuffs': lambda root: os.path.isdir(os.path.join(root, 'test', 'data', 'artificial-gif')),
        'imagemagick': lambda root: os.path.isdir(os.path.join(root, 'PerlMagick', 't')),
        'graphicsmagick': lambda root: os.path.isfile(os.path.join(root, 'tests', 'rwblob.tap'))
        and os.path.isdir(os.path.join(root, 'images')),
        'jasper': lambda root: os.path.isdir(os.path.join(root, 'data', 'test', 'good')),
    }
    found = []
    for dirpath, dirs, _ in os.walk(top, followlinks=True):
        for suite, mark in marks.items():
            if mark(dirpath):
                for name, tail in SUITE_FOLDERS:
                    if name == suite and os.path.isdir(os.path.join(dirpath, tail)):
                        found.append((suite, dirpath, os.path.join(dirpath, tail)))
        # Folders whose names git quoted ("...) hold copies of files the
        # snapshot could not name.
        dirs[:] = [d for d in dirs if not d.startswith(('.', '"'))]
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


# A reading that gives no answer in its time is asked once more with this
# many times as long: the run keeps every core busy, and a large picture
# (openjpeg-data's broken.jpc, 203 x 2097304, some 40 s of ours and 20 of
# opj_decompress on an idle machine) can take minutes on a loaded one. Only
# a reading that answers neither time is timed out.
SLOW_RETRY = 4


def run(cmd, timeout=TIMEOUT, **kw):
    for limit in (timeout, SLOW_RETRY * timeout):
        try:
            r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=limit, **kw)
            return r.returncode, r.stderr.decode('utf-8', 'replace').strip()
        except subprocess.TimeoutExpired:
            pass
    return None, f'timed out after {timeout} s and again after {SLOW_RETRY * timeout} s'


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
out, oriented, which = sys.argv[2], sys.argv[3] == "1", sys.argv[4]


def save(picture, k):
    picture = picture.convert("RGBA")
    with open(out % k, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % picture.size)
        f.write(picture.tobytes())


if which.startswith("entries:"):
    # The icon entries whose images start at these offsets, in this order
    # (Pillow orders its entries by size).
    offsets = [e["offset"] if isinstance(e, dict) else e.offset for e in im.ico.entry]
    for k, offset in enumerate(int(v) for v in which[8:].split(",")):
        save(im.ico.frame(offsets.index(offset)), k)
else:
    # Each frame or page in turn, the first alone where one is asked for;
    # one that cannot be read ends the run, those before it written.
    for k in range(getattr(im, "n_frames", 1) if which == "all" else 1):
        im.seek(k)
        save(ImageOps.exif_transpose(im) if oriented else im, k)
'''


def split_images(raw, stem):
    """The images of a Netpbm stream of one or more, each a file of its own
    (stem-0, stem-1 ...), in order."""
    if subprocess.run(['pamsplit', raw, stem + '-%d'], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return []
    found = []
    while os.path.isfile(f'{stem}-{len(found)}'):
        found.append(f'{stem}-{len(found)}')
    return found


def maxval_of(path):
    """The maxval of a Netpbm image (1 of a PBM)."""
    with open(path, 'rb') as f:
        head = f.read(1024)
    return 1 if head[:2] in (b'P1', b'P4') else pam.header(head, path)[3]


def own_tool(fmt, path, work, entry, every):
    """The format's own reader's pictures (alpha merged where it gives one),
    8-bit PAM files: of every frame, page or icon entry where every is set,
    else of the first (of an icon, of the entry given)."""
    raw, alpha = os.path.join(work, 'own.raw'), os.path.join(work, 'own.alpha')
    icon = ['-allimages'] if every else [f'-image={entry.index if entry else 0}']
    cmds = {
        'tiff': ['tifftopnm', f'-alphaout={alpha}', path], 'png': ['pngtopam', '-alphapam', path],
        'gif': ['giftopnm', f'-alphaout={alpha}'] + (['-image=all'] if every else []) + [path],
        'bmp': ['bmptopnm', path],
        'jpeg': ['djpeg', '-pnm', path], 'ico': ['winicontopam'] + icon + [path],
        'tga': ['tgatoppm', f'-alphaout={alpha}', path],
        'pcx': ['pcxtoppm', path], 'wbmp': ['wbmptopbm', path], 'ras': ['rasttopnm', path],
        'pnm': ['pamtopam', path],
    }
    if fmt == 'jpeg2000':
        out = os.path.join(work, 'own.pam')
        return [out] if openjpeg_reading(path, out, work) else []
    if fmt not in cmds:
        return []
    timeout, code = PEER_TIMEOUT_EVERY if every else TIMEOUT, None
    for limit in (timeout, SLOW_RETRY * timeout):
        with open(raw, 'wb') as f:
            try:
                code = subprocess.run(cmds[fmt], stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL,
                                      timeout=limit).returncode
                break
            except subprocess.TimeoutExpired:
                code = None
    if code != 0 or not os.path.getsize(raw):
        return []
    # A multi-page TIFF is written as a stream of images whatever is asked:
    # the first alone where one is asked for.
    images = split_images(raw, os.path.join(work, 'own-raw'))
    alphas = split_images(alpha, os.path.join(work, 'own-alpha')) \
        if os.path.isfile(alpha) and os.path.getsize(alpha) else []
    out = []
    for k, image in enumerate(images if every else images[:1]):
        target = os.path.join(work, f'own-{k}.pam')
        if k < len(alphas):
            # Colour and alpha planes stacked into one PAM (grey and alpha,
            # or RGB and alpha, by its depth), the alpha first brought to
            # the colour's maxval (giftopnm's is a PBM), which pamstack
            # wants alike.
            merged, alpha_at_depth = target + '.merged', target + '.alpha'
            with open(alpha_at_depth, 'wb') as f:
                deepened = subprocess.run(['pamdepth', str(maxval_of(image)), alphas[k]], stdout=f,
                                          stderr=subprocess.DEVNULL).returncode == 0
            with open(merged, 'wb') as f:
                stacked = deepened and subprocess.run(['pamstack', image, alpha_at_depth], stdout=f,
                                                      stderr=subprocess.DEVNULL).returncode == 0
            if stacked and narrowed(merged, target):
                out.append(target)
                continue
        if not narrowed(image, target):
            break
        out.append(target)
    return out


def save_pam(picture, path):
    """An RGBA picture as an 8-bit PAM; True."""
    with open(path, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % picture.size)
        f.write(picture.tobytes())
    return True


def openjpeg_reading(path, out, work):
    """opj_decompress's picture of a JPEG 2000 file, read by what the file
    says of its components (jpeg2000.py): its one picture, or its pictures
    of each component put together."""
    target = os.path.join(work, 'opj.pnm')
    if run(['opj_decompress', '-i', path, '-o', target])[0] != 0:
        return False
    lay = jpeg2000.layout(file_head(path, 1 << 20))
    if os.path.isfile(target):
        with open(target, 'rb') as f:
            data = f.read()
        w, h, depth, maxval, pos = pam.header(data, target)
        if depth > len(lay.components):
            return narrowed(target, out)
        if jpeg2000.any_signed(lay, depth):
            # Its colour writer clips a signed sample below 0 to 0, where
            # its grey writer moves it up by half the range: the samples
            # themselves come from its PGX output, one file a component.
            if run(['opj_decompress', '-i', path, '-o', os.path.join(work, 'opj.pgx')])[0] != 0:
                return False
            samples = jpeg2000.interleaved([os.path.join(work, f'opj_{k}.pgx') for k in range(depth)])
            return bool(samples) and save_pam(jpeg2000.tool_picture(samples, (w, h), depth, lay), out)
        if not jpeg2000.precisions_differ(lay, depth):
            return narrowed(target, out)
        samples = array.array('B' if maxval < 256 else 'H', data[pos:pos + w * h * depth * (1 if maxval < 256 else 2)])
        if maxval > 255 and sys.byteorder == 'little':
            samples.byteswap()
        return save_pam(jpeg2000.tool_picture(samples, (w, h), depth, lay), out)
    planes = []
    for k in range(len(lay.components)):
        part = os.path.join(work, f'opj_{k}.pgm')
        if not narrowed(part, part + '.8'):
            return False
        planes.append(load(part + '.8').getchannel('R'))
    picture = planes and jpeg2000.placed(planes, lay)
    return bool(picture) and save_pam(picture, out)


def palette_beyond(path, work):
    """Of a JP2 file whose palette holds values beyond what their columns'
    bit depths can hold: an 'L' picture, 255 at each pixel whose index
    names such an entry (or none), the indices read from the file's code
    stream alone by opj_decompress; else None. Such a pixel's colour is no
    level of the picture, as a PGX sample beyond its depth is not."""
    data = file_head(path, os.path.getsize(path))
    entries = jpeg2000.palette_entries_beyond(data)
    if not entries:
        return None
    bare, indices = os.path.join(work, 'indices.j2k'), os.path.join(work, 'indices.pgm')
    with open(bare, 'wb') as f:
        f.write(jpeg2000.code_stream(data))
    if run(['opj_decompress', '-i', bare, '-o', indices])[0] != 0 or not os.path.isfile(indices):
        return None
    with open(indices, 'rb') as f:
        pgm = f.read()
    w, h, depth, maxval, pos = pam.header(pgm, indices)
    size = 1 if maxval < 256 else 2
    values = [int.from_bytes(pgm[pos + i:pos + i + size], 'big') for i in range(0, w * h * size, size)]
    count = int.from_bytes(next(body for kind, body in jpeg2000.boxes(data) if kind == b'pclr')[:2], 'big')
    return Image.frombytes('L', (w, h), bytes(255 if v in entries or v >= count else 0 for v in values))


IconEntry = collections.namedtuple('IconEntry', 'index offset count')


def icon_entries(path):
    """(index, width, height, bits, offset) of each entry of an icon's
    directory, in its order (a PNG image counts 32 bits, a bitmap the bit
    count of its own header); [] where the directory cannot be read."""
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 6:
        return []
    reserved, kind, count = struct.unpack('<HHH', data[:6])
    if reserved != 0 or kind not in (1, 2) or count == 0 or len(data) < 6 + 16 * count:
        return []
    entries = []
    for i in range(count):
        e = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack('<II', e[8:16])
        image = data[offset:offset + 16]
        bits = 32 if image[:8] == b'\x89PNG\r\n\x1a\n' else \
            struct.unpack('<H', image[14:16])[0] if len(image) >= 16 else struct.unpack('<H', e[6:8])[0]
        entries.append((i, e[0] or 256, e[1] or 256, bits, offset))
    return entries


def icon_entry(path, reader):
    """The entry of an icon file the pane shows, by the directory: the one
    nearest 32 x 32, of those the one of most bits. None where the
    directory cannot be read."""
    entries = icon_entries(path)
    if not entries:
        return None
    chosen = min(entries, key=lambda x: (abs(x[1] - 32) + abs(x[2] - 32), -x[3], x[0])) if reader == 'pane' \
        else entries[0]
    return IconEntry(chosen[0], chosen[4], len(entries))


def tiff_page_count(path):
    """The pages of a TIFF file as Pillow counts its directories; 0 where
    it cannot."""
    try:
        with Image.open(path) as im:
            return getattr(im, 'n_frames', 1)
    except Exception:  # noqa: BLE001 - a file Pillow cannot read tells nothing here
        return 0


def magick_readings(command, path, work, stem, options, every, index, pages=0):
    """ImageMagick's or GraphicsMagick's pictures of the file, 8-bit PAM
    files: of every frame, page or entry, or of the one at index. pages:
    where the file's parts stand alone (TIFF pages) and it has this many,
    a reader that refuses to read them all at once (for one page it
    refuses) is asked for each page alone: a page it refuses is None."""
    source = path if every else f'{path}[{index}]'
    if run(command + [source] + options + ['-depth', '16', '+adjoin', f'pam:{work}/{stem}16-%d.pam'],
           PEER_TIMEOUT_EVERY if every else TIMEOUT)[0] != 0:
        if not every or pages < 2:
            return []
        out = []
        for k in range(pages):
            got = magick_readings(command, path, work, f'{stem}p{k}', options, False, k)
            if got:
                os.replace(got[0], f'{work}/{stem}-{k}.pam')
            out.append(f'{work}/{stem}-{k}.pam' if got else None)
        while out and out[-1] is None:
            out.pop()
        return out
    out = []
    while os.path.isfile(f'{work}/{stem}16-{len(out)}.pam'):
        k = len(out)
        raw, target = f'{work}/{stem}16-{k}.pam', f'{work}/{stem}-{k}.pam'
        if not narrowed(raw, target):
            break
        os.unlink(raw)
        out.append(target)
    return out


def peer_readings(fmt, path, work, canvas, oriented, entry=None, every=False):
    """name -> [8-bit RGBA PAM of each part] for every peer that shows the
    file: its first frame (of an icon, the entry given), or where every is
    set, each of its frames, pages or icon entries in the file's order."""
    index = entry.index if entry else 0
    options = (['-coalesce'] if canvas else []) + (['-auto-orient'] if oriented else [])
    pages = tiff_page_count(path) if fmt == 'tiff' and every else 0
    got = {
        'ImageMagick': magick_readings([MAGICK], path, work, 'im', options + ['-colorspace', 'sRGB'], every, index,
                                       pages),
        'GraphicsMagick': magick_readings(['gm', 'convert'], path, work, 'gm', options, every, index, pages),
    }
    if fmt == 'ico' and every:
        which = 'entries:' + ','.join(str(e[4]) for e in icon_entries(path))
    elif entry:
        which = f'entries:{entry.offset}'
    else:
        which = 'all' if every else 'first'
    pattern = os.path.join(work, 'pil-%d.pam')
    run(['/usr/bin/python3', '-c', PILLOW_TO_PAM, path, pattern, '1' if oriented else '0', which],
        PEER_TIMEOUT_EVERY if every else TIMEOUT)
    got['Pillow'] = []
    while os.path.isfile(pattern % len(got['Pillow'])):
        got['Pillow'].append(pattern % len(got['Pillow']))
    if not oriented:
        got[{'jpeg2000': 'opj_decompress', 'jpeg': 'djpeg'}.get(fmt, 'netpbm')] = own_tool(fmt, path, work, entry, every)
    return {p: parts for p, parts in got.items() if parts}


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


# What vx_decode says of a picture it read whole from a file that does not
# check out (a checksum, a trailing byte), as against one it read only part of.
READ_WHOLE = 'the whole picture was read'


def our_reading(reader, path, fid, out, part=0):
    """(the picture's PAM or None, its damage, what ours said): the damage
    None for a sound picture, 'whole' for one read whole from a file that
    does not check out, 'part' for one of which only part was read (the GIF
    class and the pane say only "damaged", which is 'part' here); what ours
    said is the reason of a refusal, the remark of a sound picture shown
    otherwise than the file says (the pane), or the timeout."""
    cmds = {'vx_decode': [VX_DECODE, '--pam', out, path, str(fid), str(part)],
            'gif class': [GIF_LOAD, '--pam', out, path, str(fid), str(part)],
            'pane': [VX_PANE, out, path]}
    code, said = run(cmds[reader], env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    if code is None:
        return None, None, said
    # The pane exits 4 with the status bar's remark where it shows a sound
    # file otherwise than the file says.
    if code in (0, 3, 4) and os.path.isfile(out):
        damage = None if code != 3 else 'whole' if READ_WHOLE in said else 'part'
        return out, damage, said.splitlines()[-1] if code == 4 and said else ''
    return None, None, said.splitlines()[-1] if said else f'exit {code}'


def content_of(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).digest()


# The formats whose files hold several pictures each of which a reader of
# ours reads by its index: GIF frames, TIFF pages, icon entries.
PART_NAMES = {'gif': 'frame', 'tiff': 'page', 'ico': 'entry'}
PLURALS = {'gif': ('frame', 'frames'), 'tiff': ('page', 'pages'), 'ico': ('entry', 'entries')}
# How many parts past the peers' last ours is asked for: a reader that shows
# more than every peer is seen, without reading on for ever.
PARTS_PAST_PEERS = 64


def said_damage(damage, reader, found, part):
    """The damage of a reading of ours: the GIF class and the pane say only
    "damaged", and the file is then as damaged as the image classes found
    it reading the same part (found: part -> damage): read whole where they
    read it sound or whole, only part where they read part or nothing."""
    if damage != 'part' or reader == 'vx_decode':
        return damage
    return 'part' if found.get(part, 'part') == 'part' else 'whole'


def judged_parts(reader, fmt, path, fid, work, peers, references, bad, misreadings, icc, found, later=None):
    """[(part, kind, row)] for each frame, page or entry of a file that ours
    or a peer shows (peers: name -> [PAM of each part]): part 0 is judged
    with the suite's drawings and the rules the file calls for, the others
    against the peers alone, and the rules the file calls for of that
    part (later: part -> rules). found: part -> the damage the image
    classes found reading it, filled in by their own reading."""
    count = max((len(v) for v in peers.values()), default=0)
    rows, part, timed_out = [], 0, None
    while True:
        if part >= count and (timed_out or part >= count + PARTS_PAST_PEERS):
            break
        shown = {p: load(v[part]) for p, v in peers.items() if part < len(v) and v[part]}
        if timed_out:
            rows.append((part, 'ours timed out', f'ours timed out: not asked again after part {timed_out[0]} '
                         f'({timed_out[1]})'))
            part += 1
            continue
        out = os.path.join(work, f'{reader.replace(" ", "_")}-{part}.pam')
        ours, damage, words = our_reading(reader, path, fid, out, part)
        if ours is None and damage is None and words.startswith('timed out'):
            timed_out = (part, words)
            rows.append((part, 'ours timed out', f'ours {words}'
                         + (f'; {"/".join(shown)} show it' if shown else '; no peer shows it')))
            part += 1
            continue
        if part >= count and ours is None and part > 0:
            break
        damage = said_damage(damage, reader, found, part)
        if reader == 'vx_decode' and ours:
            found[part] = damage
        drawings = {d: p for d, p in references.items() if part == 0 and (
            fmt != 'ico' or not shown or p.size in {q.size for q in shown.values()})}
        kind, row = verdict(ours and load(ours), damage, words, shown, drawings, bad,
                            misreadings if part == 0 else (later or {}).get(part, ()), fmt,
                            icc if part == 0 else None,
                            remark=words if ours else None)
        if fmt == 'ico' and part == 0 and len(drawings) < len(references) and references:
            row += "; the suite's reference shows another entry"
        rows.append((part, kind, row))
        for used in [ours] + [v[part] for v in peers.values() if part < len(v)]:
            if used and os.path.isfile(used) and not KEEP:
                os.unlink(used)
        part += 1
    return rows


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
            references[drawn] = load(pam_path)
    # A PGX file holds its samples as they are: the picture they make is a
    # drawing of the file by its own evidence, and a sample beyond its
    # precision is damage the file itself shows.
    beyond = None
    if ext == '.pgx':
        own = jpeg2000.pgx_picture(file_head(path, os.path.getsize(path)))
        if own:
            references["the file's own samples"], beyond = own
    elif fmt == 'jpeg2000':
        beyond = palette_beyond(path, work)
    misreadings = misreadings_of(fmt, path)
    # Ours applies no colour profile in any format; a JP2 file's, which its
    # own tool applies, is tried on ours where the tool differs.
    icc = jpeg2000.icc_profile(file_head(path, 1 << 20)) if fmt == 'jpeg2000' else None
    readers = ['vx_decode'] + (['gif class'] if ext == '.gif' else []) + (['pane'] if ext in PANE_EXTENSIONS else [])
    rows = []
    found = {}  # part -> the damage the image classes found reading it
    for reader in readers:
        # The image classes show a GIF's frame on its screen (all frames
        # before it drawn); the graphic class gives the frame itself; the
        # pane stands photos up and shows one picture of a file.
        canvas = reader == 'vx_decode' and fmt == 'gif'
        oriented = reader == 'pane' and fmt == 'jpeg'
        every = fmt in PART_NAMES and reader != 'pane'
        sub = os.path.join(work, reader.replace(' ', '_'))
        os.makedirs(sub, exist_ok=True)
        # Which entry of an icon the pane shows is its own choice: the peers
        # read the one it shows, and a reference of another entry's size
        # shows another entry.
        entry = icon_entry(path, reader) if fmt == 'ico' and reader == 'pane' else None
        peers = peer_readings(fmt, path, sub, canvas, oriented, entry, every)
        if fmt == 'gif':
            # Peers that give a GIF's frames as stored judge the graphic
            # class, those that draw them on the screen the image classes;
            # past the first frame, where the first frame alone differs
            # from the screen, neither judges the other's reader.
            stored_alike = ('Pillow',) if reader == 'gif class' else ('netpbm',)
            peers = {p: (v[:1] if p in stored_alike else v) for p, v in peers.items()}
        drawings = references if reader != 'gif class' else {}
        # The graphic class gives a frame as stored: the rules of a picture
        # of the screen do not hold for it, those of a frame as stored do.
        rules = [m for m in misreadings if reader != 'gif class' or not m.of_screen]
        later = frame_misreadings_of(fmt, path) if reader == 'gif class' else {}
        if every:
            parts = judged_parts(reader, fmt, path, fid, sub, peers, drawings, bad, rules, icc, found, later)
        else:
            shown = {p: load(v[0]) for p, v in peers.items()}
            if entry and shown:
                sizes = {p.size for p in shown.values()}
                drawings = {d: p for d, p in drawings.items() if p.size in sizes}
            out = os.path.join(sub, 'ours.pam')
            ours, damage, words = our_reading(reader, path, fid, out)
            damage = said_damage(damage, reader, found, entry.index if entry else 0)
            if reader == 'vx_decode' and ours:
                found[0] = damage
            if ours is None and words.startswith('timed out'):
                kind, row = 'ours timed out', f'ours {words}' + (
                    f'; {"/".join(shown)} show it' if shown else '; no peer shows it')
            else:
                kind, row = verdict(ours and load(ours), damage, words, shown, drawings, bad, rules, fmt,
                                    icc, remark=words if ours else None, beyond=beyond)
            if entry and entry.count > 1:
                row += f' (entry {entry.index} of {entry.count})'
                if len(drawings) < len(references):
                    row += "; the suite's reference shows another entry"
            parts = [(None, kind, row)]
        for part, kind, row in parts:
            if borrowed and (borrowed[0] or borrowed[1]):
                row += " (judged by the BMP suite's word on and pictures of these bytes)"
            rows.append((reader, part, kind, row))
        if not KEEP:
            shutil.rmtree(sub, ignore_errors=True)
    if not KEEP:
        shutil.rmtree(work, ignore_errors=True)
    return suite, fmt, rel, rows


def shown_rows(fmt, rel, reader, rows):
    """The printed lines of a reader's rows of a file: the parts of a file
    of several in runs of equal rows ("frames 3-9 of 12")."""
    if len(rows) == 1 and rows[0][0] is None:
        return [(rel, rows[0][2])]
    lines, (name, names), count = [], PLURALS.get(fmt, ('part', 'parts')), len(rows)
    start = 0
    while start < count:
        end = start
        while end + 1 < count and rows[end + 1][1:] == rows[start][1:]:
            end += 1
        which = f'{name} {start}' if start == end else f'{names} {start}-{end}'
        lines.append((f'{rel} [{which} of {count}]', rows[start][2]))
        start = end + 1
    return lines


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
            dirs[:] = [d for d in dirs if d not in ('reference', 'CVS') and not d.startswith(('.', '"'))]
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
    gate_rows = []
    with concurrent.futures.ProcessPoolExecutor(JOBS) as pool:
        for suite, fmt, rel, rows in pool.map(one, jobs):
            for reader in dict.fromkeys(r[0] for r in rows):
                mine = [(part, kind, row) for r, part, kind, row in rows if r == reader]
                for shown, row in shown_rows(fmt, rel, reader, mine):
                    print(f'{suite:14} {fmt:8} {reader:9} {shown:56} {row}', flush=True)
                for part, kind, row in mine:
                    counts[(suite, fmt, reader, kind)] += 1
                    gate_rows.append(gate.Row('pictures', suite, rel, reader, part, kind, row))
    print('\ncounts per suite, format and reader (a row for each frame, page or icon entry):')
    for key in sorted({k[:3] for k in counts}):
        parts = {k[3]: v for k, v in counts.items() if k[:3] == key}
        print(f'  {key[0]:14} {key[1]:8} {key[2]:9} ' + ', '.join(f'{kind} {v}' for kind, v in sorted(parts.items())))
    total = collections.Counter()
    for k, v in counts.items():
        total[k[3]] += v
    print('  all: ' + ', '.join(f'{kind} {v}' for kind, v in sorted(total.items())))
    print('  files of formats we do not show, not read: ' + ', '.join(f'{s} {v}' for s, v in sorted(skipped.items())))
    if not KEEP:
        shutil.rmtree(top, ignore_errors=True)
    sys.exit(gate.finish(gate_rows, sys.stdout))


if __name__ == '__main__':
    main()
