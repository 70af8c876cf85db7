#!/usr/bin/env bash
# The extraction peer matrix (run by .ci/run): makes archives with the real
# writers across their options (zip, Python's zipfile, GNU tar in its
# formats, bsdtar, gzip, compress, arj, jlha), extracts each with our
# program (tools/vx_archive) and with the peer readers (unzip,
# tar, bsdtar, gunzip, uncompress, arj, lhasa), and prints one row per
# archive and peer: "same", or each difference in names, kinds, bytes,
# link targets, hard links, modes (less the umask) and times (seconds).
# A difference stands only where ours is what was packed (or a reason
# below explains it); any other marks the row FAULT and fails the run
# (exit status 1). Every file of ours is also held against the bytes that
# were packed, whatever the peer made, and a file packed that neither side
# made is a fault; a row where neither side made anything says "both
# refuse". A time or mode the archive does not hold stands only as each
# side's own: the moment written (within two seconds of the peer's) and
# the default mode.
# Where we differ the row says so, and who is right where it can be told:
# a time or mode is held against what was packed (the tree's own, less the
# umask; the modes Python stored), and set-user-id bits, which we never
# restore, are named as ours on purpose. A row also gives what we said and,
# where the peer exited with a complaint, its words; a peer's complaint
# with no word of ours is marked "WE SAID NOTHING". A .tar.gz is also read
# as a user reads it in the program, the .tar it holds opened in its turn,
# and that tree is held against tar -xzf's.
# Then each archive cut into numbered pieces by split (name.001 ...) must be
# listed and extracted from its pieces as from the whole, as 7z reads them,
# and with a piece taken away must name it and give nothing.
# Last, copies with one byte of packed data flipped (a deflated and a stored
# ZIP, ARJ, LHA, gzip) must fail the damaged entry with an error naming it
# and give the other files whole (scripts/data_damage.py says how).
#   scripts/extract-peer-matrix.sh [--fast] [BUILD_DIR]   (default build/bench,
#   configured here as a release build when new). The matrix has no sweep:
#   --fast, which .ci/run gives every matrix, runs all of it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = --fast ] && shift
build=${1:-$here/build/bench}
# A folder that holds tools/vx_archive and no build is taken as it is.
if [ ! -f "$build/CMakeCache.txt" ] && [ ! -x "$build/tools/vx_archive" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF >/dev/null
fi
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j3 --target vx_archive >/dev/null
fi
ours="$build/tools/vx_archive"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
export TZ=UTC

# -- the tree every writer packs ------------------------------------------------------
src="$work/src"
mkdir -p "$src/tree/empty" "$src/tree/sub/deeper" "$src/tree/private"
printf 'plain\n' > "$src/tree/plain.txt"
printf 'script\n' > "$src/tree/run.sh"
printf 'secret\n' > "$src/tree/private/key.txt"
printf 'deep\n' > "$src/tree/sub/deeper/d.txt"
head -c 300000 /dev/urandom > "$src/tree/sub/random.bin"
# Text that every writer packs (random bytes are stored): the damaged
# copies below flip a byte of its packed data.
seq -f 'line %g of a text that repeats itself' 3000 > "$src/tree/sub/words.txt"
ln "$src/tree/plain.txt" "$src/tree/sub/hard.txt"
ln -s ../plain.txt "$src/tree/sub/link.txt"
chmod 0755 "$src/tree/run.sh"
chmod 0600 "$src/tree/private/key.txt"
chmod 0700 "$src/tree/private"
chmod 0750 "$src/tree/empty"
# Odd seconds with a fraction, and one before 1980.
touch -d '2011-11-11 11:11:11.75' "$src/tree/plain.txt" "$src/tree/run.sh" "$src/tree/sub/deeper/d.txt"
touch -d '1975-05-05 05:05:05' "$src/tree/sub/random.bin"
touch -d '2011-11-11 11:11:11.75' "$src/tree/sub/words.txt"
touch -h -d '2012-12-12 12:12:13' "$src/tree/sub/link.txt"
# ACLs and an extended attribute, for the writers that store them.
if command -v setfacl >/dev/null && command -v setfattr >/dev/null; then
  setfacl -m u:nobody:r "$src/tree/sub/deeper/d.txt"
  setfacl -d -m u:nobody:r "$src/tree/sub/deeper"
  setfattr -n user.note -v 'a note' "$src/tree/run.sh"
fi
touch -d '2013-01-01 01:01:01' "$src/tree/private/key.txt" "$src/tree/private" "$src/tree/empty" "$src/tree/sub/deeper" "$src/tree/sub" "$src/tree"

arc="$work/arc"
mkdir -p "$arc"
(cd "$src" && zip -q -r -y "$arc/zip-r-y.zip" tree)
(cd "$src" && zip -q -r "$arc/zip-r-followed.zip" tree)
(cd "$src" && zip -q -r -X -y "$arc/zip-r-X.zip" tree)
(cd "$src" && zip -q -r -y -D "$arc/zip-r-D.zip" tree)
(cd "$src" && zip -q -0 -r -y "$arc/zip-stored.zip" tree)
(cd "$src" && 7z a -bd -tzip "$arc/7z-zip.zip" tree >/dev/null)
python3 - "$arc" <<'EOF'
import sys, zipfile
out = sys.argv[1]
def entry(name, attr, date=(2004, 5, 6, 7, 8, 11)):
    i = zipfile.ZipInfo(name, date)
    i.create_system = 3
    i.external_attr = attr
    return i
with zipfile.ZipFile(out + '/python-bare-modes.zip', 'w') as z:
    z.writestr(entry('private.txt', 0o600 << 16), 'private\n')
    z.writestr(entry('group.txt', 0o640 << 16), 'group\n')
    z.writestr(entry('exec.sh', 0o755 << 16), '#!/bin/sh\n')
    z.writestr(entry('setuid.sh', 0o4755 << 16), '#!/bin/sh\n')
    z.writestr(entry('dir/', (0o700 << 16) | 0x10), '')
with zipfile.ZipFile(out + '/python-typed-modes.zip', 'w') as z:
    z.writestr(entry('private.txt', 0o100600 << 16), 'private\n')
    z.writestr(entry('dir/', (0o40700 << 16) | 0x10), '')
# An empty file and a full one with every DOS attribute bit set, the
# folder and read-only bits too, beside their Unix modes.
with zipfile.ZipFile(out + '/python-dos-attributes-ff.zip', 'w') as z:
    z.writestr(entry('empty.txt', (0o100644 << 16) | 0xFF), '')
    z.writestr(entry('full.txt', (0o100644 << 16) | 0xFF), 'full\n')
import warnings
warnings.simplefilter('ignore')
with zipfile.ZipFile(out + '/python-duplicate.zip', 'w') as z:
    z.writestr(entry('x.txt', 0o644 << 16), 'first\n')
    z.writestr(entry('x.txt', 0o644 << 16), 'second\n')
EOF
for fmt in gnu oldgnu pax ustar v7; do
  (cd "$src" && tar --format=$fmt -cf "$arc/tar-$fmt.tar" tree 2>/dev/null) || true
done
(cd "$src" && tar --format=pax --acls --xattrs -cf "$arc/tar-pax-acls-xattrs.tar" tree 2>/dev/null) || true
(cd "$src" && bsdtar -cf "$arc/bsdtar-pax.tar" tree)
(cd "$src" && bsdtar --acls --xattrs -cf "$arc/bsdtar-acls-xattrs.tar" tree)
(cd "$src" && bsdtar --format=ustar -cf "$arc/bsdtar-ustar.tar" tree)
(cd "$src" && tar -czf "$arc/tar-cz.tgz" tree)
cp "$src/tree/plain.txt" "$work/named.txt"
gzip -c "$work/named.txt" > "$arc/gzip-file.gz"
gzip -n -c "$work/named.txt" > "$arc/gzip-n.gz"
compress -c "$work/named.txt" > "$arc/compress.txt.Z"
# What may follow a gzip file's last member: zeros, other bytes, a member
# of a method gzip does not read.
(cat "$arc/gzip-n.gz"; head -c 512 /dev/zero) > "$arc/gzip-trailing-zeros.gz"
(cat "$arc/gzip-n.gz"; printf 'not gzip\n') > "$arc/gzip-trailing-garbage.gz"
(cat "$arc/gzip-n.gz"; printf '\037\213\011\000\000\000\000\000\000\003data') > "$arc/gzip-second-method-9.gz"
touch -d '2010-10-10 10:10:11.5' "$arc/tar-cz.tgz" "$arc/gzip-n.gz" "$arc/compress.txt.Z" "$arc/gzip-file.gz" \
  "$arc"/gzip-trailing-*.gz "$arc/gzip-second-method-9.gz"
(cd "$src" && arj a -r -y "$arc/arj-r.arj" tree >/dev/null 2>&1) || true
(cat "$arc/arj-r.arj"; printf 'not part of the archive\n') > "$arc/arj-trailing-text.arj"
if command -v jlha >/dev/null; then
  (cd "$src" && jlha a "$arc/jlha.lzh" tree/plain.txt tree/private/key.txt tree/run.sh tree/sub/words.txt >/dev/null 2>&1) ||
    true
fi

# -- one row per archive and peer ----------------------------------------------------
peers_for() {
  case "$1" in
    *.zip) echo "unzip -q -o|bsdtar -xf" ;;
    *.tar) echo "tar -xf|bsdtar -xf" ;;
    *.tgz) echo "gunzip -c-keep|tar -xzf" ;;
    *.gz) echo "gunzip -N-keep" ;;
    *.Z) echo "uncompress-keep" ;;
    *.arj) echo "arj x -y" ;;
    *.lzh) echo "lhasa x|bsdtar -xf" ;;
  esac
}
run_peer() {  # peer archive folder; what it said on failing goes to $work/peer.said
  local peer=$1 a=$2 d=$3 rc=0
  case "$peer" in
    gunzip*|uncompress*)
      # In place, on a copy that keeps the archive's time, as a user runs it.
      cp -p "$a" "$d/" && (cd "$d" && case "$peer" in
        "gunzip -c-keep") gunzip "$(basename "$a")" ;;
        "gunzip -N-keep") gunzip -N "$(basename "$a")" ;;
        uncompress-keep) uncompress "$(basename "$a")" ;;
      esac) > "$work/peer.out" 2>&1 || rc=$? ;;
    *) (cd "$d" && $peer "$a" > "$work/peer.out" 2>&1) || rc=$? ;;
  esac
  : > "$work/peer.said"
  if [ "$rc" -ne 0 ]; then
    grep -v '^$' "$work/peer.out" | grep -i -E 'error|warn|ignored|unexpected|not supported|damaged|truncated|bad' |
      head -2 | tr '\n' ';' > "$work/peer.said" || true
    [ -s "$work/peer.said" ] || echo "exit status $rc" > "$work/peer.said"
  fi
}
faults=0
for a in "$arc"/*; do
  IFS='|' read -ra peers <<< "$(peers_for "$a")"
  for peer in "${peers[@]}"; do
    o="$work/ours"; p="$work/peer"
    rm -rf "$o" "$p"; mkdir -p "$o" "$p"
    if [ "$peer" = "tar -xzf" ]; then
      # The program shows the .tar inside; opened, it gives the tree.
      mkdir -p "$work/inner"
      rm -rf "$work/inner"/*
      said=$("$ours" extract "$a" "$work/inner" 2>&1 | grep '^error' | head -3 | tr '\n' ';' || true)
      for inner in "$work/inner"/*; do
        [ -f "$inner" ] || continue
        said+=$("$ours" extract "$inner" "$o" 2>&1 | grep '^error' | head -3 | tr '\n' ';' || true)
      done
    else
      said=$("$ours" extract "$a" "$o" 2>&1 | grep '^error' | head -3 | tr '\n' ';' || true)
    fi
    run_peer "$peer" "$a" "$p"
    python3 - "$o" "$p" "$(basename "$a")" "$peer" "$said" "$src" "$(cat "$work/peer.said")" "$work/named.txt" <<'EOF' || faults=$((faults + 1))
import os, stat, sys
ours, peer, name, tool, said, source, peer_said, single = sys.argv[1:9]
def tree(root, follow=False):
    nodes, inodes = {}, {}
    for dirpath, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, root)
            st = os.stat(p) if follow else os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                nodes[rel] = ('link', os.readlink(p), None, int(st.st_mtime), None)
            elif stat.S_ISDIR(st.st_mode):
                nodes[rel] = ('dir', None, oct(st.st_mode & 0o7777 & ~0o022), int(st.st_mtime), None)
            else:
                data = open(p, 'rb').read()
                group = inodes.setdefault((st.st_dev, st.st_ino), rel)
                nodes[rel] = ('file', len(data), oct(st.st_mode & 0o7777 & ~0o022), int(st.st_mtime),
                              (hash(data), group if st.st_nlink > 1 else None))
    return nodes
a, b = tree(ours), tree(peer)
# What was packed: the tree's own times and modes; the modes Python stored.
# zip without -y packs what a link points to.
# Python's archives and a .tgz gunzipped to its .tar hold no part of it.
packed = (tree(source, follow=name == 'zip-r-followed.zip')
          if name.endswith(('.zip', '.tar', '.tgz', '.arj', '.lzh')) and not name.startswith('python-')
          and tool != 'gunzip -c-keep' else {})
# jlha was given three files of the tree, not the tree.
chosen = {'jlha.lzh': {'tree', 'tree/private', 'tree/plain.txt', 'tree/private/key.txt', 'tree/run.sh', 'tree/sub',
                       'tree/sub/words.txt'}}.get(name)
if chosen:
    packed = {rel: node for rel, node in packed.items() if rel in chosen}
stored = {'python-bare-modes.zip': {'private.txt': 0o600, 'group.txt': 0o640, 'exec.sh': 0o755,
                                    'setuid.sh': 0o4755, 'dir': 0o700}}.get(name, {})
# The bytes each file must hold, whatever the peer made: those packed, the
# one file a .gz or .Z holds, and what Python wrote.
bare = {'private.txt': b'private\n', 'group.txt': b'group\n', 'exec.sh': b'#!/bin/sh\n', 'setuid.sh': b'#!/bin/sh\n'}
truth = {'python-bare-modes.zip': bare, 'python-typed-modes.zip': {'private.txt': b'private\n'},
         'python-dos-attributes-ff.zip': {'empty.txt': b'', 'full.txt': b'full\n'}}.get(name, {})
truth = {rel: hash(data) for rel, data in truth.items()}
truth.update({rel: node[4][0] for rel, node in packed.items() if node[0] == 'file'})
if name.endswith(('.gz', '.Z')) and not name.endswith('.tgz'):
    single_bytes = hash(open(single, 'rb').read())
    truth.update({rel: single_bytes for rel, node in a.items() if node[0] == 'file'})
DEFAULT_MODE = {'file': '0o644', 'dir': '0o755'}
def judge(rel, what, x, y):
    """Why ours and the peer's differ, and whether ours stands (True) or
    the difference is a fault of ours or one nobody explained (False)."""
    if what == 'time' and rel in packed:
        s = packed[rel][3]
        if x == s:
            return 'ours is the time packed', True
        if y == s:
            return "the peer's is the time packed", False
        if abs(x - s) <= 2:
            return 'ours is the time packed, to the two seconds of the DOS time the archive holds', True
        # Where the archive holds no time, each side gives the moment it
        # wrote: a second or two apart, never more.
        if abs(x - y) <= 2:
            return 'neither is the time packed: the archive does not hold it', True
        return '', False
    if what == 'mode' and rel in stored:
        m = stored[rel] & ~0o022
        if int(x, 8) == m & 0o777 and m & 0o7000:
            return 'set-user-id and the like are never restored, on purpose', True
        if int(x, 8) == m:
            return 'ours is the mode stored', True
        return ("the peer's is the mode stored" if int(y, 8) == m else ''), False
    default = DEFAULT_MODE.get(a[rel][0]) == x
    if what == 'mode' and rel in packed and no_modes:
        return ('the archive holds no modes: each side gives its own default', True) if default else ('', False)
    if what == 'mode' and rel in packed:
        m = packed[rel][2]
        if x == m:
            return 'ours is the mode packed', True
        if y == m:
            return "the peer's is the mode packed", False
        return ('neither is the mode packed: the archive does not hold it, ours is the default', True) if default else ('', False)
    if rel in packed:
        i = {'kind': 0, 'bytes/target': 1, 'content/hard link': 4}[what]
        if what == 'content/hard link':
            # The bytes must be those packed; a hard link, to the file packed linked.
            p = packed[rel][4]
            same = x is not None and p is not None and x[0] == p[0] and (x[1] is None) == (p[1] is None)
        else:
            same = x == packed[rel][i]
        return ('ours is what was packed', True) if same else ('', False)
    return '', False
# Modes that differ file by file in the tree but come out alike on each
# side were not in the archive.
moded = [r for r in set(a) & set(b) & set(packed) if a[r][2] != b[r][2]]
no_modes = (len(moded) > 1 and len({a[r][2] for r in moded}) == 1 and len({b[r][2] for r in moded}) == 1
            and len({packed[r][2] for r in moded}) > 1)
diffs = []
fault = False
for rel in sorted(set(a) | set(b)):
    if rel not in a:
        diffs.append(f'{rel}: only the peer made it ({b[rel][0]})')
        fault = True
    elif rel not in b:
        if peer_said and said and not b:
            why = 'the peer removes what it wrote when it fails; we keep what decompressed whole, and say why'
        elif rel in packed and a[rel][:2] == packed[rel][:2]:
            why = 'it was packed'
        else:
            why = ''
            fault = True
        diffs.append(f'{rel}: only we made it ({a[rel][0]})' + (f' ({why})' if why else ''))
    else:
        x, y = a[rel], b[rel]
        for what, i in (('kind', 0), ('bytes/target', 1), ('mode', 2), ('time', 3), ('content/hard link', 4)):
            if x[i] != y[i]:
                why, stands = judge(rel, what, x[i], y[i])
                fault |= not stands
                diffs.append(f'{rel}: {what} ours {x[i]} peer {y[i]}' + (f' ({why})' if why else ''))
# Bytes of ours that are not those packed are wrong whether or not the
# peer agrees; a file packed with bytes and missing on both sides was lost.
for rel in sorted(set(a) & set(truth)):
    if a[rel][0] == 'file' and a[rel][4][0] != truth[rel]:
        diffs.append(f'{rel}: ours holds other bytes than were packed ({a[rel][1]} bytes)')
        fault = True
if a or b:
    for rel in sorted(set(truth) - set(a) - set(b)):
        diffs.append(f'{rel}: packed, and neither side made it')
        fault = True
row = ('FAULT ' if fault else '') + f'{name:28} {tool:16} '
row += ('both refuse' if not a and not b else 'same') if not diffs else '; '.join(diffs)
if said:
    row += f'   [we said: {said}]'
if peer_said:
    row += f'   [the peer said: {peer_said}]' + ('' if said else '   WE SAID NOTHING')
print(row)
sys.exit(1 if fault else 0)
EOF
  done
done

# -- archives cut into pieces by a file splitter --------------------------------------
# Each archive cut by split into four or five numbered pieces (name.001 ...)
# is read from its first piece and from its third as the whole archive:
# ours must list what the whole lists (the dates aside: a gzip file that
# stores none is dated by the file, here the piece) and extract the same
# tree (names, kinds, bytes, link targets) as from the whole, as 7z, which
# reads such pieces joined, gives from the first piece what it gives from
# the whole (its own ways with links are its own, held against ours in the
# rows above). A RAR so cut (the committed
# one) is listed whole, and its extraction, which our RAR library takes by
# file name, must refuse naming the pieces and write nothing. With a piece
# taken away, ours must name it and give nothing.
pcs="$work/pieces"
mkdir -p "$pcs"
cp "$here/tests/arc_cab_rar/fixtures/rar/single.rar" "$arc/rar-single.rar"
tree_of() {  # folder: one line per node, with its kind and bytes or target
  python3 - "$1" <<'EOF2'
import hashlib, os, sys
root = sys.argv[1]
for dirpath, dirs, files in sorted(os.walk(root)):
    for n in sorted(dirs + files):
        p = os.path.join(dirpath, n)
        rel = os.path.relpath(p, root)
        if os.path.islink(p):
            print(rel, 'link', os.readlink(p))
        elif os.path.isdir(p):
            print(rel, 'dir')
        else:
            print(rel, 'file', hashlib.sha1(open(p, 'rb').read()).hexdigest())
EOF2
}
echo
for a in zip-r-y.zip zip-stored.zip tar-gnu.tar tar-pax.tar tar-cz.tgz gzip-file.gz arj-r.arj jlha.lzh rar-single.rar; do
  [ -f "$arc/$a" ] || continue
  rm -rf "$pcs"/* && cp "$arc/$a" "$pcs/$a"
  size=$(stat -c %s "$pcs/$a")
  split -b $(( size / 4 + 1 )) -d -a 3 --numeric-suffixes=1 "$pcs/$a" "$pcs/$a."
  n=$(ls "$pcs" | grep -c "^$a\.[0-9][0-9][0-9]$")
  whole_list=$("$ours" list "$pcs/$a" 2>&1 | cut -f1,2,4 || true)
  problems=()
  for opened in 001 003; do
    piece_list=$("$ours" list "$pcs/$a.$opened" 2>&1 | cut -f1,2,4) || problems+=("listing .$opened exits $?")
    [ "$piece_list" = "$whole_list" ] || problems+=("listing .$opened is not the whole's")
  done
  for d in whole pieces seven seven-whole; do rm -rf "${pcs:?}/$d"; mkdir -p "$pcs/$d"; done
  "$ours" extract "$pcs/$a" "$pcs/whole" > /dev/null 2>&1 || true
  said=$("$ours" extract "$pcs/$a.001" "$pcs/pieces" 2>&1 | grep '^error' | head -1 || true)
  seven_rc=0 seven_whole_rc=0
  (cd "$pcs/seven" && 7z x -y "$pcs/$a.001" > /dev/null 2>&1) || seven_rc=$?
  (cd "$pcs/seven-whole" && 7z x -y "$pcs/$a" > /dev/null 2>&1) || seven_whole_rc=$?
  [ "$seven_rc" = "$seven_whole_rc" ] || problems+=("7z exits $seven_rc on the pieces, $seven_whole_rc on the whole")
  [ "$(tree_of "$pcs/seven")" = "$(tree_of "$pcs/seven-whole")" ] || problems+=("7z gives other files from the pieces")
  case "$a" in
    *.rar)
      case "$said" in *"the first of $n pieces cut by a file splitter"*"$a.001, $a.002"*) ;;
        *) problems+=("extraction does not say the $n pieces must be joined") ;; esac
      [ -z "$(ls -A "$pcs/pieces")" ] || problems+=("extraction refused yet wrote files")
      [ -n "$(ls -A "$pcs/seven")" ] || problems+=("7z gave nothing")
      verdict="listed whole from .001 and .003; extraction refused, naming the $n pieces to join; 7z extracts them" ;;
    *)
      [ -z "$said" ] || problems+=("we said: $said")
      ours_tree=$(tree_of "$pcs/pieces")
      [ -n "$ours_tree" ] || problems+=("ours extracted nothing")
      [ "$ours_tree" = "$(tree_of "$pcs/whole")" ] || problems+=("ours from the pieces differs from ours from the whole")
      verdict="same: listed from .001 and .003 and extracted as the whole, as 7z extracts the pieces" ;;
  esac
  # A piece missing: named, nothing listed or extracted.
  rm -f "$pcs/$a.002"
  gone=$("$ours" list "$pcs/$a.001" 2>&1) && problems+=("listing without .002 exits 0")
  case "$gone" in *"$a.002 is missing"*) ;; *) problems+=("listing without .002 does not name it") ;; esac
  printf '%s' "$gone" | grep -q '^[fd]'$'\t' && problems+=("entries listed without .002")
  rm -rf "$pcs/gone" && mkdir -p "$pcs/gone"
  "$ours" extract "$pcs/$a.003" "$pcs/gone" > /dev/null 2>&1 && problems+=("extraction without .002 exits 0")
  [ -z "$(ls -A "$pcs/gone")" ] || problems+=("files extracted without .002")
  if [ ${#problems[@]} -eq 0 ]; then
    printf '%-28s %-16s %s; without .002, named and nothing read\n' "$a in $n pieces" "7z x" "$verdict"
  else
    printf 'FAULT %-28s %-16s %s\n' "$a in $n pieces" "7z x" "$(IFS=';'; echo "${problems[*]}")"
    faults=$((faults + 1))
  fi
done

# -- one byte of packed data flipped --------------------------------------------------
# Copies of a deflated and a stored ZIP, an ARJ, an LHA and a gzip file with
# the middle byte of one entry's packed data flipped (scripts/data_damage.py):
# ours must fail that entry with an error naming it, write nothing of its
# own making under its name, and give every other file whole.
gzip -c "$src/tree/sub/words.txt" > "$arc/words.txt.gz"
dmg="$work/damaged"
mkdir -p "$dmg/truth-arj" "$dmg/truth-lzh/tree/private" "$dmg/truth-lzh/tree/sub" "$dmg/truth-gz"
cp -rL "$src/tree" "$dmg/truth-arj/"  # arj packs what a link points to
for f in plain.txt run.sh private/key.txt sub/words.txt; do cp "$src/tree/$f" "$dmg/truth-lzh/tree/$f"; done
cp "$src/tree/sub/words.txt" "$dmg/truth-gz/"
echo
for a in zip-r-y.zip zip-stored.zip arj-r.arj jlha.lzh words.txt.gz; do
  [ -f "$arc/$a" ] || continue
  copy="$dmg/$a"
  case "$a" in
    *.zip) truth="$src" peer="unzip -q -o" ;;
    *.arj) truth="$dmg/truth-arj" peer="arj x -y" ;;
    *.lzh) truth="$dmg/truth-lzh" peer="lhasa x" ;;
    *.gz) truth="$dmg/truth-gz" peer="gunzip -N" ;;
  esac
  if ! damage=$(python3 "$here/scripts/data_damage.py" flip "$arc/$a" "$copy"); then
    echo "FAULT $a damaged: no entry's data found to damage"
    faults=$((faults + 1))
    continue
  fi
  o="$work/ours" p="$work/peer"
  rm -rf "$o" "$p" && mkdir -p "$o" "$p"
  "$ours" extract "$copy" "$o" > "$work/ours.log" 2>&1 || true
  if [ "$peer" = "gunzip -N" ]; then
    (cp "$copy" "$p/" && cd "$p" && gunzip -N "$a") > /dev/null 2>&1 || true
    rm -f "$p/$a"
  else
    (cd "$p" && $peer "$copy") > /dev/null 2>&1 || true
  fi
  verdict=$(python3 "$here/scripts/data_damage.py" check "$damage" "$o" "$work/ours.log" "$truth" "$p") ||
    faults=$((faults + 1))
  case "$verdict" in FAULT*) printf 'FAULT %-28s %-16s %s\n' "$a damaged" "${peer%% *}" "${verdict#FAULT: }" ;;
    *) printf '%-28s %-16s %s\n' "$a damaged" "${peer%% *}" "$verdict" ;; esac
done
echo "$faults rows with a FAULT: a difference where ours is not what was packed, or that nothing explains"
[ "$faults" -eq 0 ]
