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
own tool (netpbm's readers, djpeg, OpenJPEG's opj_decompress, whose one
picture or pictures of each component are read as the file places its
components: jpeg2000.py). Every reading becomes an 8-bit RGBA picture of the first frame or page; colour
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
                       GraphicsMagick weigh as one peer, sharing their past;
                       of JPEG 2000, ImageMagick and Pillow, built on
                       OpenJPEG, weigh nothing against its own tool where
                       it shows the file: picture_verdicts.py);
                       or ours shows a file the suite calls bad (the BMP
                       suite's b/, the PNG suite's x*) as sound, other than
                       as the suite draws it
  ours says damaged and shows another picture: ...
                       as "ours wrong", for a picture we said was damaged
  ours right: stored values, the file's ICC profile not applied
                       where it would be "ours wrong": the peers ours
                       differs from show ours with the file's embedded
                       profile applied (Pillow's ImageCms, profile to sRGB),
                       each within one level; we apply no profile in any
                       format (of JPEG 2000, opj_decompress applies it)
  shown opaque, says why
                       the pane shows opaque a file whose alpha leaves every
                       pixel fully transparent and says so in its status
                       bar; every peer and drawing of the suite that differs
                       shows it fully transparent, and is ours once made
                       opaque
  ours refuses: ...    a peer shows a picture and we refuse, in our words
                       ("a file the suite calls bad" where it does)
  peers refuse         no peer shows it: ours "says damaged", or "shows it
                       as sound" (to be looked at)
  all refuse           (where only the suite draws it, the row says so)

A peer that misreads the file in a way known to be wrong, and is ours in
all else, is set aside with the words (misreadings.py).

"(damaged)" marks a picture we showed and said was damaged. Counts per suite,
format and reader close the run.

The verdicts are tried on made pictures and files, by hand (not in CI):
    cd scripts/peer-suites.d && /usr/bin/python3 -m unittest test_picture_verdicts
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
from misreadings import file_head, misreadings_of
from picture_verdicts import load, verdict
import pam  # noqa: E402 - found where picture_verdicts puts it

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
        return openjpeg_reading(path, out, work)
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
    # The pane exits 4 with the status bar's remark where it shows a sound
    # file otherwise than the file says.
    if code in (0, 3, 4) and os.path.isfile(out):
        return out, code == 3, said.splitlines()[-1] if code == 4 and said else ''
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
            references[drawn] = load(pam_path)
    misreadings = misreadings_of(fmt, path)
    # Ours applies no colour profile in any format; a JP2 file's, which its
    # own tool applies, is tried on ours where the tool differs.
    icc = jpeg2000.icc_profile(file_head(path, 1 << 20)) if fmt == 'jpeg2000' else None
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
            cache[key] = {p: load(r) for p, r in peer_readings(fmt, path, sub, canvas, oriented, entry).items()}
        shown = references if reader != 'gif class' else {}
        if entry and cache[key]:
            sizes = {p.size for p in cache[key].values()}
            shown = {d: p for d, p in shown.items() if p.size in sizes}
        ours, damaged, words = our_reading(reader, path, fid, os.path.join(work, reader.replace(' ', '_') + '.pam'))
        kind, row = verdict(ours and load(ours), damaged, words, cache[key], shown, bad, misreadings, fmt, icc,
                            remark=words if ours else None)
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
