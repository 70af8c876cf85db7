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
counts only where a pixel is not fully transparent on both sides.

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
import os
import re
import shutil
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
    a, b = load(ours_path), load(peer_path)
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
im = im.convert("RGBA")
with open(sys.argv[2], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size)
    f.write(im.tobytes())
'''


def own_tool(fmt, path, out, work):
    """The format's own reader into a PNM or PAM (alpha merged where it gives one)."""
    raw, alpha = out + '.raw', out + '.alpha'
    cmds = {
        'tiff': ['tifftopnm', f'-alphaout={alpha}', path], 'png': ['pngtopam', '-alphapam', path],
        'gif': ['giftopnm', f'-alphaout={alpha}', path], 'bmp': ['bmptopnm', path],
        'jpeg': ['djpeg', '-pnm', path], 'ico': ['winicontopam', path], 'tga': ['tgatoppm', f'-alphaout={alpha}', path],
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


def peer_readings(fmt, path, work, canvas, oriented):
    """name -> 8-bit RGBA PAM of the first frame, for every peer that shows it."""
    got = {}
    frame = f'{path}[0]'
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
    if run(['/usr/bin/python3', '-c', PILLOW_TO_PAM, path, out, '1' if oriented else '0'])[0] == 0 and \
            os.path.isfile(out):
        got['Pillow'] = out
    out = os.path.join(work, 'own.pam')
    if not oriented and own_tool(fmt, path, out, work):
        got[{'jpeg2000': 'opj_decompress', 'jpeg': 'djpeg'}.get(fmt, 'netpbm')] = out
    return got


def agrees(a, b):
    return compare(a, b) in ('identical', 'within one level')


# ImageMagick and GraphicsMagick share their past: one voice between them.
FAMILY = {'ImageMagick': 'Magick', 'GraphicsMagick': 'Magick'}


def votes(peers):
    return len({FAMILY.get(p, p) for p in peers})


def against_references(ours, peers, references, bad, mark):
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
        which = f' {os.path.basename(name)}, one of the {len(names)} the suite allows' if len(names) > 1 else ''
        others = [p for p in peers if p not in drawn]
        return against[name], (f'{against[name]} to the reference{which}' + bad_note
                               + (f'; {"/".join(others)} differ' if others else '') + mark)
    first = against[names[0]]
    if not drawn and peers and votes(peers) >= 2 and all(agrees(ours, r) for r in peers.values()):
        return 'as every peer, not the reference', (f'as every peer ({"/".join(peers)}), which like ours '
                                                    f'{first} against the reference' + mark)
    return 'ours wrong', (f'ours wrong: {first} against the reference'
                          + (f', which {"/".join(drawn)} show' if drawn else ', which no peer shows') + mark)


def verdict(ours, damaged, words, peers, references, bad):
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
    if references:
        return against_references(ours, peers, references, bad, mark)
    # Peers grouped by agreement with each other; a group weighs as the
    # independent peers in it.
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
    if mine and votes(mine[0]) >= largest:
        worst = max((compare(ours, peers[p]) for p in mine[0]), key=lambda v: v != 'identical')
        others = [p for g in groups if g is not mine[0] for p in g]
        if not others:
            return worst, worst + mark
        return worst, f'{worst} as {"/".join(mine[0])}; {"/".join(others)} differ' + mark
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


def one(job):
    suite, root, path, work = job
    ext = os.path.splitext(path)[1].lower()
    fmt, fid = FORMATS[ext]
    os.makedirs(work, exist_ok=True)
    rel = os.path.relpath(path, root)
    bad = suite_calls_bad(suite, rel)
    references = {}
    for k, drawn in enumerate(references_of(suite, root, path)):
        raw, pam_path = os.path.join(work, f'ref16-{k}.pam'), os.path.join(work, f'ref-{k}.pam')
        if run([MAGICK, drawn, '-depth', '16', f'pam:{raw}'])[0] == 0 and narrowed(raw, pam_path):
            references[drawn] = pam_path
    readers = ['vx_decode'] + (['gif class'] if ext == '.gif' else []) + (['pane'] if ext in PANE_EXTENSIONS else [])
    rows = []
    cache = {}
    for reader in readers:
        # The image classes show a GIF's first frame on its screen; the
        # graphic class gives the frame itself; the pane stands photos up.
        canvas = reader == 'vx_decode' and fmt == 'gif'
        oriented = reader == 'pane' and fmt == 'jpeg'
        key = (canvas, oriented)
        if key not in cache:
            sub = os.path.join(work, f'peers-{int(canvas)}{int(oriented)}')
            os.makedirs(sub, exist_ok=True)
            cache[key] = peer_readings(fmt, path, sub, canvas, oriented)
        ours, damaged, words = our_reading(reader, path, fid, os.path.join(work, reader.replace(' ', '_') + '.pam'))
        kind, row = verdict(ours, damaged, words, cache[key], references if reader != 'gif class' else {}, bad)
        rows.append((reader, kind, row))
    if not KEEP:
        shutil.rmtree(work, ignore_errors=True)
    return suite, fmt, rel, rows


def main():
    top = os.path.abspath(KEEP) if KEEP else tempfile.mkdtemp(prefix='peer-suites-pictures-')
    jobs, skipped, n = [], collections.Counter(), 0
    for suite, root, folder in suite_of(os.path.abspath(SUITES)):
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
                jobs.append((suite, root, os.path.join(dirpath, name), os.path.join(top, f'{n:05d}')))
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
