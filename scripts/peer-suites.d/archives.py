#!/usr/bin/env python3
"""The archive half of scripts/peer-suites.sh: every archive of the public
suites extracted by vx_archive and by the peer tools, tree against tree.

    archives.py VX_ARCHIVE SUITES_DIR JOBS [KEEP_DIR] [PATTERN...]

PATTERN: read only the archives whose suite and name (as the rows give them,
"libzip/data/broken.zip") match one of these shell patterns; an empty
KEEP_DIR keeps nothing.

The suites (SUITE_TABLE): sharpcompress, libarchive (its .uu files, decoded
here), lhasa, tar-split (Go's TAR data), klauspost/compress (Go's ZIP data),
CPython's archive test data, commons-compress, libmspack (cabd and
cabextract's tests), tar-rs, zip2, libzip's regress, zip4j, dotnet's TAR
and compression test data, and patool's; their scripts, notes and the trees
some archives hold unpacked beside them are not read.

Each tree is read as names, kinds, bytes, link targets, hard links, modes
(less the umask) and times (seconds). The peers that wrote something are
grouped by the tree they wrote, and ours is held against those groups.
One row per archive, with its suite and format:

  same                  ours is the tree every peer that read it wrote
  same as P; Q differs  the peers disagree and ours is the tree of the
                        larger group (the difference of the others named)
  ours wrong: ...       ours differs from every group of peers, or only
                        a smaller group agrees with it; "silent" when we
                        reported nothing. A file whose bytes differ is
                        shown by its sizes, how many bytes differ and the
                        first of them with the bytes each side has there
  ours timed out        ours gave no answer in TIMEOUT seconds
  damage unsaid: ...    we reported nothing, and a peer that wrote our
                        tree reported the archive damaged, as another peer
                        did too (or it is the only peer)
  ours right: ...       the peers that wrote most wrote empty files (or
                        bytes they name as failed, where ours wrote bytes
                        that give the CRC the archive stores, as this script
                        computes it) for
                        entries they say they failed, where ours wrote the
                        data with no word (its check of each entry held),
                        whether or not a smaller group wrote ours; or ours
                        has the names the archive stores in UTF-16 (LHA's
                        extended headers 0x44 and 0x45, read here) where the
                        peers have others; or ours refused the entries that
                        pass through a symbolic link an earlier entry made,
                        which the peers write inside only because they wrote
                        the link as a file "link|target"; or ours wrote an
                        entry stored without a name as "unnamed", saying so,
                        which the peers name after the archive; or the CRC
                        the archive stores for each file whose bytes differ
                        is that of ours' bytes and not the peers'; or the peers
                        that wrote most stopped short of ours where one of
                        them reports damage, and each entry ours writes
                        beyond them as many other peers write byte for byte,
                        or gives the CRC the archive stores for it; or the
                        ZIP's comment holds another ZIP, and ours reads the
                        central directory of the end record that closes the
                        file, where that record says, and says it found the
                        other end record, whose directory is not where it
                        says, that the peers read
  same as P: nothing written
                        ours wrote nothing and said why, as the peers P
                        found nothing to write and ran cleanly, and no larger
                        group of peers wrote one tree
  same but letter case  a peer lowers the names we keep in capitals, as
                        some tools do with names written on DOS
  ours partial: ...     we reported an error and wrote less than a peer
  names escaped: ...    the trees agree but for names we keep as "%D0"
                        escapes where a peer reads them in a code page

A name that is ours in another spelling (the stored bytes a peer keeps where
we read them in a code page, or our escapes of bytes that are no UTF-8) is
taken as ours, and the row names the spelling. A name is the same only when
it is the same text: where the bytes a peer keeps are UTF-8, our reading of
them in a code page is another name ("ours reads N name parts as cp437
where P has them as UTF-8 text"), unless the archive itself says the name
is in a code page: a ZIP entry made on DOS, OS/2 or Windows without the
UTF-8 flag or a Unicode path field, a cabinet's file without the UTF-8
attribute, any ARC or ZOO name (name_relation). A later volume of a set is
also held against the peers' reading of the whole set, from its first
volume ("P (whole set)"), as we read the set whichever volume is given.
Every tool gets the password the suite's encrypted archives were made with.
  ours refuses: ...     a peer read it and we wrote nothing, in our words;
                        "(not claimed)" when it is a format we do not read
  peers refuse          we wrote something and no peer did
  all refuse            nobody wrote anything (ours in words)

Before the verdict, two differences are taken out and named in the row: the
trees of peers that wrote GNU sparse members as stored, under the folder GNU
tar names their headers after (GNUSparseFile.N), which ours does not hold;
and a peer's file (empty, or bytes it does not vouch for) for a member it
says it failed, where ours wrote nothing of that member and said it failed
too; a peer left with nothing it vouches for read nothing, and is not
named among the peers that read the archive. Likewise ours' file for a
member ours says fails its CRC check, where no peer wrote that name. Where a ZIP holds an entry's time in UTC (its NTFS or extended time
field), that time is the truth ours is held to. A tool that read a later
volume alone and as the whole set is one tool where times and modes are
counted.

then a count per suite and format, and the gate (gate.py): each row's class
held against expected.tsv. Times and modes are compared only with
the peers whose tree has the same names and bytes as ours: a difference
there is named in the row and makes it "ours wrong" when every such peer
agrees on a value other than ours. A folder that every tool dated at the
time of its own run is undated in the archive: its time is not compared.

Some rules are tried on made trees and archives, by hand (not in CI):
    cd scripts/peer-suites.d && python3 -m unittest test_archives test_gate
"""
import collections
import concurrent.futures
import fnmatch
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import struct
import tempfile
import time
import zipfile
import zlib

import gate

# The command line, read when run (test_archives.py imports the rules alone).
ARGS = sys.argv[1:] if __name__ == '__main__' else []
VX, SUITES, JOBS = (os.path.abspath(ARGS[0]), ARGS[1], int(ARGS[2])) if ARGS else (None, None, 1)
KEEP = ARGS[3] if len(ARGS) > 3 and ARGS[3] else None
PATTERNS = ARGS[4:]
TIMEOUT = 120
os.environ['TZ'] = 'UTC'
os.environ['LC_ALL'] = 'C.UTF-8'
os.umask(0o022)

# -- the suites --------------------------------------------------------------------
# Each suite: its name in the rows, a folder (or file) only its repository
# has, which marks the repository's top, and the folders below that top
# holding its archives. A file's name in the rows is its path in its folder,
# after the folder's own name where a suite has several.
SUITE_TABLE = (
    ('sharpcompress', 'tests/TestArchives/Archives', ['tests/TestArchives/Archives']),
    ('libarchive', 'libarchive/test/test_read_format_zip.zip.uu', ['libarchive/test']),
    ('lhasa', 'test/archives', ['test/archives']),
    ('tar-split', 'archive/tar/testdata', ['archive/tar/testdata']),
    ('klauspost-zip', 'zip/testdata', ['zip/testdata']),
    ('cpython', 'Lib/test/archivetestdata', ['Lib/test/archivetestdata']),
    ('commons-compress', 'src/test/resources/org/apache/commons/compress', ['src/test/resources']),
    ('libmspack', 'libmspack/test/test_files/cabd', ['libmspack/test/test_files/cabd', 'cabextract/test']),
    ('tar-rs', 'tests/archives', ['tests/archives']),
    ('zip2', 'tests/data/legacy', ['tests/data']),
    ('libzip', 'regress/data', ['regress']),
    ('zip4j', 'src/test/resources/test-archives', ['src/test/resources/test-archives']),
    ('dotnet', 'src/System.Formats.Tar.TestData',
     ['src/System.Formats.Tar.TestData', 'src/System.IO.Compression.TestData']),
    ('patool', 'tests/data/t.tar', ['tests/data']),
)

# What the suites hold beside their archives: the trees some archives hold,
# kept unpacked for their tests to compare with, and the suites' programs.
CONTENT_FOLDERS = {'unarchived', 'refzipfolders', 'UncompressedTestFiles', 'programs', 'support'}
NOT_ARCHIVES = re.compile(r'(^(readme|license|makefile|cmakelists\.txt)$)|'
                          r'\.(md|txt|sh|py|pl|c|h|cc|cpp|cmake|csproj|test|in|go|java|json|xml)$', re.I)


def find_suites(top):
    """(suite, folder, name prefix) for every suite folder found below top."""
    found = []
    for dirpath, dirs, _ in os.walk(top, followlinks=True):
        for suite, mark, folders in SUITE_TABLE:
            if os.path.exists(os.path.join(dirpath, mark)):
                for tail in folders:
                    folder = os.path.join(dirpath, tail)
                    if os.path.isdir(folder):
                        found.append((suite, folder, os.path.basename(tail) + '/' if len(folders) > 1 else ''))
        # Folders whose names git quoted ("...) are copies of a few files
        # the snapshot could not name; they hold no archive.
        dirs[:] = [d for d in dirs if not d.startswith(('.', '"'))]
    return sorted(set(found))


def archives_of(suite, folder, decoded):
    """(path, name in the rows) of the archive files of one suite folder;
    libarchive's are uuencoded."""
    if suite == 'libarchive':
        os.makedirs(decoded, exist_ok=True)
        for name in sorted(os.listdir(folder)):
            if name.endswith('.uu'):
                out = os.path.join(decoded, name[:-3])
                subprocess.run(['uudecode', '-o', out, os.path.join(folder, name)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if os.path.exists(out):
                    yield out, name[:-3]
        return
    for dirpath, dirs, files in os.walk(folder, followlinks=True):
        dirs[:] = sorted(d for d in dirs if d not in CONTENT_FOLDERS and not d.startswith(('.', '"')))
        for name in sorted(files):
            if not NOT_ARCHIVES.search(name):
                path = os.path.join(dirpath, name)
                yield path, os.path.relpath(path, folder)


# -- formats and the peers that read them ------------------------------------------
FORMAT_BY_EXTENSION = [
    (r'\.(zip|zipx|jar|z\d\d|zx\d\d)$', 'zip'), (r'\.(tar)$', 'tar'),
    (r'\.(tgz|tar\.gz|gz|z)$', 'gzip'), (r'\.cab$', 'cab'), (r'\.(lzh|lha|lzs)$', 'lha'), (r'\.pma$', 'pmarc'),
    (r'\.(rar|r\d\d|part\d+\.rar)$', 'rar'), (r'\.arj$', 'arj'), (r'\.(arc|pak)$', 'arc'),
    (r'\.zoo$', 'zoo'), (r'\.ace$', 'ace'), (r'\.(uue?|xxe|b64)$', 'text'),
    (r'\.7z$', '7z'), (r'\.(xz|txz|lzma|tlz|lz|lz4|zst|tzst|bz2|tbz|tbz2|lzo)$', 'compressed'),
    (r'\.(cpio|iso|xar|rpm|mtree|warc|a|deb)$', 'other'),
]
MAGIC = [(b'PK\x03\x04', 'zip'), (b'PK\x05\x06', 'zip'), (b'PK\x07\x08', 'zip'), (b'MSCF', 'cab'),
         (b'Rar!', 'rar'), (b'\x60\xea', 'arj'), (b'\x1f\x8b', 'gzip'), (b'\x1f\x9d', 'gzip'),
         (b'7z\xbc\xaf', '7z'), (b'\xfd7zXZ', 'compressed'), (b'BZh', 'compressed'),
         (b'\x28\xb5\x2f\xfd', 'compressed'), (b'**ACE**', 'ace'), (b'ZOO ', 'zoo')]
CLAIMED = {'zip', 'tar', 'gzip', 'cab', 'lha', 'rar', 'arj', 'arc', 'zoo', 'text', 'bh'}


def format_of(path):
    name = os.path.basename(path).lower()
    with open(path, 'rb') as f:
        head = f.read(512)
    for magic, fmt in MAGIC:
        if head.startswith(magic) or (magic == b'**ACE**' and magic in head[:16]):
            return fmt
    if len(head) >= 262 and head[257:262] == b'ustar':
        return 'tar'
    if len(head) > 7 and head[2:5] == b'-lh' or head[2:5] == b'-lz':
        return 'lha'
    for pattern, fmt in FORMAT_BY_EXTENSION:
        if re.search(pattern, name):
            return fmt
    if head[:1] == b'\x1a':
        return 'arc'
    return 'unknown'


# The password the suites' encrypted archives were made with, given to every
# tool alike (an archive without encryption ignores it).
PASSWORDS = {'sharpcompress': 'test', 'libarchive': '12345678', 'zip2': 'helloworld', 'zip4j': 'test123!',
             'patool': 'thereisnotry', 'libzip': 'foofoofoo'}
# Archives of a suite made with a password of their own.
OWN_PASSWORDS = {('libzip', 'data/encrypt.zip'): 'foo', ('libzip', 'data/encrypt-1234.zip'): '1234',
                 ('libzip', 'data/empty-pkware.zip'): '1', ('libzip', 'data/hmac-error.zip'): '1234'}

# Each peer: how it extracts ARCHIVE with PASSWORD into the current folder.
PEERS = {
    '7z': lambda a, pw: ['7z', 'x', '-y', '-bd', f'-p{pw}', a],
    'bsdtar': lambda a, pw: ['bsdtar', '-xf', a, '--passphrase', pw],
    'tar': lambda a, pw: ['tar', '-xf', a],
    'unar': lambda a, pw: ['unar', '-q', '-D', '-f', '-p', pw, '-o', '.', a],
    'unzip': lambda a, pw: ['unzip', '-o', '-q', '-P', pw, a],
    'lhasa': lambda a, pw: ['lhasa', 'xq', a],
    # -v: on through the volumes of a set
    'arj': lambda a, pw: ['arj', 'x', '-y', '-v', f'-g{pw}', a],
    'cabextract': lambda a, pw: ['cabextract', '-q', a],
    'nomarch': lambda a, pw: ['nomarch', a],
    'gzip': None,  # gzip -dN on a copy, below
}
PEERS_OF = {
    'zip': ['unzip', '7z', 'bsdtar', 'unar'], 'tar': ['tar', 'bsdtar', '7z', 'unar'],
    'gzip': ['gzip', '7z'], 'cab': ['cabextract', '7z', 'bsdtar', 'unar'],
    'lha': ['lhasa', '7z', 'bsdtar', 'unar'], 'rar': ['unar', 'bsdtar', '7z'],
    'arj': ['arj', '7z', 'unar'], 'arc': ['nomarch', 'unar'], 'zoo': ['unar'], 'ace': ['unar'],
    'text': ['unar'], 'pmarc': ['lhasa', 'unar'],
}
GENERIC = ['7z', 'bsdtar', 'unar']


# What one tool may put on the disk for one archive: the suites hold sparse
# files of tens of GB (Go's gnu-sparse-big.tar), which a tool that writes
# their holes as zeros would write whole, on a machine others share.
DISK_LIMIT = 4 << 30
STOPPED_AT_LIMIT = f'stopped: it wrote over {DISK_LIMIT >> 30} GiB on the disk'


def allocated(folder):
    """The bytes the files below folder take on the disk (holes take none)."""
    total = 0
    for dirpath, _, files in os.walk(folder):
        for n in files:
            try:
                total += os.lstat(os.path.join(dirpath, n)).st_blocks * 512
            except OSError:
                pass
    return total


def run(cmd, cwd, watch=None):
    """(exit status, what the tool said) of a tool run in cwd; the status
    None, with the reason, where it was stopped: after TIMEOUT seconds, or
    once what it wrote below watch (cwd) passed DISK_LIMIT."""
    watch = watch or cwd
    with tempfile.TemporaryFile() as said:
        tool = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.STDOUT,
                                start_new_session=True)
        began, stopped = time.monotonic(), None
        while True:
            try:
                code = tool.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() - began > TIMEOUT:
                    stopped = f'timed out after {TIMEOUT} s'
                elif allocated(watch) > DISK_LIMIT:
                    stopped = STOPPED_AT_LIMIT
                if stopped:
                    os.killpg(tool.pid, signal.SIGKILL)
                    tool.wait()
                    break
        said.seek(0)
        text = said.read().decode('utf-8', 'replace')
    return (None, stopped) if stopped else (code, text)


def run_peer(peer, archive, folder, password):
    os.makedirs(folder)
    if peer == 'gzip':
        copy = os.path.join(folder, os.path.basename(archive))
        shutil.copy2(archive, copy)
        if not re.search(r'\.(gz|tgz|z|taz)$', copy, re.I):
            os.rename(copy, copy + '.gz')
            copy += '.gz'
        code, said = run(['gzip', '-d', '-N', '-f', os.path.basename(copy)], folder)
        if os.path.exists(copy):
            os.unlink(copy)
        return code, said
    return run(PEERS[peer](archive, password), folder)


# -- trees -------------------------------------------------------------------------
# A file of each content the trees of the archive being judged hold, by its
# SHA-1, so that a difference in bytes can be shown.
SHA_PATHS = {}


BLOCK = 1 << 16
ZEROS = bytes(BLOCK)


def content_digest(path, size):
    """A digest of a file's bytes that is the same whether its zeros are
    holes or written out: runs of zero blocks count by their length, and
    holes are passed over without reading them."""
    h = hashlib.sha1()
    zero_blocks, pos = 0, 0
    with open(path, 'rb') as f:
        fd = f.fileno()
        while pos < size:
            try:
                data = os.lseek(fd, pos, os.SEEK_DATA)
            except OSError:
                data = size  # nothing but a hole to the end
            if data - pos >= BLOCK:
                skipped = (data - pos) // BLOCK
                zero_blocks += skipped
                pos += skipped * BLOCK
                continue
            f.seek(pos)
            block = f.read(min(BLOCK, size - pos))
            if not block:
                break
            if block == ZEROS[:len(block)]:
                zero_blocks += 1
            else:
                if zero_blocks:
                    h.update(b'\0zeros %d\0' % zero_blocks)
                    zero_blocks = 0
                h.update(block)
            pos += len(block)
    h.update(b'\0zeros %d\0size %d' % (zero_blocks, size))
    return h.hexdigest()


def tree(root):
    """rel name -> (kind, size or target, sha or None, mode, mtime, hard-link group)."""
    nodes, inodes = {}, {}
    for dirpath, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(dirpath, n)
            rel = os.fsencode(os.path.relpath(p, root))
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                nodes[rel] = ('link', os.readlink(p), None, None, int(st.st_mtime), None)
            elif stat.S_ISDIR(st.st_mode):
                nodes[rel] = ('dir', None, None, oct(st.st_mode & 0o7777 & ~0o022), int(st.st_mtime), None)
            elif stat.S_ISREG(st.st_mode):
                digest = content_digest(p, st.st_size)
                group = inodes.setdefault((st.st_dev, st.st_ino), rel) if st.st_nlink > 1 else None
                SHA_PATHS.setdefault(digest, p)
                nodes[rel] = ('file', st.st_size, digest, oct(st.st_mode & 0o7777 & ~0o022),
                              int(st.st_mtime), group)
            else:
                nodes[rel] = ('special', None, None, None, None, None)
    # A hard link's group is named by its first name, which differs by walk
    # order: name it by the smallest name of the group instead.
    firsts = collections.defaultdict(list)
    for rel, node in nodes.items():
        if node[5] is not None:
            firsts[node[5]].append(rel)
    for group, names in firsts.items():
        for rel in names:
            n = nodes[rel]
            nodes[rel] = n[:5] + (min(names) if len(names) > 1 else None,)
    return nodes


def content(t):
    """What a tree holds, less modes and times; folders that only hold others
    are implied by their files, so an empty folder counts but a parent does not."""
    parents = {os.path.dirname(r) for r in t}
    return frozenset((r, n[0], n[1], n[2], n[5]) for r, n in t.items()
                     if not (n[0] == 'dir' and r in parents))


def show(name):
    """A name as vx_archive prints it, which keeps a row on one line: each
    byte of a control character (C0, DEL, C1) and each byte that is no
    UTF-8 as \\xNN."""
    out = []
    for c in os.fsencode(name).decode('utf-8', 'surrogateescape'):
        if '\udc80' <= c <= '\udcff':
            out.append(f'\\x{ord(c) - 0xdc00:02x}')
        elif ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f:
            out.append(''.join(f'\\x{b:02x}' for b in c.encode()))
        else:
            out.append(c)
    return ''.join(out)


def unshown(text):
    """The bytes of a name vx_archive printed (show)."""
    return re.sub(rb'\\x([0-9a-f]{2})', lambda m: bytes([int(m.group(1), 16)]), text.encode())


def difference(ours, theirs, limit=3):
    """What theirs holds that ours does not, and the other way, in words."""
    a = {e[0]: e for e in ours}
    b = {e[0]: e for e in theirs}
    only_b = sorted(set(b) - set(a))
    only_a = sorted(set(a) - set(b))
    differ = sorted(r for r in set(a) & set(b) if a[r] != b[r])
    words = []
    if only_b:
        words.append(f'{len(only_b)} missing ({", ".join(show(r) for r in only_b[:limit])})')
    if only_a:
        words.append(f'{len(only_a)} extra ({", ".join(show(r) for r in only_a[:limit])})')
    for r in differ[:limit]:
        x, y = a[r], b[r]
        if x[1] != y[1]:
            words.append(f'{show(r)}: kind {x[1]} vs {y[1]}')
        elif x[1] == 'file' and (x[2] != y[2] or x[3] != y[3]):
            words.append(f'{show(r)}: {bytes_difference(x, y)}')
        elif x[2] != y[2]:
            words.append(f'{show(r)}: target {x[2]!r} vs {y[2]!r}')
        else:
            words.append(f'{show(r)}: hard link {show(x[4]) if x[4] else "none"} vs {show(y[4]) if y[4] else "none"}')
    if len(differ) > limit:
        words.append(f'{len(differ) - limit} more differ')
    return '; '.join(words)


def bytes_difference(x, y, shown=8, counted=1 << 28):
    """How the bytes of two files of the same name differ, in words: the
    sizes where they differ, how many bytes differ over the length both
    have (the first 256 MiB of it), and the first of them with the bytes
    each side has from there."""
    a, b = SHA_PATHS.get(x[3]), SHA_PATHS.get(y[3])
    sizes = f'{x[2]} bytes vs {y[2]}, ' if x[2] != y[2] else f'{x[2]} bytes, '
    if not a or not b:
        return sizes + 'contents differ'
    common = min(x[2], y[2])
    differing, first, at = 0, None, 0
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        while at < min(common, counted):
            ours, theirs = fa.read(BLOCK), fb.read(BLOCK)
            n = min(len(ours), len(theirs), common - at)
            if n <= 0:
                break
            if ours[:n] != theirs[:n]:
                where = [i for i in range(n) if ours[i] != theirs[i]]
                differing += len(where)
                first = at + where[0] if first is None else first
            at += n
        first = common if first is None else first
        fa.seek(first)
        fb.seek(first)
        ours, theirs = fa.read(shown), fb.read(shown)
    within = f'the first {common}' if common <= counted else f'the first {counted} of {common}'
    where = (f'{differing} of {within} differ, first at offset {first}' if differing
             else f'alike over {within}, then at offset {first}')
    return (sizes + f'{where}: ours {ours.hex(" ") or "(end)"}, peer {theirs.hex(" ") or "(end)"}')


def tool_of(peer):
    """The tool behind a peer's label ("unar (whole set)" is unar)."""
    return peer.replace(' (whole set)', '')


def metadata_note(ours_tree, peer_trees, started, exact_times=None):
    """Times and modes held against the peers whose content equals ours. A
    folder every tool dated at or after started (when the extractions
    began) has no time in the archive: its times are each run's clock and
    are not compared. Where the archive holds an entry's time in UTC to the
    second or finer (exact_times), that is the truth: ours at it is right
    whatever the peers, who may read the local DOS time beside it instead,
    and ours off it is wrong, whatever the peers."""
    notes, wrong = [], False
    exact_times = exact_times or {}
    for field, index in (('time', 4), ('mode', 3)):
        for rel, node in sorted(ours_tree.items()):
            if node[0] == 'link' and field == 'mode':
                continue
            values = {p: t[rel][index] for p, t in peer_trees.items() if rel in t}
            if not values or all(v == node[index] for v in values.values()):
                continue
            if field == 'time' and node[0] == 'dir' and min([node[index], *values.values()]) >= started:
                continue  # undated in the archive: each run's own clock
            if field == 'mode' and node[0] == 'dir':
                continue  # folders' modes: each tool its own default
            truth = exact_times.get(rel) if field == 'time' else None
            if truth is not None:
                # The archive's UTC time decides, however the peers split:
                # ours off it is wrong even where a peer shares ours (one
                # that reads the local DOS time beside it, as ours would
                # if it missed the field).
                peers = f'{"/".join(values)} {"/".join(str(v) for v in sorted(set(values.values())))}'
                if node[index] == truth:
                    notes.append(f'time of {show(rel)}: ours {node[index]}, the archive\'s UTC time; {peers}')
                else:
                    notes.append(f'time of {show(rel)}: ours {node[index]}, the archive\'s UTC time {truth}; {peers}')
                    wrong = True
                break
            peers_agree = len(set(values.values())) == 1
            if peers_agree and len(values) >= 1:
                notes.append(f'{field} of {show(rel)}: ours {node[index]}, '
                             f'{"/".join(values)} {next(iter(values.values()))}')
                # A tool that read a later volume alone and as the whole
                # set is still one tool.
                wrong = wrong or len({tool_of(p) for p in values}) >= 2
            break
    return notes, wrong


# -- one archive -------------------------------------------------------------------
# The folder GNU tar names a pax sparse member's header after (GNUSparseFile.PID/NAME), for
# tars that do not read the format to write its stored form into.
SPARSE_PLACEHOLDER = re.compile(rb'(^|/)GNUSparseFile\.\d+(/|$)')


def unread_sparse(ours, trees):
    """The peers that wrote members under a sparse placeholder folder where
    ours holds none: they did not read those members as sparse files."""
    if any(SPARSE_PLACEHOLDER.search(r) for r in ours):
        return []
    return [p for p, t in trees.items() if any(SPARSE_PLACEHOLDER.search(r) for r in t)]


def failed_files(t, peer_said, our_said, ours):
    """A peer's tree without the files (empty, or bytes it does not vouch
    for) it left for members it said it failed, where ours wrote nothing of
    such a member and said so too; and the names taken out."""
    dropped = []
    for r, n in t.items():
        if n[0] != 'file' or r in ours:
            continue
        name = re.escape(os.fsdecode(r))
        # Ours and GNU tar name a member they failed as "path: reason" (ours
        # also as the path that ends an error line: "File fails CRC check:
        # DIR/a/b"); other peers put the name anywhere on a line that says
        # the member failed ("ERROR: Wrong password : a/b", "a/b  (19 B)... Failed!").
        tar_named = re.compile(r'(^|[\s/])' + name + ':')
        ours_named = re.compile(r'(^|[\s/])' + re.escape(show(r)) + r':|^error \d+: .*: (/.*/)?' +
                                re.escape(show(r)) + '$', re.M)
        peer_named = re.compile(r'(^|[\s/])' + name + r'($|[\s:])')
        peer_failed = tar_named.search(peer_said) or any(peer_named.search(line) and DAMAGE_WORDS.search(line)
                                                         for line in peer_said.splitlines())
        if peer_failed and ours_named.search(our_said):
            dropped.append(r)
    return {r: n for r, n in t.items() if r not in dropped}, dropped


OURS_FAILED_CRC = re.compile(r'^error 25151: File fails CRC check: (.+)$', re.M)


def own_failed_files(ours, said, ours_dir, trees):
    """Ours' tree without the files ours wrote for members it says fail
    their CRC check (bytes it does not vouch for), where no peer wrote
    anything under that name: as a peer's failed files are taken out where
    ours wrote nothing (failed_files); and the names taken out."""
    prefix = os.fsencode(ours_dir).rstrip(b'/') + b'/'
    named = set()
    for m in OURS_FAILED_CRC.finditer(said):
        path = unshown(m.group(1))
        named.add(path[len(prefix):] if path.startswith(prefix) else path)
    dropped = [r for r, n in ours.items()
               if n[0] == 'file' and r in named and not any(r in t for t in trees.values())]
    return {r: n for r, n in ours.items() if r not in dropped}, dropped


DAMAGE_WORDS = re.compile(r'error|damage|corrupt|crc|unexpected end|truncat|bad |invalid|'
                          r'premature|broken|failed|cannot|can\'t|not a valid|checksum', re.I)


def peer_reports_damage(peer, code, said):
    if peer == 'unzip':
        return code not in (0, 1, 11)  # 1: warnings, 11: nothing matched
    if peer == '7z':
        return code == 2
    if peer == 'lhasa':
        return code != 0 or bool(DAMAGE_WORDS.search(said))
    return code != 0


FIRST_VOLUME = [(r'\.a\d\d$', '.arj'), (r'\.r\d\d$', '.rar'), (r'\.z\d\d$', '.zip'), (r'\.\d\d\d$', '.001'),
                (r'\.part\d+\.rar$', None)]


def first_volume(archive):
    """The first volume of the set archive belongs to, when archive is a later one."""
    for pattern, ext in FIRST_VOLUME:
        m = re.search(pattern, archive, re.I)
        if not m:
            continue
        if ext is None:
            for digits in ('1', '01', '001'):
                first = archive[:m.start()] + f'.part{digits}.rar'
                if os.path.exists(first) and first != archive:
                    return first
            return None
        first = archive[:m.start()] + ext
        return first if os.path.exists(first) and first != archive else None
    return None


def one(job):
    suite, archive, name, work = job
    fmt = format_of(archive)
    password = OWN_PASSWORDS.get((suite, name), PASSWORDS.get(suite, 'password'))
    ours_dir = os.path.join(work, 'ours')
    os.makedirs(ours_dir)
    started = int(time.time())
    SHA_PATHS.clear()
    code, said = run([VX, 'extract', archive, ours_dir, password], work, ours_dir)
    our_words = '; '.join(l[6:] if l.startswith('error ') else l
                          for l in said.splitlines() if l.startswith('error'))[:300]
    ours = tree(ours_dir)
    trees, reports, peer_said = {}, {}, {}
    quiet = []  # the peers that found nothing to write and said all went well
    sources = [(archive, '')]
    first = first_volume(archive)
    if first:
        # A later volume: the peers read it alone and the set from its
        # first volume; we read the set whichever volume is given.
        sources.append((first, ' (whole set)'))
    for source, label in sources:
        for peer in PEERS_OF.get(format_of(source), GENERIC):
            folder = os.path.join(work, peer + ('-set' if label else ''))
            pcode, psaid = run_peer(peer, source, folder, password)
            t = tree(folder)
            if not label:
                reports[peer] = peer_reports_damage(peer, pcode, psaid)
                if not t and pcode == 0:
                    quiet.append(peer)
            if t:
                trees[peer + label] = t
                peer_said[peer + label] = psaid
    asides = []
    unread = unread_sparse(ours, trees)
    if unread:
        asides.append(f'{"/".join(unread)} set aside: they write GNU sparse members as stored, under '
                      f'the placeholder folder GNUSparseFile.N')
        for p in unread:
            del trees[p]
    for p in list(trees):
        trees[p], dropped = failed_files(trees[p], peer_said[p], said, ours)
        if dropped:
            asides.append(f'{p} leaves {", ".join(show(r) for r in dropped)}, which it says it failed, '
                          f'as we say and write nothing')
        if dropped and not trees[p]:
            # Nothing left that the peer vouches for: it did not read the
            # archive, and is not named among those that did (a peer that
            # wrote nothing of an empty archive still read it).
            del trees[p]
    ours, dropped = own_failed_files(ours, said, ours_dir, trees)
    if dropped:
        asides.append(f'ours leaves {", ".join(show(r) for r in dropped)}, which it says fails its CRC check '
                      f'and no peer writes')
    evidence = Evidence(started, refused_through_links(said), lha_unicode_names(archive) if fmt == 'lha' else None,
                        zip_exact_times(archive) if fmt == 'zip' else {}, legacy_names(archive, fmt), archive,
                        set(NAMELESS_SAID.findall(said)), peer_said, stored_checks(archive, fmt),
                        other_ending_said(said) if fmt == 'zip' else None)
    if code is None:
        # No answer in the time given, or more written than the check
        # allows: a class of its own, whatever it wrote.
        kind = 'ours stopped at the disk limit' if said == STOPPED_AT_LIMIT else 'ours timed out'
        row = f'ours {said}' + (
            f', having written {len(ours)} entries' if ours else ', nothing written') + (
            f'; {"/".join(trees)} read it' if trees else '; no peer read it')
    else:
        kind, row = judge(fmt, ours, code, our_words, trees, reports, evidence, quiet)
    verdict = (kind, row + (f' ({"; ".join(asides)})' if asides else ''))
    if not KEEP:
        shutil.rmtree(work, ignore_errors=True)
    return suite, name, fmt, verdict


# The code pages whose names we read (and a few others the writers used):
# a peer that keeps a name's stored bytes, or decodes them in one of these,
# is held against ours with the name translated.
CODE_PAGES = ('cp437', 'cp850', 'cp852', 'cp866', 'cp1250', 'cp1251', 'cp1252', 'koi8_r', 'cp932',
              'shift_jis', 'gbk', 'big5', 'cp949', 'euc_jp', 'iso8859_2', 'iso8859_5')
CLAIMED_PAGES = set(CODE_PAGES)


def unescaped(name):
    """Our escapes of name bytes that are no UTF-8 ("%D0") back into bytes."""
    return re.sub(rb'%([0-9A-F]{2})', lambda m: bytes([int(m.group(1), 16)]), name)


def is_utf8(name):
    try:
        name.decode('utf-8')
        return True
    except UnicodeDecodeError:
        return False


def name_relation(ours, theirs, legacy=False):
    """How our name and a peer's name of the same entry relate, or None.
    A peer that keeps a name's stored bytes where we read them in a code
    page holds no text of its own when those bytes are no UTF-8; bytes that
    are UTF-8 are that text, and our reading of them in a page is another
    name, unless the archive itself says the name is in a page (legacy: a
    ZIP entry of a DOS or Windows host without the UTF-8 flag, a format
    whose names are always a code page's)."""
    try:
        ours_text = ours.decode('utf-8')
    except UnicodeDecodeError:
        return None
    raw = unescaped(ours)
    for page in CODE_PAGES:
        try:
            if theirs.decode(page) == ours_text and theirs != ours:
                if is_utf8(theirs) and not legacy:
                    return ('misread', page)  # the peer has the text, we read it in a page
                return ('decoded', page)  # the peer keeps the bytes, we decode them
        except UnicodeDecodeError:
            pass
        if raw != ours:
            try:
                if raw.decode(page) == theirs.decode('utf-8'):
                    return ('escaped, peer decodes', page)
            except UnicodeDecodeError:
                pass
    if raw != ours and raw == theirs:
        return ('escaped', None)  # the peer writes the bytes, we escape them
    return None


def split_at_trail_byte(ours, theirs):
    """The double-byte code page in which a peer that keeps the stored bytes
    took the second byte of a character for the backslash separator (0x5C:
    the second byte of many CP932 and GBK characters), which our name read
    in that page explains whole; None otherwise."""
    try:
        ours_text = ours.decode('utf-8')
    except UnicodeDecodeError:
        return None
    stored = theirs.replace(b'/', b'\\')
    for page in ('cp932', 'shift_jis', 'gbk', 'big5', 'cp949'):
        try:
            if ours_text.replace('/', '\\').encode(page) == stored and ours.count(b'/') != theirs.count(b'/'):
                return page
        except UnicodeEncodeError:
            pass
    return None


def translated(mine, theirs, legacy=frozenset()):
    """theirs with each name that is ours in another spelling given our
    spelling, and what was translated; a name we read in a page where the
    peer has its UTF-8 text is not ours, and is counted as misread.
    legacy: the stored names (and their parts) the archive says are in a
    code page, or ALL_LEGACY."""
    our_names = {e[0] for e in mine} - {e[0] for e in theirs}
    relations = {}
    out = set()
    for e in theirs:
        name = e[0]
        if name in {m[0] for m in mine}:
            out.add(e)
            continue
        misread = []
        for candidate in sorted(our_names):
            split = split_at_trail_byte(candidate, name)
            if split and is_utf8(name) and not in_legacy(name, legacy):
                misread = [('misread', split)]
                continue
            if split:
                relations[('split', split)] = relations.get(('split', split), 0) + 1
                e = (candidate,) + e[1:]
                our_names.discard(candidate)
                break
            parts_o, parts_t = candidate.split(b'/'), name.split(b'/')
            if len(parts_o) != len(parts_t):
                continue
            rel = [None if a == b else name_relation(a, b, in_legacy(b, legacy) or in_legacy(name, legacy))
                   for a, b in zip(parts_o, parts_t)]
            if not all(r is not None or a == b for r, a, b in zip(rel, parts_o, parts_t)):
                continue
            if any(r and r[0] == 'misread' for r in rel):
                misread = [r for r in rel if r and r[0] == 'misread']
                continue
            for r in rel:
                if r:
                    relations[r] = relations.get(r, 0) + 1
            e = (candidate,) + e[1:]
            our_names.discard(candidate)
            break
        else:
            for r in misread:
                relations[r] = relations.get(r, 0) + 1
        out.add(e)
    return frozenset(out), relations


# The archive's word that every name is in a code page.
ALL_LEGACY = 'all'


def in_legacy(name, legacy):
    return legacy == ALL_LEGACY or name in legacy


def zip_legacy_names(archive):
    """The stored names, and their parts, of a ZIP's entries made on DOS,
    OS/2 or Windows (FAT, HPFS, NTFS, VFAT) without the UTF-8 flag or a
    Unicode path field: names in the host's code page."""
    names = set()
    try:
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
    except Exception:  # noqa: BLE001 - an archive Python cannot read says nothing here
        return names
    for info in infos:
        if info.flag_bits & 0x800 or info.create_system not in (0, 6, 10, 14):
            continue
        at, unicode_field = 0, False
        while at + 4 <= len(info.extra):
            kind, size = struct.unpack_from('<HH', info.extra, at)
            unicode_field = unicode_field or kind == 0x7075
            at += 4 + size
        if unicode_field:
            continue
        stored = info.orig_filename.encode('cp437', 'replace')
        names.add(stored.rstrip(b'/'))
        names.update(stored.replace(b'\\', b'/').split(b'/'))
    return names


def cab_legacy_names(archive):
    """The stored names, and their parts, of a cabinet's files without the
    UTF-8 attribute (0x80): names in the OEM code page."""
    names = set()
    with open(archive, 'rb') as f:
        data = f.read(1 << 22)
    if data[:4] != b'MSCF' or len(data) < 36:
        return names
    at, count = struct.unpack_from('<I', data, 16)[0], struct.unpack_from('<H', data, 28)[0]
    for _ in range(count):
        if at + 16 > len(data):
            break
        attributes = struct.unpack_from('<H', data, at + 14)[0]
        end = data.find(b'\0', at + 16)
        if end < 0:
            break
        stored = data[at + 16:end]
        if not attributes & 0x80:
            names.add(stored.replace(b'\\', b'/'))
            names.update(stored.split(b'\\'))
        at = end + 1
    return names


def legacy_names(archive, fmt):
    """What the archive itself says of its names' character set: the stored
    names in a code page (see name_relation), or ALL_LEGACY where the
    format has no other (ARC, ZOO)."""
    if fmt == 'zip':
        return zip_legacy_names(archive)
    if fmt == 'cab':
        return cab_legacy_names(archive)
    if fmt in ('arc', 'zoo'):
        return ALL_LEGACY
    return frozenset()


def climbs(name):
    """Whether a name written by a peer has a '..' part, with either slash."""
    return b'..' in name.replace(b'\\', b'/').split(b'/')


def less_than(mine, theirs):
    """Whether ours holds less than a peer: every entry of ours is theirs, or
    a folder of theirs whose files we did not write, and theirs holds more."""
    theirs_names = {e[0] for e in theirs}
    ours_only = mine - theirs
    return all(e[1] == 'dir' and any(n.startswith(e[0] + b'/') for n in theirs_names) for e in ours_only) \
        and len(mine - ours_only) < len(theirs)


def peer_says_failed(rel, said):
    """Whether a peer's words name the member as one it failed: GNU tar's
    "path: reason", or the name on a line that says it failed ("ERROR:
    Wrong password : a/b", "a/b  (19 B)... Failed!", "t.txt  warning, bad
    CRC")."""
    name = re.escape(os.fsdecode(rel))
    tar_named = re.compile(r'(^|[\s/])' + name + ':')
    peer_named = re.compile(r'(^|[\s/])' + name + r'($|[\s:])')
    return bool(tar_named.search(said)) or any(peer_named.search(line) and DAMAGE_WORDS.search(line)
                                               for line in said.splitlines())


def crc16_arc(data, crc=0):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stored_checks(archive, fmt):
    """{stored name: (its CRC, how to compute one)} the archive holds for
    its files, where this script reads them: a ZIP's CRC-32 (central
    directory), an ARC's CRC-16. Empty for any other format."""
    checks = {}
    if fmt == 'zip':
        try:
            with zipfile.ZipFile(archive) as z:
                for info in z.infolist():
                    checks[os.fsencode(info.filename.rstrip('/'))] = (info.CRC, zlib.crc32)
        except Exception:  # noqa: BLE001 - an archive Python cannot read says nothing here
            pass
    elif fmt == 'arc':
        with open(archive, 'rb') as f:
            data = f.read(1 << 24)
        at = 0
        while at + 29 <= len(data) and data[at] == 0x1A and data[at + 1] not in (0,):
            name = data[at + 2:at + 15].split(b'\0')[0]
            packed, crc = struct.unpack_from('<I', data, at + 15)[0], struct.unpack_from('<H', data, at + 23)[0]
            checks[name] = (crc, crc16_arc)
            at += (25 if data[at + 1] == 1 else 29) + packed
    return checks


def check_holds(path, check):
    """Whether the file's bytes give the CRC the archive stores for it."""
    value, compute = check
    crc = 0
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(BLOCK), b''):
            crc = compute(block, crc)
    return crc == value


def emptied_where_failed(mine, theirs, peers, code, words, reports, evidence):
    """The entries the peers wrote empty, or wrote with bytes they name as
    failed (a bad CRC) where ours wrote bytes this script finds give the
    CRC the archive stores, where ours wrote data and said nothing, when
    that is the whole difference and each of those peers said it failed:
    ours passed the entry's own check (a CRC the extractor holds every
    entry against) where the peers could not decode it. None for any other
    difference."""
    a = {e[0]: e for e in mine}
    b = {e[0]: e for e in theirs}
    emptied = [r for r in set(a) | set(b) if a.get(r) != b.get(r)]

    def failed(r):
        if b[r][2] == 0:
            return True
        check = evidence.checks.get(r)
        return check is not None and SHA_PATHS.get(a[r][3]) is not None and \
            check_holds(SHA_PATHS[a[r][3]], check) and \
            all(peer_says_failed(r, evidence.peer_said.get(p, '')) for p in peers)
    if code == 0 and not words and emptied and all(
            r in a and r in b and a[r][1] == b[r][1] == 'file' and a[r][2] > 0 and failed(r)
            for r in emptied) and all(reports.get(tool_of(p)) for p in peers):
        return emptied
    return None


def stopped_at_damage(mine, theirs, peers, agree, others, reports):
    """The peers that vouch for what ours wrote beyond the larger group's
    tree, when that group only stopped short (all it wrote is ours) and one
    of its peers reported damage there, and at least as many peers outside
    it wrote each entry ours has beyond it, byte for byte: a reader that
    stops at damage says nothing about what lies past it. None otherwise."""
    extra = mine - theirs
    if not extra or not theirs <= mine or not any(reports.get(tool_of(p)) for p in peers):
        return None
    outside = [(k, v) for k, v in others.items() if v != peers] + [(mine, agree)]
    for e in extra:
        if sum(len(v) for k, v in outside if e in k) < len(peers):
            return None
    return '/'.join(p for k, v in outside if extra & k for p in v)


def crc_vouches_beyond(mine, theirs, peers, reports, evidence):
    """Why ours is right where it writes files beyond the peers' tree and
    the rest is the same, in words: one of those peers reported damage, and
    each file ours writes beyond them gives the CRC the archive stores for
    it (stored_checks), as this script computes it; an empty folder beyond
    them holds no data to be wrong. None otherwise."""
    extra = {e for e in mine - theirs if e[1] != 'dir'}
    if not extra or not theirs <= mine or not any(reports.get(tool_of(p)) for p in peers):
        return None
    for e in extra:
        path = SHA_PATHS.get(e[3]) if e[1] == 'file' else None
        if path is None or e[0] not in evidence.checks or not check_holds(path, evidence.checks[e[0]]):
            return None
    which = (f'the file ours writes beyond the peers below ({show(next(iter(extra))[0])})' if len(extra) == 1 else
             f'each of the {len(extra)} files ours writes beyond the peers below ({show(sorted(extra)[0][0])} first)')
    return f'the CRC the archive stores for {which} is that of its bytes'



# What the script knows beside the trees: when the extractions began, the
# entries ours refused because they pass through a symbolic link an earlier
# entry made ({entry: link}), the names the archive itself stores in UTF-16
# (a set of paths of files, or None where it does not store them so), the
# entries' UTC times, the names the archive says are in a code page, the
# archive's path, the names ours gave entries stored without one, what
# each peer said, and the CRCs the archive stores (stored_checks).
Evidence = collections.namedtuple('Evidence', 'started through unicode_names exact_times legacy archive nameless '
                                                'peer_said checks other_ending')

THROUGH_LINK = re.compile(r'^error 25245: Invalid file name: (.+): it passes through (.+), '
                          r'a symbolic link an earlier entry of this archive made$', re.M)


def refused_through_links(said):
    return {unshown(m.group(1)): unshown(m.group(2)) for m in THROUGH_LINK.finditer(said)}


def utf16_path(body):
    """An LHA UTF-16 field as UTF-8 bytes, its unit 0xFFFF a separator."""
    units = [body[i:i + 2] for i in range(0, len(body) - 1, 2)]
    parts, part = [], b''
    for u in units + [b'\xff\xff']:
        if u == b'\xff\xff':
            if part:
                parts.append(part.decode('utf-16-le', 'surrogatepass').encode('utf-8', 'surrogateescape'))
            part = b''
        else:
            part += u
    return b'/'.join(parts)


def zip_exact_times(archive):
    """The modification times, in whole UTC seconds, that a ZIP's central
    directory holds beside the local DOS time: the NTFS field (0x000A, tag
    1) or the extended timestamp (0x5455); by entry name as extracted."""
    times = {}
    try:
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
    except Exception:
        return times
    for info in infos:
        extra, at, found = info.extra, 0, None
        while at + 4 <= len(extra):
            kind, size = struct.unpack_from('<HH', extra, at)
            body = extra[at + 4:at + 4 + size]
            if kind == 0x000A and len(body) >= 32 and struct.unpack_from('<HH', body, 4) == (1, 24):
                found = struct.unpack_from('<Q', body, 8)[0] // 10**7 - 11644473600
            elif kind == 0x5455 and len(body) >= 5 and body[0] & 1 and found is None:
                found = struct.unpack_from('<i', body, 1)[0]
            at += 4 + size
        if found is not None:
            name = info.orig_filename.rstrip('/')
            times[os.fsencode(name)] = found
    return times


def lha_unicode_names(archive):
    """The files of an LHA archive of level 1 or 2 whose every file names
    its folder or itself in UTF-16 (extended headers 0x45 and 0x44): for
    each, (folder, name, stored folder, stored name), folder or name None
    where only the stored bytes (0x02, 0x01 or the base header) name it. None when an entry
    has neither or the headers are not read whole."""
    with open(archive, 'rb') as f:
        data = f.read()
    at, files = 0, []
    while at + 26 <= len(data) and data[at] != 0:
        level = data[at + 20]
        if data[at + 2:at + 4] != b'-l' or level not in (1, 2):
            return None
        packed = struct.unpack_from('<I', data, at + 7)[0]
        if level == 1:
            head = data[at] + 2
            stored = data[at + 22:at + 22 + data[at + 21]]
            nxt = struct.unpack_from('<H', data, at + head - 2)[0]
            ext, end_of_entry = at + head, at + head + packed
        else:
            head = struct.unpack_from('<H', data, at)[0]
            stored = b''
            nxt = struct.unpack_from('<H', data, at + 24)[0]
            ext, end_of_entry = at + 26, at + head + packed
        name = folder = None
        stored_folder = b''
        while nxt:
            if nxt < 3 or ext + nxt > len(data):
                return None
            kind, body = data[ext], data[ext + 1:ext + nxt - 2]
            if kind == 0x01:
                stored = body
            elif kind == 0x02:
                stored_folder = body.replace(b'\xff', b'/').strip(b'/')
            elif kind == 0x44:
                name = utf16_path(body)
            elif kind == 0x45:
                folder = utf16_path(body)
            ext, nxt = ext + nxt, struct.unpack_from('<H', data, ext + nxt - 2)[0]
        if data[at + 2:at + 7] != b'-lhd-':
            if name is None and folder is None:
                return None
            files.append((folder, name, stored_folder, stored))
        at = end_of_entry
    return files or None


def names_known(mine, theirs, evidence):
    """Why ours is right where the trees differ in names alone, in words:
    each file of ours has the folder and name the archive stores in UTF-16
    (a part stored only in a code page read in one of CODE_PAGES), the
    peer's files do not, and the files hold the same bytes; None where the
    script cannot tell."""
    truth = evidence.unicode_names
    if truth is None:
        return None

    def matches(path, entry):
        folder, _, name = path.rpartition(b'/')
        want_folder, want_name, stored_folder, stored = entry

        def read(text, want, raw):
            if want is not None:
                return text == want
            return text == raw or any(raw.decode(page, 'replace').encode('utf-8') == text for page in CODE_PAGES)
        return read(folder, want_folder, stored_folder) and read(name, want_name, stored)

    def all_match(files):
        left = list(truth)
        for path in sorted(files):
            hit = next((e for e in left if matches(path, e)), None)
            if hit is None:
                return False
            left.remove(hit)
        return not left

    ours_files = {e[0] for e in mine if e[1] == 'file'}
    their_files = {e[0] for e in theirs if e[1] == 'file'}
    same_bytes = sorted(e[1:] for e in mine if e[1] == 'file') == sorted(e[1:] for e in theirs if e[1] == 'file')
    if same_bytes and all_match(ours_files) and not all_match(their_files):
        return 'the names are those the archive stores in UTF-16 (extended headers 0x44 and 0x45)'
    return None


def links_written_as_files(mine, theirs, evidence):
    """Why ours is right where the trees differ, in words: ours refused the
    entries that pass through a symbolic link an earlier entry made (written
    through it they land outside the target folder), which the peer writes
    inside only because it wrote that link as a plain file named
    "link|target", the stored form of an LHA link, where ours made the link.
    None for any other difference."""
    a = {e[0]: e for e in mine}
    b = {e[0]: e for e in theirs}
    links = {r: e[2] for r, e in a.items() if e[1] == 'link'}
    spelled = {r + b'|' + os.fsencode(t): r for r, t in links.items()}
    refused = [r for r in set(b) - set(a)
               if evidence.through.get(r) in links and r.startswith(evidence.through[r] + b'/')]
    if not refused or any(a[r] != b[r] for r in set(a) & set(b)):
        return None
    if not all(r in spelled or r in refused for r in set(b) - set(a)):
        return None
    if not all(r in links and r + b'|' + os.fsencode(links[r]) in b for r in set(a) - set(b)):
        return None
    return (f'ours refuses {len(refused)} {"entry" if len(refused) == 1 else "entries"} that pass through a '
            f'symbolic link an earlier entry made (written through it they land outside the target folder, '
            f'{show(refused[0])} first), which the peers below write inside because they write that link as a '
            f'file named "link|target"')


UNNAMED = re.compile(rb'^unnamed(-\d+)?$')
NAMELESS_SAID = re.compile(r'^error 25245: Invalid file name: .*/(unnamed(?:-\d+)?): entry \d+ of the archive has no name',
                           re.M)


def nameless_named_after_archive(mine, theirs, evidence):
    """Why ours is right where the trees differ in names alone, in words:
    the entries stored without a name, which ours writes as "unnamed"
    ("unnamed-2" ...) and says so, the peer writes under the archive's own
    name less its extension (7z's and unar's choice), the bytes alike. None
    for any other difference."""
    a = {e[0]: e for e in mine}
    b = {e[0]: e for e in theirs}
    ours_only, theirs_only = set(a) - set(b), set(b) - set(a)
    if not ours_only or not theirs_only or any(a[r] != b[r] for r in set(a) & set(b)):
        return None
    stem = os.fsencode(os.path.splitext(os.path.basename(evidence.archive))[0])
    said = {os.fsencode(n) for n in evidence.nameless}
    if not all(UNNAMED.match(r) and r in said and a[r][1] == 'file' for r in ours_only):
        return None
    # Every entry the peer named so is one of the nameless entries' bytes
    # (of several, the last one written under that name).
    contents = {a[r][1:4] for r in ours_only}
    if not all(r.startswith(stem) and b[r][1:4] in contents for r in theirs_only):
        return None
    return (f'ours writes {len(ours_only)} {"entry" if len(ours_only) == 1 else "entries"} stored without a name '
            f'as "unnamed" and says so, which the peers below name after the archive')


def crc_decides(mine, theirs, evidence):
    """Why ours is right where the trees differ in the bytes of files alone,
    in words: for each such file the archive stores a CRC (stored_checks),
    which ours' bytes give and the peer's do not, as this script computes
    it. None for any other difference."""
    a = {e[0]: e for e in mine}
    b = {e[0]: e for e in theirs}
    if set(a) != set(b):
        return None
    differ = [r for r in a if a[r] != b[r]]
    if not differ or not all(a[r][1] == b[r][1] == 'file' and r in evidence.checks for r in differ):
        return None
    for r in differ:
        ours, peer = SHA_PATHS.get(a[r][3]), SHA_PATHS.get(b[r][3])
        if not ours or not peer or not check_holds(ours, evidence.checks[r]) or \
                check_holds(peer, evidence.checks[r]):
            return None
    return (f'the CRC the archive stores for {len(differ)} {"file" if len(differ) == 1 else "files"} '
            f'({show(differ[0])} first) is that of the bytes ours writes, not of those the peers below write')


OTHER_ENDING_SAID = re.compile(r"the archive's comment holds another end record, at offset (\d+), whose central "
                               r"directory is not where it says")


def other_ending_said(said):
    """The offset of the second ZIP end record ours said it found inside
    the archive's comment, or None."""
    m = OTHER_ENDING_SAID.search(said)
    return int(m.group(1)) if m else None


ZIP_END = b'PK\x05\x06'
ZIP_CENTRAL = b'PK\x01\x02'


def zip_directory_names(data, end):
    """The names of the central directory the ZIP end record at `end`
    points at, where that directory lies exactly where the record says
    (ending at the record); None where it does not."""
    count, size, start = struct.unpack_from('<HII', data, end + 10)
    if start + size != end:
        return None
    names, at = set(), start
    for _ in range(count):
        if data[at:at + 4] != ZIP_CENTRAL or at + 46 > end:
            return None
        name_len, extra_len, comment_len = struct.unpack_from('<HHH', data, at + 28)
        names.add(data[at + 46:at + 46 + name_len].rstrip(b'/'))
        at += 46 + name_len + extra_len + comment_len
    return names if at == end else None


def end_record_inside_comment(mine, theirs, evidence):
    """Why ours is right where a ZIP's comment holds another ZIP, in words:
    the end record that closes the file (its comment runs to the end)
    finds its central directory where it says, and that directory names
    ours' entries and not all the peer's; the peer read the end record
    ours said it found inside that comment, whose directory is not where
    it says. None for any other difference."""
    other = evidence.other_ending
    if other is None or os.path.getsize(evidence.archive) > 1 << 20:
        return None
    with open(evidence.archive, 'rb') as f:
        data = f.read()
    own = [p for p in range(len(data) - 22, max(-1, len(data) - 22 - 65536), -1)
           if data[p:p + 4] == ZIP_END and p + 22 + struct.unpack_from('<H', data, p + 20)[0] == len(data)
           and zip_directory_names(data, p) is not None]
    if len(own) != 1 or not (own[0] + 22 <= other <= len(data) - 22) or data[other:other + 4] != ZIP_END \
            or zip_directory_names(data, other) is not None:
        return None
    names = zip_directory_names(data, own[0])
    if {e[0] for e in mine} != names or {e[0] for e in theirs} <= names:
        return None
    return (f'the end record closing the file (offset {own[0]}) finds its central directory where it says, '
            f'which names ours\' entries; the peers below read the end record inside the archive\'s comment '
            f'(offset {other}), whose directory is not where it says, as ours says')


def explained(mine, theirs, evidence):
    return names_known(mine, theirs, evidence) or links_written_as_files(mine, theirs, evidence) or \
        nameless_named_after_archive(mine, theirs, evidence) or crc_decides(mine, theirs, evidence) or \
        end_record_inside_comment(mine, theirs, evidence)


def judge(fmt, ours, code, words, trees, reports, evidence, quiet=()):
    said = f' [we said: {words}]' if words else ''
    if not ours and quiet and words:
        # Nothing to write, as the peers that ran cleanly found: the same
        # when no larger group of peers wrote one tree.
        writers = collections.defaultdict(list)
        for peer, t in trees.items():
            writers[content(t)].append(peer)
        if len(quiet) >= max((len(v) for v in writers.values()), default=0):
            others = '; '.join(f'{"/".join(v)} differs: {difference(frozenset(), k)}' for k, v in writers.items())
            return ('same', f'same as {"/".join(quiet)}: nothing written' + (f'; {others}' if others else '') + said)
    if not ours:
        if not trees:
            return ('all refuse', 'all refuse' + (f' (ours: {words})' if words else ' (ours silent)'))
        readers = '/'.join(trees)
        if not words:
            return ('ours wrong', f'ours wrong: silent, nothing written; {readers} read it')
        claimed = '' if fmt in CLAIMED else ' (not claimed)'
        return ('ours refuses' + claimed, f'ours refuses{claimed}: {words}; {readers} read it')
    if not trees:
        return ('peers refuse', 'peers refuse' + said)
    mine = content(ours)
    groups = collections.defaultdict(list)
    name_notes = collections.Counter()
    for peer, t in trees.items():
        theirs, relations = translated(mine, content(t), evidence.legacy)
        for (kind, page), n in relations.items():
            name_notes[(kind, page, peer)] += n
        groups[theirs].append(peer)
    notes_words, misread_words = [], []
    escaped_where_decoded = []
    for (kind, page, peer), n in sorted(name_notes.items(), key=str):
        if kind == 'decoded':
            notes_words.append(f'ours reads {n} name parts as {page} where {peer} keeps the stored bytes')
        elif kind == 'split':
            notes_words.append(f'ours reads {n} names as {page} where {peer} keeps the stored bytes and reads '
                               f'each 0x5C byte, the second byte of some characters there, as a backslash')
        elif kind == 'escaped':
            notes_words.append(f'ours escapes {n} name parts that are no UTF-8 where {peer} writes the bytes')
        elif kind == 'misread':
            misread_words.append(f'ours reads {n} name parts as {page} where {peer} has them as UTF-8 text '
                                 f'and the archive names no code page for them')
        else:
            escaped_where_decoded.append(f'{peer} reads {n} as {page}')
    agree = groups.get(mine, [])
    others = {k: v for k, v in groups.items() if k != mine}
    largest = max(len(p) for p in groups.values())
    names = f' (names: {"; ".join(notes_words + misread_words)})' if notes_words or misread_words else ''
    misread = f' (names: {"; ".join(misread_words)})' if misread_words else ''
    if escaped_where_decoded and agree:
        return ('names escaped', f'ours escapes names the peers read: {"; ".join(escaped_where_decoded)}{said}')
    if agree:
        notes, meta_wrong = metadata_note(ours, {p: trees[p] for p in agree}, evidence.started,
                                          evidence.exact_times)
        base = 'same' if not others else f'same as {"/".join(agree)}; ' + '; '.join(
            f'{"/".join(v)} differs: {difference(mine, k)}' for k, v in others.items())
        whole_set = [p for p in agree if p.endswith('(whole set)')]
        if len(agree) < largest and not whole_set:
            bigger = [v for v in others.values() if len(v) > len(agree)][0]
            theirs = [k for k, v in others.items() if v == bigger][0]
            emptied = emptied_where_failed(mine, theirs, bigger, code, words, reports, evidence)
            if emptied:
                return ('ours right', f'ours right: {"/".join(bigger)} write {len(emptied)} {"file" if len(emptied) == 1 else "files"} '
                        f'empty or with bytes they report failing where ours (as {"/".join(agree)}) writes the data and its check holds: '
                        f'{difference(mine, theirs)}')
            why = explained(mine, theirs, evidence)
            if why:
                return ('ours right', f'ours right: {why}; {"/".join(bigger)}: {difference(mine, theirs)}; '
                        f'{"/".join(agree)} agree{said}')
            why = crc_vouches_beyond(mine, theirs, bigger, reports, evidence)
            if why:
                return ('ours right', f'ours right: {why}; {"/".join(bigger)}: {difference(mine, theirs)}; '
                        f'{"/".join(agree)} agree{said}')
            vouched = stopped_at_damage(mine, theirs, bigger, agree, others, reports)
            if vouched:
                damaged = '/'.join(p for p in bigger if reports.get(tool_of(p)))
                return ('ours right', f'ours right, as {"/".join(agree)}: {"/".join(bigger)} stop before what '
                        f'ours writes beyond them ({damaged} report damage there), which {vouched} write the same: '
                        f'{difference(mine, theirs)}{said}')
            if code != 0 and words and less_than(mine, theirs):
                return ('ours partial', f'ours partial, as {"/".join(agree)}: {difference(mine, theirs)} '
                        f'against {"/".join(bigger)}{said}')
            return ('ours wrong', f'ours wrong: only {"/".join(agree)} agree; {"/".join(bigger)}: '
                    f'{difference(mine, [k for k, v in others.items() if v == bigger][0])}{misread}{said}')
        # Peers that failed what ours failed agree with ours; one that read
        # more still shows ours partial, but not by a name that climbs out
        # of the target, which ours refuses to write on purpose.
        more = [v for k, v in others.items() if less_than(mine, frozenset(e for e in k if not climbs(e[0])))]
        if code != 0 and words and more:
            return ('ours partial', f'ours partial, as {"/".join(agree)}: '
                    f'{difference(mine, [k for k, v in others.items() if v == more[0]][0])} against '
                    f'{"/".join(more[0])}{said}')
        if meta_wrong:
            return ('ours wrong', f'ours wrong: {"; ".join(notes)}{said}')
        # Damage: most peers that wrote our tree said the archive is damaged,
        # and at least two peers did (a peer that wrote another tree may have
        # failed its own way, on a method it lacks).
        damaged = sorted(p for p in reports if reports[p])
        agreeing = [p for p in agree if p in reports]
        if code == 0 and agreeing and 2 * sum(reports[p] for p in agreeing) > len(agreeing) and \
                (len(damaged) >= 2 or len(reports) == 1):
            return ('damage unsaid', f'damage unsaid: {"/".join(damaged)} report damage; '
                    f'we reported nothing' + (f' ({"; ".join(notes)})' if notes else ''))
        if notes:
            base += ' (' + '; '.join(notes) + ')'
        return ('same', base + names + said)
    best = max(groups.items(), key=lambda kv: len(kv[1]))
    diff = difference(mine, best[0])
    folded = {(e[0].lower(),) + e[1:] for e in mine}
    if folded == set(best[0]) and all(e[0] == e[0].upper() for e in mine):
        return ('same', f'same but letter case: {"/".join(best[1])} lower the names stored in '
                f'capitals, as written on DOS{said}')
    # We said what we could not write, and a peer wrote all we wrote and
    # more: partial, whichever peer that is (where every peer writes its own
    # tree, the largest group need not be the one).
    fuller = [kv for kv in groups.items() if less_than(mine, kv[0])]
    if code != 0 and words and fuller:
        k, v = max(fuller, key=lambda kv: len(kv[1]))
        return ('ours partial', f'ours partial: {difference(mine, k)} against {"/".join(v)}{misread}{said}')
    emptied = emptied_where_failed(mine, best[0], best[1], code, words, reports, evidence)
    if emptied:
        return ('ours right', f'ours right: {"/".join(best[1])} write {len(emptied)} {"file" if len(emptied) == 1 else "files"} '
                f'empty or with bytes they report failing where ours writes the data and its check holds: {diff}')
    why = explained(mine, best[0], evidence) or crc_vouches_beyond(mine, best[0], best[1], reports, evidence)
    if why:
        return ('ours right', f'ours right: {why}; {"/".join(best[1])}: {diff}{said}')
    silent = ' (silent)' if code == 0 else ''
    return ('ours wrong', f'ours wrong{silent}: {diff} against {"/".join(best[1])}{names}{said}')


def main():
    suites = find_suites(os.path.abspath(SUITES))
    if not suites:
        sys.exit(f'no archive suite found below {SUITES}')
    top = os.path.abspath(KEEP) if KEEP else tempfile.mkdtemp(prefix='peer-suites-')
    jobs, n = [], 0
    for suite, folder, prefix in suites:
        for archive, name in archives_of(suite, folder, os.path.join(top, 'decoded', suite)):
            if PATTERNS and not any(fnmatch.fnmatchcase(f'{suite}/{prefix}{name}', p) for p in PATTERNS):
                continue
            n += 1
            jobs.append((suite, archive, prefix + name, os.path.join(top, 'work', f'{n:05d}')))
    counts = collections.Counter()
    rows = []
    with concurrent.futures.ProcessPoolExecutor(JOBS) as pool:
        for suite, name, fmt, (kind, row) in pool.map(one, jobs):
            print(f'{suite:16} {fmt:10} {name:48} {row}', flush=True)
            counts[(suite, fmt, kind)] += 1
            rows.append(gate.Row('archives', suite, name, None, None, kind, row))
    print('\ncounts per suite and format:')
    for suite in sorted({k[0] for k in counts}):
        for fmt in sorted({k[1] for k in counts if k[0] == suite}):
            parts = {k[2]: v for k, v in counts.items() if k[0] == suite and k[1] == fmt}
            print(f'  {suite:16} {fmt:10} ' + ', '.join(f'{kind} {v}' for kind, v in sorted(parts.items())))
    total = collections.Counter()
    for (_, _, kind), v in counts.items():
        total[kind] += v
    print('  all: ' + ', '.join(f'{kind} {v}' for kind, v in sorted(total.items())))
    if not KEEP:
        shutil.rmtree(top, ignore_errors=True)
    sys.exit(gate.finish(rows, sys.stdout))


if __name__ == '__main__':
    main()
