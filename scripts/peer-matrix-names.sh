#!/usr/bin/env bash
# The names' peer matrix (not run in CI): archives whose names were written
# in UTF-8 with and without saying so, in the OEM code pages of DOS and
# Windows (437, 850, 852, 866, 932, 936, 949, 950), in LHA's UTF-16 headers
# and in bytes that are no UTF-8, made by the writers there are here
# (Python's zipfile storing raw bytes, Info-ZIP zip, 7z, jlha, GNU tar, and
# LHA headers written by scripts/lha_headers.py where no tool writes them),
# each listed and extracted by our library and by unar and bsdtar.
#
#   scripts/peer-matrix-names.sh [-b BUILD] [-k DIR]
#
#   -b BUILD  the build folder whose tools/vx_archive reads our side
#             (default build/test, made there with the vx_archive target
#             when missing)
#   -k DIR    keep the archives and what each tool extracted in DIR
#             (default: a temporary folder, removed at the end)
#
# One row per archive: the names each tool wrote to disk (bytes that are no
# UTF-8 shown as %XX, which is also how we keep them apart), then the
# verdict: "same as unar", or how we differ and why. Our listed names must
# be the names we extract (one name per entry). A difference from unar
# without a reason in the table below, or a list that disagrees with our
# extraction, fails the run (exit status 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/test"
keep=""
while getopts "b:k:" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    k) keep="$OPTARG" ;;
    *) sed -n 2,22p "$0" >&2; exit 2 ;;
  esac
done
for tool in unar lsar bsdtar zip 7z jlha tar python3; do
  command -v "$tool" >/dev/null || { echo "peer-matrix-names: $tool is missing" >&2; exit 2; }
done
ours="$build/tools/vx_archive"
[ -x "$ours" ] || cmake --build "$build" --target vx_archive >/dev/null
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d /tmp/peer-matrix-names.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
# A sanitizer build of ours reports leaks at exit; they are not this matrix's business.
export ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 TZ=UTC
exec python3 - "$root" "$work" "$ours" <<'PY'
import os, shutil, subprocess, sys, zipfile
root, work, ours = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, 'scripts'))
from oem_zip import NAMES, write as write_oem_zip
from lha_headers import lha2

arc = os.path.join(work, 'archives')
shutil.rmtree(arc, ignore_errors=True)
os.makedirs(arc)
fixtures = os.path.join(root, 'tests', 'archive_unix', 'fixtures')

def run(cmd, cwd=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

def tree(names_bytes):
    """A folder of empty-ish files named by raw bytes (folders made on the way)."""
    d = os.path.join(work, 'src')
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for n in names_bytes:
        p = os.path.join(d.encode(), n)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        open(p, 'wb').write(b'data of ' + n + b'\n')
    return d

# ---- the archives ------------------------------------------------------------------------
rows = []  # (file, how it was made)

for page in sorted(NAMES):
    f = 'zip-oem-%d.zip' % page
    write_oem_zip(os.path.join(arc, f), page, NAMES[page])
    rows.append((f, 'Python zipfile, MS-DOS host, names in CP%d, no UTF-8 flag' % page))

utf8_names = ['grüße.txt', 'тест/отчёт.txt', '日本語.txt']
with zipfile.ZipFile(os.path.join(arc, 'zip-utf8-flag.zip'), 'w') as z:
    for n in utf8_names:
        z.writestr(n, n + '\n')
rows.append(('zip-utf8-flag.zip', 'Python zipfile, UTF-8 with its flag'))

src = tree([n.encode() for n in utf8_names])
run(['zip', '-qr', os.path.join(arc, 'infozip-utf8.zip'), '.'], cwd=src)
rows.append(('infozip-utf8.zip', 'Info-ZIP zip on Linux of UTF-8 names'))
run(['7z', 'a', '-tzip', '-bd', os.path.join(arc, '7z-utf8.zip'), '.'], cwd=src)
rows.append(('7z-utf8.zip', '7z a -tzip on Linux of UTF-8 names'))
for cp in (866, 932):
    f = '7z-mcp%d.zip' % cp
    run(['7z', 'a', '-tzip', '-mcp=%d' % cp, '-bd', os.path.join(arc, f), '.'], cwd=src)
    rows.append((f, '7z a -tzip -mcp=%d on Linux of UTF-8 names' % cp))

latin1 = [b'caf\xe9.txt', b'gr\xfc\xdfe.txt']
koi8r = ['привет.txt'.encode('koi8-r'), 'ПРИВЕТ.txt'.encode('koi8-r')]
src = tree(latin1)
run(['zip', '-qr', os.path.join(arc, 'infozip-latin1.zip'), '.'], cwd=src)
rows.append(('infozip-latin1.zip', 'Info-ZIP zip on Linux of Latin-1 file names (no UTF-8)'))
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-latin1.tar'), '.'], cwd=src)
rows.append(('gnutar-latin1.tar', 'GNU tar of Latin-1 file names'))
run(['tar', '--format=pax', '-cf', os.path.join(arc, 'pax-latin1.tar'), '.'], cwd=src)
rows.append(('pax-latin1.tar', 'GNU tar --format=pax of Latin-1 file names'))
src = tree(koi8r)
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-koi8r.tar'), '.'], cwd=src)
rows.append(('gnutar-koi8r.tar', 'GNU tar of KOI8-R names differing in case only'))
src = tree([n.encode() for n in utf8_names])
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-utf8.tar'), '.'], cwd=src)
rows.append(('gnutar-utf8.tar', 'GNU tar of UTF-8 names'))
run(['jlha', 'c1', os.path.join(arc, 'jlha-utf8.lzh'), 'grüße.txt', '日本語.txt'], cwd=src)
rows.append(('jlha-utf8.lzh', 'jlha c1 on Linux (generic system id) of UTF-8 names'))

for osid, cp, names in ((b'M', 932, ['資料/会議録.txt', 'テスト.txt', '新しいフォルダ/文書.txt']),
                        (b'M', 866, ['Документы/отчёт за май.txt', 'фото.jpg']),
                        (b'M', 437, ['Bücher/Übung 1.txt', 'Straße.txt']),
                        (b'U', 'utf-8', ['grüße.txt', 'тест.txt'])):
    enc = 'cp%d' % cp if isinstance(cp, int) else cp
    f = 'lha2-%s-%s.lzh' % (osid.decode(), cp)
    data = b''
    for n in names:
        b = n.encode(enc)
        folder, _, name = b.rpartition(b'/')
        extras = [(0x02, folder + b'\xff')] if folder else []
        data += lha2(name, b'data\n', os_id=osid, extras=extras)
    open(os.path.join(arc, f), 'wb').write(data + b'\0')
    rows.append((f, 'LHA level-2 headers (lha_headers.py), system %s, names in %s' % (osid.decode(), enc.upper())))

for src_file, f, how in (
        ('names/cp866-read-as-shift-jis.zip', 'repro-zip-cp866.zip', 'Windows in Russian (reproducer)'),
        ('links/shift-jis-names.zip', 'repro-zip-shift-jis.zip', 'Windows in Japanese (reproducer)'),
        ('links/koi8r-names.zip', 'repro-zip-koi8r.zip', 'Info-ZIP on Linux, KOI8-R names (reproducer)'),
        ('formats/zip-unicode-path-stale-local-field.zip', 'repro-zip-unicode-path.zip',
         'Unicode path fields, one stale (reproducer)'),
        ('names/lha-utf16-names-ignored.lzh', 'repro-lha-utf16.lzh', 'an LHA of Windows, UTF-16 names (reproducer)'),
        ('names/jlha.lzh', 'repro-jlha-latin1.lzh', 'jlha c1 on Linux of a Latin-1 name (fixture)')):
    shutil.copy(os.path.join(fixtures, src_file), os.path.join(arc, f))
    rows.append((f, how))

# Where we differ from unar, and why: the row's file, then the reason.
UNIX_BYTES = ('a Unix host\'s bytes that are no UTF-8 are kept apart as %XX, as bsdtar writes the bytes '
              'themselves; unar guesses a page from two or three bytes')
WHY = {
    'infozip-latin1.zip': UNIX_BYTES,
    'gnutar-latin1.tar': UNIX_BYTES,
    'pax-latin1.tar': UNIX_BYTES,
    'gnutar-koi8r.tar': UNIX_BYTES + ', and makes one name of the two',
    'repro-zip-koi8r.zip': UNIX_BYTES,
    'jlha-utf8.lzh': 'jlha (Java, its default character set Latin-1) stored "?" for 日本語 and Latin-1 bytes for '
                     'grüße; we keep those bytes apart as %XX, unar guesses Cyrillic, bsdtar refuses the names',
    'lha2-M-437.lzh': 'unar reads every MS-DOS LHA name as Shift-JIS (B…her); the names are 437, which the '
                      'detector does not take for another page',
    'zip-oem-437.zip': 'unar reads these German and Spanish names as Shift-JIS (B…her); unzip and 7z give '
                       'the 437 bytes we read',
    'zip-oem-850.zip': 'unar reads these Danish and Spanish names as Shift-JIS; the names are 850',
    'zip-oem-852.zip': 'unar guesses another page and escapes what it cannot read; the names are Polish in 852',
    'repro-zip-unicode-path.zip': 'unar (and bsdtar) take the local header\'s "File 4 - xx.txt", whose Unicode '
                                  'path field is stale; unzip and 7z, as we, the central directory\'s '
                                  '"File 4 - å.txt", and we report the disagreement (25249)',
    'repro-lha-utf16.lzh': 'unar ignores the UTF-16 headers and writes the stand-ins "______"; bsdtar reads '
                           'them as we do',
    'repro-jlha-latin1.lzh': 'unar guesses Cyrillic for two Latin-1 bytes (grьяe.txt); we keep bytes that are no '
                             'UTF-8 of a host that runs anywhere apart as %XX, as lhasa writes the bytes',
}

def shown(raw):
    """Bytes as text, each byte that is no UTF-8 as %XX."""
    out, i = '', 0
    while i < len(raw):
        for n in (4, 3, 2, 1):
            try:
                out += raw[i:i + n].decode('utf-8')
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            out += '%%%02X' % raw[i]
            i += 1
    return out

def files_below(d):
    found = []
    for top, _, files in os.walk(d.encode()):
        for f in files:
            found.append(shown(os.path.relpath(os.path.join(top, f), d.encode())))
    return sorted(found)

def extract(tool, archive):
    d = os.path.join(work, 'out', tool, os.path.basename(archive))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if tool == 'ours':
        r = run([ours, 'extract', archive, d])
    elif tool == 'unar':
        r = run(['unar', '-q', '-f', '-D', '-o', d, archive])
    else:
        r = run(['bsdtar', '-xf', archive, '-C', d])
    return files_below(d), r

def our_list(archive):
    r = run([ours, 'list', archive])
    names = []
    for line in r.stdout.split(b'\n'):
        parts = line.split(b'\t')
        # Files only (a folder entry may be listed without its folder bit,
        # but ends in '/'); a TAR's stored "./" is the target folder itself.
        if len(parts) == 4 and parts[0] == b'f' and not parts[3].endswith(b'/'):
            name = parts[3][2:] if parts[3].startswith(b'./') else parts[3]
            names.append(shown(name))
    return sorted(names), r

failures = 0
print('| archive | made by | ours | unar | bsdtar | verdict |')
print('|---|---|---|---|---|---|')
for f, how in rows:
    a = os.path.join(arc, f)
    listed, lr = our_list(a)
    mine, xr = extract('ours', a)
    theirs, _ = extract('unar', a)
    bsd, _ = extract('bsdtar', a)
    if listed != mine:
        verdict = 'FAULT: we list %s but extract %s' % (', '.join(listed), ', '.join(mine))
        failures += 1
    elif mine == theirs:
        verdict = 'same as unar'
    elif f in WHY:
        verdict = 'differs from unar: ' + WHY[f]
    else:
        verdict = 'DIFFERS from unar, no reason known'
        failures += 1
    notes = [l.decode('utf-8', 'replace') for l in (lr.stderr + xr.stderr).split(b'\n') if l.startswith(b'error')]
    if notes:
        verdict += ' [ours says: %s]' % '; '.join(sorted(set(notes)))
    print('| %s | %s | %s | %s | %s | %s |' % (f, how, ', '.join(mine), ', '.join(theirs), ', '.join(bsd), verdict))
print()
print('%d archives, %d rows that fail' % (len(rows), failures))
sys.exit(1 if failures else 0)
PY
