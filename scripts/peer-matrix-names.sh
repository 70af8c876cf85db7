#!/usr/bin/env bash
# The names' peer matrix (run by .ci/run): archives whose names were written
# in UTF-8 with and without saying so, in the OEM code pages of DOS and
# Windows (437, 850, 852, 866, 932, 936, 949, 950), in LHA's UTF-16 headers
# and in bytes that are no UTF-8 (the legacy pages of Unix locales: Latin-1,
# Windows-1252, KOI8-R, 1251, 866, Shift-JIS, EUC-JP, and Greek, which none
# of those reads), made by the writers there are here
# (Python's zipfile storing raw bytes, Info-ZIP zip, 7z, jlha, GNU tar, arc,
# uuencode, and LHA headers written by scripts/lha_headers.py where no tool
# writes them),
# each listed and extracted by our library and by unar and bsdtar.
#
#   scripts/peer-matrix-names.sh [-f] [-b BUILD] [-k DIR]
#
#   -f        the fast mode .ci/run gives every matrix: this one has no
#             sweep, so it runs all of it
#   -b BUILD  the build folder whose tools/vx_archive reads our side
#             (default build/test, made there with the vx_archive target
#             when missing)
#   -k DIR    keep the archives and what each tool extracted in DIR
#             (default: a temporary folder, removed at the end)
#
# One row per archive: the names each tool wrote to disk (bytes that are no
# UTF-8 shown as %XX, which is also how we keep them apart), then the
# verdict. Names are read as their writers meant them: a name written in a
# legacy page (the bytes caf\xE9.txt of a Latin-1 system) is its text
# (café.txt) wherever the archive's names together clearly read as that
# page, as every matrix holds it. Where the script wrote the archive it knows the true names, and
# ours are held against them: "right", with how unar differs where it does,
# or, for names it lists as none of our pages' (ESCAPED), all escaped whole,
# or a FAULT. Where it does not (the reproducers), ours are held against
# unar's, and a difference passes only with a reason that names it: the
# names only we wrote and the names only unar wrote, exactly; where ours
# are unar's names there, and so lack the names the reason gives ours, the
# row is a FAULT too. Our listed
# names must be the names we extract (one name per entry). Copies of some
# with one byte of an entry's data flipped (scripts/data_damage.py) must
# fail that entry with an error naming it by its true name, the other
# names coming out as before. A FAULT fails the run (exit status 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/test"
keep=""
while getopts "fb:k:" opt; do
  case $opt in
    f) ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    k) keep="$OPTARG" ;;
    *) sed -n 2,25p "$0" >&2; exit 2 ;;
  esac
done
for tool in unar lsar bsdtar zip 7z jlha tar python3 arc uuencode; do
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

def files_of(names):
    """The true names of the files, as the table shows them."""
    return sorted(shown(n) if isinstance(n, bytes) else n for n in names
                  if not (n.endswith(b'/') if isinstance(n, bytes) else n.endswith('/')))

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
rows = []  # (file, how it was made, the true names of its files or None)

for page in sorted(NAMES):
    f = 'zip-oem-%d.zip' % page
    write_oem_zip(os.path.join(arc, f), page, NAMES[page])
    rows.append((f, 'Python zipfile, MS-DOS host, names in CP%d, no UTF-8 flag' % page, files_of(NAMES[page])))

utf8_names = ['grüße.txt', 'тест/отчёт.txt', '日本語.txt']
with zipfile.ZipFile(os.path.join(arc, 'zip-utf8-flag.zip'), 'w') as z:
    for n in utf8_names:
        z.writestr(n, n + '\n')
rows.append(('zip-utf8-flag.zip', 'Python zipfile, UTF-8 with its flag', files_of(utf8_names)))

src = tree([n.encode() for n in utf8_names])
run(['zip', '-qr', os.path.join(arc, 'infozip-utf8.zip'), '.'], cwd=src)
rows.append(('infozip-utf8.zip', 'Info-ZIP zip on Linux of UTF-8 names', files_of(utf8_names)))
# Written to a pipe, zip cannot go back to a header: each entry's sizes and
# CRC follow its data (data descriptors).
open(os.path.join(arc, 'infozip-streamed-utf8.zip'), 'wb').write(run(['zip', '-q', '-r', '-', '.'], cwd=src).stdout)
rows.append(('infozip-streamed-utf8.zip', 'Info-ZIP zip on Linux of UTF-8 names, to a pipe (data descriptors)',
             files_of(utf8_names)))
run(['7z', 'a', '-tzip', '-bd', os.path.join(arc, '7z-utf8.zip'), '.'], cwd=src)
rows.append(('7z-utf8.zip', '7z a -tzip on Linux of UTF-8 names', files_of(utf8_names)))
for cp in (866, 932):
    f = '7z-mcp%d.zip' % cp
    run(['7z', 'a', '-tzip', '-mcp=%d' % cp, '-bd', os.path.join(arc, f), '.'], cwd=src)
    rows.append((f, '7z a -tzip -mcp=%d on Linux of UTF-8 names' % cp, files_of(utf8_names)))

# Names that are no UTF-8 are read in the page all the names of the
# archive together clearly read in: their true names are the text.
latin1_names = ['café.txt', 'grüße.txt']
latin1 = [n.encode('latin-1') for n in latin1_names]
koi8r_names = ['привет.txt', 'ПРИВЕТ.txt']
koi8r = [n.encode('koi8-r') for n in koi8r_names]
src = tree(latin1)
run(['zip', '-qr', os.path.join(arc, 'infozip-latin1.zip'), '.'], cwd=src)
rows.append(('infozip-latin1.zip', 'Info-ZIP zip on Linux of Latin-1 file names (no UTF-8)', files_of(latin1_names)))
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-latin1.tar'), '.'], cwd=src)
rows.append(('gnutar-latin1.tar', 'GNU tar of Latin-1 file names', files_of(latin1_names)))
run(['tar', '--format=pax', '-cf', os.path.join(arc, 'pax-latin1.tar'), '.'], cwd=src)
rows.append(('pax-latin1.tar', 'GNU tar --format=pax of Latin-1 file names', files_of(latin1_names)))
# pax headers that say their names are bytes in no character set
# (hdrcharset=BINARY): bsdtar writes them for names that are no UTF-8, GNU
# tar when asked.
run(['bsdtar', '--format=pax', '-cf', os.path.join(arc, 'bsdtar-pax-binary.tar'), '.'], cwd=src)
rows.append(('bsdtar-pax-binary.tar', 'bsdtar --format=pax of Latin-1 file names (hdrcharset=BINARY)',
             files_of(latin1_names)))
run(['tar', '--format=pax', '--pax-option=hdrcharset=BINARY', '-cf', os.path.join(arc, 'pax-binary-latin1.tar'), '.'],
    cwd=src)
rows.append(('pax-binary-latin1.tar', 'GNU tar --format=pax --pax-option=hdrcharset=BINARY of Latin-1 file names',
             files_of(latin1_names)))
src = tree(koi8r)
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-koi8r.tar'), '.'], cwd=src)
rows.append(('gnutar-koi8r.tar', 'GNU tar of KOI8-R names differing in case only', files_of(koi8r_names)))
src = tree([n.encode() for n in utf8_names])
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-utf8.tar'), '.'], cwd=src)
rows.append(('gnutar-utf8.tar', 'GNU tar of UTF-8 names', files_of(utf8_names)))
run(['jlha', 'c1', os.path.join(arc, 'jlha-utf8.lzh'), 'grüße.txt', '日本語.txt'], cwd=src)
# jlha (Java, its default character set Latin-1 here) stores Latin-1 bytes
# for grüße and "?" for each character Latin-1 lacks: those are the names
# the archive holds.
rows.append(('jlha-utf8.lzh', 'jlha c1 on Linux (generic system id) of UTF-8 names',
             files_of(['grüße.txt', '???.txt'])))

# GNU tar of names in each legacy page a Unix user's locale may be in. Where
# the names together clearly read as the page's script (True) ours must be
# the true names; where they do not, ours may instead be every name escaped
# whole (ESCAPED), which the verdict says.
ESCAPED = {}
for case, codec, names, read in (
        ('latin1-french', 'latin-1', ['café.txt', 'crème brûlée.txt', 'Hôtel de ville/façade.jpg'], True),
        ('latin1-german', 'latin-1', ['Übung.txt', 'Größe.txt', 'Müller/Straße.doc'], True),
        ('latin1-spanish', 'latin-1', ['niño.txt', 'año nuevo.txt', 'Señora.txt'], True),
        ('cp1252', 'cp1252', ['Œuvres complètes.txt', 'Don’t stop – live.mp3'], True),
        ('koi8r-long', 'koi8-r', ['Здравствуйте, это канал об аниме.txt', 'Как мне пропатчить KDE2 под FreeBSD.txt'], True),
        ('cp866', 'cp866', ['привет.txt', 'ПРИВЕТ.txt'], True),
        ('cp1251', 'cp1251', ['привет.txt', 'Москва/Красная площадь.jpg'], True),
        ('shift_jis', 'shift_jis', ['漢字.txt', 'テスト.txt'], True),
        ('eucjp-kanji', 'euc-jp', ['漢字.txt'], True),
        ('eucjp-kana', 'euc-jp', ['日本語のテキスト.txt', '写真/夏休み.jpg'], True),
        ('greek', 'iso-8859-7', ['Ελλάδα.txt', 'Αθήνα.txt'], False)):
    f = 'gnutar-%s.tar' % case
    stored = [n.encode(codec) for n in names]
    src = tree(stored)
    run(['tar', '--format=gnu', '-cf', os.path.join(arc, f), '.'], cwd=src)
    rows.append((f, 'GNU tar of %s names' % codec.upper(), files_of(names)))
    if not read:
        ESCAPED[f] = (files_of(stored), 'no page judged (Western European, Russian, Japanese) reads these names')
mixed = [('café.txt', 'latin-1'), ('привет.txt', 'koi8-r')]
stored = [n.encode(codec) for n, codec in mixed]
src = tree(stored)
run(['tar', '--format=gnu', '-cf', os.path.join(arc, 'gnutar-mixed.tar'), '.'], cwd=src)
rows.append(('gnutar-mixed.tar', 'GNU tar of a Latin-1 and a KOI8-R name', files_of([n for n, _ in mixed])))
ESCAPED['gnutar-mixed.tar'] = (files_of(stored), 'the names are of two pages, and an archive has one')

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
        data += lha2(name, b'data\n', os_id=osid, extras=extras, header_crc=True)
    open(os.path.join(arc, f), 'wb').write(data + b'\0')
    rows.append((f, 'LHA level-2 headers with their header CRC, as LHA writers put it (lha_headers.py), '
                 'system %s, names in %s' % (osid.decode(), enc.upper()), files_of(names)))

# UTF-8 names a DOS host stored without the flag, one alone or decomposed
# (as a Mac writes it): one name is read as a hundred are.
for f, names in (('zip-oem-utf8-lone.zip', ['grün.png']),
                 ('zip-oem-utf8-lone-nfd.zip', ['a/', 'a/gru\u0308n.png'])):
    write_oem_zip(os.path.join(arc, f), 65001, names)
    rows.append((f, 'Python zipfile, MS-DOS host, one UTF-8 name without its flag', files_of(names)))

# Russian names in DOS-era formats: Info-ZIP's DOS names (zip -k: the 8.3
# form, ASCII letters in capitals, Cyrillic ones in mixed case as given) in
# code page 866, and arc storing a KOI8-R locale's bytes as it found them.
src = tree([n.encode('cp866') for n in ['Документ.txt', 'Привет.txt', 'ЧИТАЙ.txt', 'отчёт.doc']])
run(['zip', '-q', '-k', os.path.join(arc, 'infozip-k-cp866.zip')] + sorted(os.listdir(src.encode())), cwd=src)
rows.append(('infozip-k-cp866.zip', 'Info-ZIP zip -k (DOS names) of CP866 names in mixed case',
             files_of(['Документ.TXT', 'Привет.TXT', 'ЧИТАЙ.TXT', 'отчёт.DOC'])))
arc_names = ['Отчёт.doc', 'Привет.txt', 'ЧИТАЙ.txt']
src = tree([n.encode('koi8-r') for n in arc_names])
# (arc cuts an archive's own name to eight letters, as DOS did.)
run(['arc', 'a', os.path.join(arc, 'koi8r.arc')] + sorted(os.listdir(src.encode())), cwd=src)
rows.append(('koi8r.arc', 'arc a on Linux of KOI8-R names', files_of(arc_names)))

# uuencode of files named in a legacy page, their texts one after the other.
for case, codec, names in (('cp866', 'cp866', ['список файлов.txt', 'Отчёт.doc']),
                           ('koi8r', 'koi8-r', ['Привет.txt', 'отчёт за май.txt']),
                           ('latin1', 'latin-1', ['café.txt', 'Übung.txt'])):
    stored = [n.encode(codec) for n in names]
    src = tree(stored)
    f = 'uuencode-%s.uue' % case
    open(os.path.join(arc, f), 'wb').write(b''.join(run(['uuencode', n, n], cwd=src).stdout for n in stored))
    rows.append((f, 'uuencode of files named in %s, one text' % codec.upper(), files_of(names)))

for src_file, f, how in (
        ('names/cp866-read-as-shift-jis.zip', 'repro-zip-cp866.zip', 'Windows in Russian (reproducer)'),
        ('links/shift-jis-names.zip', 'repro-zip-shift-jis.zip', 'Windows in Japanese (reproducer)'),
        ('links/koi8r-names.zip', 'repro-zip-koi8r.zip', 'Info-ZIP on Linux, KOI8-R names (reproducer)'),
        ('formats/zip-unicode-path-stale-local-field.zip', 'repro-zip-unicode-path.zip',
         'Unicode path fields, one stale (reproducer)'),
        ('names/lha-utf16-names-ignored.lzh', 'repro-lha-utf16.lzh', 'an LHA of Windows, UTF-16 names (reproducer)'),
        ('names/jlha.lzh', 'repro-jlha-latin1.lzh', 'jlha c1 on Linux of a Latin-1 name (fixture)')):
    shutil.copy(os.path.join(fixtures, src_file), os.path.join(arc, f))
    rows.append((f, how, None))

# Where the true names are not known to the script, a difference from unar
# passes only with a reason, and only when the difference is the one it
# names: the names only we wrote, and the names only unar wrote. Ours the
# same as unar's there fails too, unless unar has come to read the names
# the reason gives ours.
WHY = {
    'repro-zip-koi8r.zip': (
        ['привет', 'ПРИВЕТ'],
        ['\u05c0\u05c2\u05b9\u05f3\u05b5\u05f0', '\u05e0\u05e2\u05d9\u05e7\u05d5\u05e4'],
        'unar reads the KOI8-R names as Hebrew; we read them as the Russian words both make in KOI8-R, '
        'the one page whose letters and case they read in'),
    'repro-zip-unicode-path.zip': (
        ['File 4 - å.txt'], ['File 4 - xx.txt'],
        'unar (and bsdtar) take the local header\'s "File 4 - xx.txt", whose Unicode path field is stale; '
        'unzip and 7z, as we, the central directory\'s "File 4 - å.txt", and we report the disagreement'),
    'repro-lha-utf16.lzh': (
        ['ÜÖÄüöä/äöüÄÖÜ.txt', 'ÜÖÄüöä/テスト.txt', 'äöüÄÖÜ.txt', 'テスト/äöüÄÖÜ.txt'],
        ['______.txt', '______/______.txt', '______/テスト.txt', 'テスト/______.txt'],
        'unar ignores the UTF-16 headers and writes the stand-ins "______"; bsdtar reads them as we do'),
    'repro-jlha-latin1.lzh': (
        ['grüße.txt'], ['grьяe.txt'],
        'unar guesses Cyrillic for two Latin-1 bytes, which make no Cyrillic word beside Latin letters; '
        'we read them as the accented letters of the word they stand in'),
}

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

def only(a, b):
    return sorted(set(a) - set(b))

def judge(f, truth, mine, theirs, bsd):
    """The verdict of a row and whether it fails."""
    if truth is not None:
        if f in ESCAPED and mine == ESCAPED[f][0]:
            return 'escaped whole, as %s; unar wrote %s' % (
                ESCAPED[f][1], 'the names' if theirs == truth else ', '.join(theirs)), False
        if mine != truth:
            return 'FAULT: ours are not the names written (%s)' % ', '.join(truth), True
        if theirs == truth:
            return 'right, as unar', False
        peers = 'unar and bsdtar' if bsd == theirs else 'unar'
        return 'right; %s wrote %s where the names are %s' % (
            peers, ', '.join(only(theirs, truth)) or 'nothing', ', '.join(only(truth, theirs))), False
    if mine == theirs:
        if f in WHY and not set(WHY[f][0]) <= set(mine):
            # The reason says unar's names are wrong here: ours as unar's
            # has lost the names it gives us.
            return ('FAULT: ours are unar\'s names, where the reason says ours are %s (%s)' % (
                ', '.join(sorted(WHY[f][0])), WHY[f][2]), True)
        return 'same as unar (the true names are not known here)', False
    if f in WHY:
        ours_only, unar_only, why = WHY[f]
        if (only(mine, theirs), only(theirs, mine)) == (sorted(ours_only), sorted(unar_only)):
            return 'differs from unar: ' + why, False
    return 'FAULT: differs from unar (ours only: %s; unar only: %s), no reason names this difference' % (
        ', '.join(only(mine, theirs)), ', '.join(only(theirs, mine))), True

failures = 0
print('| archive | made by | ours | unar | bsdtar | verdict |')
print('|---|---|---|---|---|---|')
for f, how, truth in rows:
    a = os.path.join(arc, f)
    listed, lr = our_list(a)
    mine, xr = extract('ours', a)
    theirs, _ = extract('unar', a)
    bsd, _ = extract('bsdtar', a)
    if listed != mine:
        verdict = 'FAULT: we list %s but extract %s' % (', '.join(listed), ', '.join(mine))
        failures += 1
    else:
        verdict, failed = judge(f, truth, mine, theirs, bsd)
        failures += failed
    notes = [l.decode('utf-8', 'replace') for l in (lr.stderr + xr.stderr).split(b'\n') if l.startswith(b'error')]
    if notes:
        verdict += ' [ours says: %s]' % '; '.join(sorted(set(notes)))
    print('| %s | %s | %s | %s | %s | %s |' % (f, how, ', '.join(mine), ', '.join(theirs), ', '.join(bsd), verdict))
print()
print('%d archives, %d rows that fail' % (len(rows), failures))

# Copies with one byte of an entry's data flipped: the error that fails the
# entry must name it by its true name, and every other name must come out
# as before.
import contextlib, io, json
from data_damage import flip
DAMAGED = {'zip-utf8-flag.zip': 'utf-8', 'zip-oem-866.zip': 'cp866', 'zip-oem-932.zip': 'cp932',
           'infozip-latin1.zip': 'latin-1', 'lha2-M-932.lzh': 'cp932', 'lha2-M-866.lzh': 'cp866'}
print()
print('| damaged copy | entry damaged | verdict |')
print('|---|---|---|')
damaged_faults = 0
truths = {f: truth for f, _, truth in rows}
for f, codec in DAMAGED.items():
    copy = os.path.join(work, 'damaged-' + f)
    with contextlib.redirect_stdout(io.StringIO()) as said:
        flip(os.path.join(arc, f), copy)
    d = json.loads(said.getvalue())
    true_name = bytes.fromhex(d['raw']).decode(codec).replace('\\', '/')
    mine, r = extract('ours', copy)
    errors = [l.decode('utf-8', 'replace') for l in r.stderr.split(b'\n') if l.startswith(b'error')]
    named = any(any(p.strip() == true_name or p.strip().endswith('/' + true_name) for p in e.split(': '))
                for e in errors)
    others = sorted(set(truths[f]) - {true_name})
    faults = []
    if not named:
        faults.append('no error names %s (ours said: %s)' % (true_name, '; '.join(errors) or 'nothing'))
    if sorted(set(mine) - {true_name}) != others:
        faults.append('the other names came out as %s, not %s' % (', '.join(sorted(set(mine) - {true_name})),
                                                                  ', '.join(others)))
    damaged_faults += bool(faults)
    print('| %s | %s | %s |' % (f, true_name, 'FAULT: ' + '; '.join(faults) if faults else 'right: an error names it'))
print()
print('%d damaged copies, %d rows that fail' % (len(DAMAGED), damaged_faults))
sys.exit(1 if failures or damaged_faults else 0)
PY
