#!/usr/bin/env bash
# The TAR reader against its peers (.ci/run runs it with --fast, the cut
# copies' sweep stays outside CI). Makes archives of one
# tree with GNU tar in each --format (gnu, oldgnu, ustar, pax, posix, v7),
# with --acls --xattrs (pax records of ACLs and extended attributes), with
# --sparse (GNU's map and pax's three), with --listed-incremental (a full
# and a later level), and with bsdtar (--format ustar, pax, gnutar, v7, and
# pax with --acls --xattrs), plus copies of some with one header damaged
# (its checksum then fails). TAR keeps no check of the data, so a copy with
# a data byte flipped has no wrong answer to hold ours against: the other
# archive matrices flip data bytes.
# The tree holds long names and link targets, symbolic and hard links,
# empty folders, a FIFO and a character device (as root), a name written
# in Latin-1 (caf\xE9.txt: names are read as their writers meant them, so
# ours must be café.txt, which the archive's names together read as Western
# European; the peers write the bytes, read through the same table), dates before 1970 and after 2038, modes 0755, 0600 and
# set-user-id, a sparse file, ACLs (a file's and a folder's, with a
# default) and extended attributes (where setfacl and setfattr are there).
#
# Then copies of three of them (GNU's long names, pax records, bsdtar's
# ACL records) cut at every header boundary, a hundred bytes into every
# header, inside every member's data and inside its padding. Each is held
# against what the script knows of it: the files and links whose data lie
# whole before the cut are extracted, with the bytes of the tree that was
# packed, and nothing else; the cut is said unless it falls where a
# member begins (where an archive without its end blocks ends, which tar
# and bsdtar take in silence too). One row per cut copy, with what tar and
# bsdtar wrote and whether they said anything.
#
# Each archive is extracted by us (vx_archive, built here), by tar and by
# bsdtar; the trees are compared in names, kinds, bytes, modes, dates and
# links, and one row per archive says whether we agree with each peer, and
# names every difference. Differences we make on purpose are named as such:
#   not made        devices and FIFOs are left out, and said (26800)
#   mode bits       set-user-id, set-group-id and sticky are never restored,
#                   and modes are limited by the umask (modes are compared
#                   less the umask and those bits)
#   hard links as copies  a hard link written as a copy of the file it names
#                   (the same bytes, dates and mode; where the common
#                   extraction code makes hard links, the row no longer says so)
# Anything else is printed in full below the table, and judged: ours is
# right where it is what was packed (bytes, link target, mode less the
# umask, time), wrong where the peer's is; where the tree cannot tell, a
# difference stands only if the other peer made what we made. Every file
# and link of ours is also held against the tree packed, whatever the
# peers made. An archive with a difference of ours judged wrong, or a cut
# copy where ours is wrong, is a FAULT and fails the run (exit status 1).
#
#   scripts/peer-matrix-tar.sh [--keep] [--fast]
#
#   --keep  leaves the work folder
#   --fast  the archives alone, without the sweep of cut copies (what .ci/run
#           runs); the whole matrix, cut copies and all, runs without it
#
# BUILD names the build folder (build/test by default). Run as root the
# peers make devices and restore modes as stored; run as another user
# (runuser -u nobody -- scripts/peer-matrix-tar.sh, with a BUILD it can
# read) they apply the umask as we do.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD:-$here/build/test}" && pwd)
keep=no
fast=no
for arg in "$@"; do
  case $arg in
    --keep) keep=yes ;;
    --fast) fast=yes ;;
    *) echo "usage: scripts/peer-matrix-tar.sh [--keep] [--fast]" >&2; exit 2 ;;
  esac
done
# A folder that holds a build is brought up to date; one that holds only
# tools/vx_archive is taken as it is.
if [ -w "$build" ] && [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target vx_archive >/dev/null
fi
ours="$build/tools/vx_archive"
[ -x "$ours" ] || { echo "no $ours: build the target vx_archive" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/peer-matrix-tar.XXXXXX")
cleanup() { if [ "$keep" = yes ]; then echo "work folder: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
export TZ=UTC LC_ALL=C
cd "$work"

# ---- the tree ---------------------------------------------------------------------------------
src="$work/src"
mkdir -p "$src"
cd "$src"
printf 'plain text\n' > plain.txt
: > empty.txt
printf '#!/bin/sh\necho run\n' > run.sh && chmod 755 run.sh
printf 'private\n' > private.txt && chmod 600 private.txt
printf '#!/bin/sh\n' > setuid.sh && chmod 4755 setuid.sh
long=$(printf 'long-folder-name-%.0s' 1 2 3 4 5 6)
mkdir -p "deep/$long/$long"
printf 'deep\n' > "deep/$long/$long/file-in-a-deep-folder.txt"
longfile=$(printf 'a-long-file-name-%.0s' 1 2 3 4 5 6 7).txt
printf 'long name\n' > "$longfile"
ln -s plain.txt link-to-plain
ln -s "deep/$long/$long/file-in-a-deep-folder.txt" long-link
ln -s deep link-to-folder
ln plain.txt hard-to-plain
mkdir -p empty-folder private-folder
chmod 700 private-folder
mkfifo fifo
if [ "$(id -u)" = 0 ]; then mknod null-device c 1 3; fi
# A name written on a Latin-1 system: the bytes caf\xE9.txt, which the
# comparison below reads as café.txt (LEGACY there lists it).
printf 'latin-1\n' > "$(printf 'caf\351.txt')"
printf 'utf-8\n' > "grüße.txt"
if command -v setfacl >/dev/null && command -v setfattr >/dev/null; then
  printf 'shared\n' > acl.txt
  setfacl -m u:nobody:r,g:nogroup:rw acl.txt
  mkdir -p acl-folder
  setfacl -m u:nobody:rx -d -m u:nobody:r acl-folder
  setfattr -n user.note -v 'a note' acl.txt
  setfattr -n user.empty plain.txt
fi
printf 'old\n' > sixties.txt && touch -d '1960-06-01 00:00:00' sixties.txt
printf 'future\n' > future.txt && touch -d '2050-01-01 12:00:00' future.txt
python3 - <<'PY'
with open('sparse.bin', 'wb') as f:
    f.write(b'start of the file\n')
    f.seek(1 << 20)
    f.write(b'middle\n' * 100)
    f.truncate(3 << 20)
PY
# Dates of the files and folders (the links' too), after the content.
find . -mindepth 1 ! -name sixties.txt ! -name future.txt -exec touch -h -d '2024-03-05 10:20:30' {} +
touch -d '2001-02-03 04:05:06' empty-folder private-folder deep "deep/$long"
cd "$work"

# ---- the archives -----------------------------------------------------------------------------
arch="$work/archives"
mkdir -p "$arch"
notes="$work/notes"
: > "$notes"
make() { # name, command...
  local name=$1; shift
  if ! "$@" 2> "$work/make.err"; then :; fi
  if [ -s "$work/make.err" ]; then
    echo "$name: the writer said: $(grep -v 'Removing leading' "$work/make.err" | head -3 | tr '\n' ' ')" >> "$notes"
  fi
}
for f in gnu oldgnu ustar pax posix v7; do
  make "tar-$f.tar" tar --format=$f -cf "$arch/tar-$f.tar" -C "$src" .
done
make tar-pax-acls-xattrs.tar tar --format=pax --acls --xattrs -cf "$arch/tar-pax-acls-xattrs.tar" -C "$src" .
make bsdtar-pax-acls-xattrs.tar bsdtar --format pax --acls --xattrs -cf "$arch/bsdtar-pax-acls-xattrs.tar" -C "$src" .
make tar-gnu-sparse.tar tar --format=gnu --sparse -cf "$arch/tar-gnu-sparse.tar" -C "$src" .
make tar-oldgnu-sparse.tar tar --format=oldgnu --sparse -cf "$arch/tar-oldgnu-sparse.tar" -C "$src" .
for v in 0.0 0.1 1.0; do
  make "tar-pax-sparse-$v.tar" tar --format=pax --sparse --sparse-version=$v -cf "$arch/tar-pax-sparse-$v.tar" -C "$src" .
done
cp -a "$src" "$work/inc"
make tar-incremental-0.tar tar --format=gnu --listed-incremental="$work/snar" -cf "$arch/tar-incremental-0.tar" -C "$work/inc" .
rm "$work/inc/private.txt"
printf 'added later\n' > "$work/inc/added.txt"
touch -d '2024-03-06 10:20:30' "$work/inc/added.txt"
make tar-incremental-1.tar tar --format=gnu --listed-incremental="$work/snar" -cf "$arch/tar-incremental-1.tar" -C "$work/inc" .
for f in ustar pax gnutar v7; do
  make "bsdtar-$f.tar" bsdtar --format $f -cf "$arch/bsdtar-$f.tar" -C "$src" .
done
# Copies with one header damaged: a byte of the fourth header's name.
for a in tar-gnu tar-pax bsdtar-ustar; do
  PYTHONPATH="$here/scripts" python3 - "$arch/$a.tar" "$arch/$a-damaged.tar" <<'PY'
import sys
from tar_blocks import headers
blob = bytearray(open(sys.argv[1], 'rb').read())
at = [at for at, _, _ in headers(blob)][3]
blob[at + 1] ^= 0x20
open(sys.argv[2], 'wb').write(blob)
PY
done

# ---- extraction and comparison ----------------------------------------------------------------
out="$work/out"
for a in "$arch"/*.tar; do
  n=$(basename "$a" .tar)
  mkdir -p "$out/$n/ours" "$out/$n/tar" "$out/$n/bsdtar"
  "$ours" extract "$a" "$out/$n/ours" > "$out/$n/ours.log" 2>&1 || true
  tar -xf "$a" -C "$out/$n/tar" > "$out/$n/tar.log" 2>&1 || echo "exit status $?" >> "$out/$n/tar.log"
  bsdtar -xf "$a" -C "$out/$n/bsdtar" > "$out/$n/bsdtar.log" 2>&1 || echo "exit status $?" >> "$out/$n/bsdtar.log"
done
start=$(stat -c %Y "$out")

status=0
python3 - "$out" "$start" "$(umask)" "$src" "$work/inc" <<'PY' || status=1
import hashlib, os, stat, sys

out, start, umask, src, inc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 8), sys.argv[4], sys.argv[5]
special_bits = stat.S_ISUID | stat.S_ISGID | stat.S_ISVTX

def ours_name(raw):
    # Our names: bytes that are no UTF-8 as "%" and two hex digits.
    text = raw.decode('utf-8', 'surrogateescape')
    return ''.join('%%%02X' % (ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)

# Names are read as their writers meant them: the tree's one name that is
# no UTF-8 was written on a Latin-1 system, and an archive whose names
# together clearly read as one legacy page gives them as that text. Ours
# must be that text; the tree packed and the peers (which write the bytes
# stored) are read through this table, any other byte that is no UTF-8 as
# %XX.
LEGACY = {'café.txt'.encode('latin-1'): 'café.txt'}

def meant_name(raw):
    return '/'.join(LEGACY.get(part) or ours_name(part) for part in raw.split(b'/'))

def tree(root, name=meant_name):
    nodes, inodes = {}, {}
    rootb = os.fsencode(root)
    for dirpath, dirs, files in os.walk(rootb):
        for name_ in dirs + files:
            path = os.path.join(dirpath, name_)
            rel = name(os.path.relpath(path, rootb))
            st = os.lstat(path)
            kind = {stat.S_IFREG: 'file', stat.S_IFDIR: 'folder', stat.S_IFLNK: 'link', stat.S_IFIFO: 'FIFO',
                    stat.S_IFCHR: 'device', stat.S_IFBLK: 'device'}.get(stat.S_IFMT(st.st_mode), '?')
            node = {'kind': kind, 'mode': stat.S_IMODE(st.st_mode), 'mtime': st.st_mtime_ns}
            if kind == 'file':
                with open(path, 'rb') as f:
                    node['bytes'] = '%d bytes %s' % (st.st_size, hashlib.sha1(f.read()).hexdigest()[:12])
                inodes.setdefault(st.st_ino, []).append(rel)
                node['ino'] = st.st_ino
            elif kind == 'link':
                node['target'] = name(os.readlink(path))
            nodes[rel] = node
    for node in nodes.values():
        if 'ino' in node:
            node['links'] = sorted(inodes[node.pop('ino')])
    return nodes

def compare(mine, theirs, packed, damaged):
    """Differences (by design, other) between our tree and a peer's. Each
    other difference comes with what it is about, and whether ours is
    right: True or False where the tree packed tells, None where it does
    not."""
    design, other = set(), []
    for name in sorted(set(mine) | set(theirs)):
        a, b = mine.get(name), theirs.get(name)
        p = packed.get(name)
        if a is None:
            if b['kind'] in ('FIFO', 'device'):
                design.add('not made')
            else:
                other.append((name, '%s: only the peer has it (%s)' % (name, b['kind']), False if p else None))
            continue
        if b is None:
            as_packed = p is not None and all(a.get(k) == p.get(k) for k in ('kind', 'bytes', 'target'))
            whose = ', as packed: the peer stops at the damaged header' if damaged and as_packed else ''
            other.append((name, '%s: only we have it (%s%s)' % (name, a['kind'], whose), True if whose else None))
            continue
        for key in ('kind', 'bytes', 'target'):
            if a.get(key) != b.get(key):
                right = None if p is None else a.get(key) == p.get(key)
                other.append((name + ' ' + key, '%s: %s %s, the peer %s' % (name, key, a.get(key), b.get(key)), right))
        if a['kind'] == b['kind'] == 'file' and a['links'] != b['links']:
            if len(a['links']) == 1:
                design.add('hard links as copies')
            else:
                other.append((name + ' links', '%s: hard links %s, the peer %s' % (name, a['links'], b['links']), None))
        if a['kind'] != 'link' and a['mode'] != b['mode']:
            if a['mode'] & ~umask & ~special_bits == b['mode'] & ~umask & ~special_bits:
                design.add('mode bits')
            else:
                right = None if p is None else a['mode'] & ~umask & ~special_bits == p['mode'] & ~umask & ~special_bits
                other.append((name + ' mode', '%s: mode %o, the peer %o' % (name, a['mode'], b['mode']), right))
        # A folder neither the archive nor its entries dated is made now by both.
        made_now = a['kind'] == 'folder' and a['mtime'] // 10**9 >= start and b['mtime'] // 10**9 >= start
        if a['mtime'] != b['mtime'] and not made_now:
            seconds = p['mtime'] // 10**9 if p else None
            right = (True if a['mtime'] // 10**9 == seconds else False if b['mtime'] // 10**9 == seconds else None)
            whose = {True: ' (ours is the time packed)', False: " (the peer's is the time packed)", None: ''}[right]
            other.append((name + ' time', '%s: time %d.%09d, the peer %d.%09d%s' % ((name,) + divmod(a['mtime'], 10**9) +
                                                                     divmod(b['mtime'], 10**9) + (whose,)), right))
    return design, other

def unlike_packed(mine, packed, archive):
    """Files and links of ours whose bytes or target are not those packed
    under that name, whatever the peers made. A ustar or v7 header holds
    100 bytes of a link's target: the writers store no more (and say so)."""
    short = archive.split('-')[1] in ('ustar', 'v7')
    def held(node):
        if node['kind'] == 'link' and short:
            return node['target'][:100]
        return node.get('bytes') or node.get('target')
    return ['%s: %s, packed %s' % (name, held(node), held(packed[name]))
            for name, node in sorted(mine.items())
            if node['kind'] in ('file', 'link') and name in packed and packed[name]['kind'] == node['kind']
            and held(node) != held(packed[name])]

def said(log):
    lines = [l.strip() for l in open(log, errors='replace') if l.strip()]
    return lines

# What was packed: the tree, and the file the later incremental level adds.
packed = tree(src)
packed.update({k: v for k, v in tree(inc).items() if k not in packed})
rows, details, faults = [], [], 0
for n in sorted(os.listdir(out)):
    d = os.path.join(out, n)
    if not os.path.isdir(d):
        continue
    mine = tree(os.path.join(d, 'ours'), ours_name)
    verdicts = []
    agree = []
    # A difference is ours' fault where the tree packed says so, or where
    # it cannot tell and the other peer does not make what we made.
    wrong = ['%s: %s' % (n, w) for w in unlike_packed(mine, packed, n)]
    found = {peer: compare(mine, tree(os.path.join(d, peer)), packed, n.endswith('-damaged'))
             for peer in ('tar', 'bsdtar')}
    for peer, (design, other) in found.items():
        if not other:
            agree.append(peer)
        verdict = 'same' if not other else '%d differences' % len(other)
        if design:
            verdict += ' (' + ', '.join(sorted(design)) + ')'
        verdicts.append(verdict)
        for about, text, right in other:
            # Unsettled: the other peer does not make what we made either.
            unsettled = right is None and any(about in [k for k, _, _ in o] for q, (_, o) in found.items() if q != peer)
            fault = right is False or unsettled
            details.append('  %s vs %s: %s%s' % (n, peer, 'FAULT ' if fault else '', text))
            if fault:
                wrong.append('%s vs %s: %s' % (n, peer, text))
    details += ['  %s: FAULT ours is not what was packed: %s' % (n, w) for w in unlike_packed(mine, packed, n)]
    faults += bool(wrong)
    reports = [l for l in said(os.path.join(d, 'ours.log')) if l.startswith('error')]
    peer_words = [l for p in ('tar', 'bsdtar') for l in said(os.path.join(d, p + '.log'))]
    words = ''
    if reports:
        codes = sorted({l.split(':')[0].split()[1] for l in reports})
        words = 'we said ' + ','.join(codes)
    elif peer_words:
        words = 'we said nothing'
    if peer_words:
        words += '; peers said %d lines' % len(peer_words)
    verdict = ('agrees with ' + ' and '.join(agree)) if agree else 'differs from both'
    rows.append((n, verdicts[0], verdicts[1], ('FAULT ' if wrong else '') + verdict, words))

widths = [max(len(r[i]) for r in rows + [('archive', 'vs tar', 'vs bsdtar', 'verdict', 'messages')]) for i in range(5)]
fmt = '  '.join('%%-%ds' % w for w in widths)
print(fmt % ('archive', 'vs tar', 'vs bsdtar', 'verdict', 'messages'))
for r in rows:
    print(fmt % r)
if details:
    print('\nDifferences:')
    print('\n'.join(details))
print('\n%d archives with a FAULT: ours not what was packed, or a difference nothing settles' % faults)
sys.exit(1 if faults else 0)
PY
if [ -s "$notes" ]; then
  echo
  echo "Writers' warnings:"
  cat "$notes"
fi
echo
echo "Our reports and the peers' words, by archive:"
for d in "$out"/*/; do
  n=$(basename "$d")
  if grep -q '^error' "$d/ours.log" || [ -s "$d/tar.log" ] || [ -s "$d/bsdtar.log" ]; then
    echo "  $n:"
    grep '^error' "$d/ours.log" | sed 's/^/    ours: /' | cut -c1-200 || true
    sed 's/^/    tar: /' "$d/tar.log" | cut -c1-200
    sed 's/^/    bsdtar: /' "$d/bsdtar.log" | cut -c1-200
  fi
done

# ---- archives cut where they cannot end -----------------------------------------------------
if [ "$fast" = yes ]; then
  echo
  echo "Cut copies left out (--fast)."
  exit $status
fi
echo
echo "Cut copies, held against the members whole before each cut:"
cuts="$work/cuts"
mkdir -p "$cuts"
PYTHONPATH="$here/scripts" python3 - "$arch" "$cuts" "$ours" "$src" <<'PY' || status=1
import hashlib, os, shutil, subprocess, sys
from tar_blocks import headers, number

arch, cuts, ours, src = sys.argv[1:5]
RECORDS = b'xXgALKV'

def pax_path(data):
    # A sparse file's real name stands in GNU.sparse.name.
    at, path, sparse = 0, None, None
    while at < len(data):
        length = int(data[at:data.index(b' ', at)])
        key, _, value = data[data.index(b' ', at) + 1:at + length - 1].partition(b'=')
        if key == b'path':
            path = value
        elif key == b'GNU.sparse.name':
            sparse = value
        at += length
    return sparse or path

def members(blob):
    """Each member with its records: where its first record (or header)
    starts, where its own header starts, where its data end and their
    padding, its name and type."""
    out, first, name = [], None, None
    for at, h, size in headers(blob):
        typ = h[156:157]
        data = blob[at + 512:at + 512 + size]
        start = at if first is None else first
        if typ and typ in RECORDS:
            if typ == b'L':
                name = data.split(b'\0')[0]
            elif typ in b'xX':
                name = pax_path(data) or name
            if typ not in b'gV':
                first = start
            continue
        if name is None:
            name = h[0:100].split(b'\0')[0]
            if h[257:263] == b'ustar\0' and h[345]:
                name = h[345:500].split(b'\0')[0] + b'/' + name
        out.append({'start': start, 'header': at, 'end': at + 512 + size,
                    'padded': at + 512 + (size + 511) // 512 * 512, 'name': name, 'type': typ, 'size': size})
        first, name = None, None
    return out

def escaped(raw):
    # Bytes that are no UTF-8 as "%" and two hex digits, as ours are compared.
    text = raw.decode('utf-8', 'surrogateescape')
    return ''.join('%%%02X' % (ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)

# The name the tree's writer meant (see the comparison above): the Latin-1
# name is café.txt in the members and the tree packed, and must be in ours.
LEGACY = {'café.txt'.encode('latin-1'): 'café.txt'}

def clean(raw, meant=True):
    raw = raw.rstrip(b'/')
    while raw.startswith(b'./'):
        raw = raw[2:]
    return '/'.join((LEGACY.get(part) if meant else None) or escaped(part) for part in raw.split(b'/'))

def files(root, meant=True):
    found = {}
    rootb = os.fsencode(root)
    for dirpath, dirs, names in os.walk(rootb):
        for n in dirs + names:
            p = os.path.join(dirpath, n)
            rel = clean(os.path.relpath(p, rootb), meant)
            if os.path.islink(p):
                found[rel] = 'link ' + os.readlink(p).decode('utf-8', 'surrogateescape')
            elif os.path.isfile(p):
                found[rel] = hashlib.sha1(open(p, 'rb').read()).hexdigest()[:12]
    return found

def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode('utf-8', 'replace')

rows, wrong = [], 0
for base in ('tar-gnu', 'tar-pax-acls-xattrs', 'bsdtar-pax-acls-xattrs'):
    path = os.path.join(arch, base + '.tar')
    if not os.path.exists(path):
        continue
    blob = open(path, 'rb').read()
    ms = members(blob)
    # The truth is the tree packed, not what we read from the whole copy.
    whole = files(src)
    points = []
    for m in ms:
        label = clean(m['name'])[:40]
        if m['start'] > 0:  # an empty file is no archive
            points.append((m['start'], 'where %s begins' % label, False))
        rec = m['start']
        while rec < m['header']:
            points.append((rec + 100, 'inside a record of %s' % label, True))
            rec += 512 + (number(bytes(blob[rec + 124:rec + 136])) + 511) // 512 * 512
            if rec < m['header']:
                points.append((rec, 'between the records of %s' % label, True))
        if m['start'] < m['header']:
            points.append((m['header'], 'after the records of %s' % label, True))
        points.append((m['header'] + 100, "inside %s's header" % label, True))
        if m['size'] > 1:
            points.append((m['header'] + 512 + m['size'] // 2, "inside %s's data" % label, True))
        if m['padded'] > m['end']:
            points.append((m['end'], "inside %s's padding" % label, True))
    points.append((ms[-1]['padded'], 'after the last member', False))
    for cut, where, due in points:
        n = '%s@%d' % (base, cut)
        copy = os.path.join(cuts, n + '.tar')
        open(copy, 'wb').write(blob[:cut])
        dirs = {t: os.path.join(cuts, n + '-' + t) for t in ('ours', 'tar', 'bsdtar')}
        for d in dirs.values():
            os.makedirs(d)
        rc, said = run([ours, 'extract', copy, dirs['ours']])
        tar_rc, tar_said = run(['tar', '-xf', copy, '-C', dirs['tar']])
        bsd_rc, bsd_said = run(['bsdtar', '-xf', copy, '-C', dirs['bsdtar']])
        # The truth: files and links whose data lie whole before the cut
        # (devices and FIFOs are not made, hard links need their file).
        expected = {}
        for m in ms:
            name = clean(m['name'])
            if m['end'] <= cut and m['header'] + 512 <= cut and m['type'] not in (b'3', b'4', b'5', b'6') and name in whole:
                expected[name] = whole[name]
        got = files(dirs['ours'], meant=False)
        # Devices and FIFOs left out are said (26800) wherever the cut is.
        reported = any(l.startswith('error') and not l.startswith('error 26800') for l in said.splitlines())
        faults = []
        if got != expected:
            missing = sorted(set(expected) - set(got))
            extra = sorted(set(got) - set(expected))
            changed = sorted(k for k in set(got) & set(expected) if got[k] != expected[k])
            faults.append('files: missing %s, extra %s, other bytes %s' % (missing, extra, changed))
        if reported != due:
            faults.append('said nothing where the cut is damage' if due else 'said something where the archive may end')
        wrong += bool(faults)
        peer = lambda r, d: '%d files%s' % (len(files(d)), ', said so' if r else '')
        rows.append((n, where[:60], 'right' if not faults else 'WRONG: ' + '; '.join(faults),
                     'we said it' if reported else 'we said nothing', peer(tar_rc, dirs['tar']), peer(bsd_rc, dirs['bsdtar'])))
        for d in list(dirs.values()):
            shutil.rmtree(d)
        os.remove(copy)
heads = ('cut copy', 'where', 'ours', 'messages', 'tar', 'bsdtar')
widths = [min(70, max(len(r[i]) for r in rows + [heads])) for i in range(6)]
fmt = '  '.join('%%-%ds' % w for w in widths)
print(fmt % heads)
for r in rows:
    print(fmt % r)
print('\n%d cut copies, %d where ours is wrong' % (len(rows), wrong))
sys.exit(1 if wrong else 0)
PY
exit $status
