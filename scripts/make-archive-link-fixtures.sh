#!/usr/bin/env bash
# Makes the fixtures of tests/archive_unix/links_test.cpp under
# tests/archive_unix/fixtures/links: links, names and dates as the tools a
# user has write them, each checked here against the peer that extracts it.
# Needs tar, bsdtar, zip, unzip, arj, uuencode, lhasa and python3.
#
#   koi8r-names.tar, koi8r-names.zip   GNU tar and zip (host Unix) of two files whose KOI8-R
#                                      names differ in case only ("привет", "ПРИВЕТ"): no UTF-8
#   symlinks.zip                       zip -ry of a file, a link to it, a link with a '/' in its
#                                      target, an absolute link and a link to a folder
#   symlinks.tar                       GNU tar of the same
#   hard-link.arj                      arj a of a file and a second hard link to it
#   mode-755.uue                       uuencode of a script of mode 0755
#   mode-0744-four-digits.uue          (not made here: a reproducer copied in) a
#                                      "begin 0744" line, the mode in four digits
#   folder-dos-date.zip                python's zipfile: a folder and a file with DOS dates only
#   rooted.tar                         GNU tar -P of names that begin with '/'
#   rooted.zip                         a DOS host's names "/rooted/a.txt" and "C:\dos\b.txt"
#                                      (python's zipfile: no Debian tool writes them)
#   rooted.lzh                         a level-2 LHA header of MS-DOS ('M') named "/rooted/c.txt"
#                                      and a generic level-1 header named "/full/path/d.txt" (the
#                                      folder fields' separators are 0xFF; written below: no Debian
#                                      tool writes LHA)
#   through-link.tar, through-link.zip a link "lnk" to "../outside", then "lnk/evil.txt", a file
#                                      written through it, then "good.txt" (python's tarfile and
#                                      zipfile: no tool writes such an entry from a real tree)
#   link-then-same-name.tar            a link "lnk" to "/tmp/victim", then a file named "lnk"
#   dot-link.tar, dot-link.zip         a link "." to "../outside", then a file "evil.txt" (python's
#                                      tarfile and zipfile): the target folder itself named a link
#   bad-crc-link.zip                   a link "lnk" to "good.txt" whose stored CRC is wrong (in both
#                                      headers), then "good.txt" (python's zipfile, CRC changed)
#   duplicate.tar                      tar c then tar r of one file, changed between: two entries
#                                      of one name
#   deep.zip                           zip -r -D of a file 300 folders deep ("d/d/.../d/deep.txt")
#   folder-then-link.tar               tar c of a folder "lnk/sub" (mode 0777, dated 2001), then
#                                      tar r of "lnk" made a link to "../outside": the folder's
#                                      stamp must not reach "outside/sub" through the link
#
# Where no Debian tool writes the format, the archives the faults were found
# with are kept as they are (copied from $REPRO when it names their folder;
# their peers' reading is checked below):
#   shift-jis-names.zip        a Windows (NTFS) host's Shift-JIS names without the UTF-8 flag,
#                              one folder of two files whose second bytes include 0x5C
#   lha-symlinks-with-slash.lzh  LHA for Unix: "dir2/symlink1|../file1" (the target's '/' puts
#                              the '|' in the folder field) and file1 after it
#   ut-and-old-unix-extra.zip  macOS Archive Utility: the universal-time field in the local
#                              headers, the old Unix field 0x5855 in the central directory
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/links"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
kept="shift-jis-names.zip lha-symlinks-with-slash.lzh ut-and-old-unix-extra.zip"
for f in "$out"/*; do
  case " $kept " in *" $(basename "$f") "*) ;; *) rm -f "$f" ;; esac
done
export TZ=UTC

# ---- names that are no UTF-8 ---------------------------------------------------------------
k="$work/koi8r"
mkdir -p "$k"
(
  cd "$k"
  printf 'lower\n' > "$(printf '\320\322\311\327\305\324')"
  printf 'upper\n' > "$(printf '\360\362\351\367\345\364')"
  touch -d '2011-04-07 12:00:00' ./*
  tar --format=gnu -cf "$out/koi8r-names.tar" "$(printf '\320\322\311\327\305\324')" "$(printf '\360\362\351\367\345\364')"
  zip -q -X "$out/koi8r-names.zip" "$(printf '\320\322\311\327\305\324')" "$(printf '\360\362\351\367\345\364')"
)

# ---- links -----------------------------------------------------------------------------------
l="$work/links"
mkdir -p "$l/tree/dir/sub" "$l/tree/folder"
(
  cd "$l/tree"
  printf 'the file\n' > dir/file.txt
  printf 'in the folder\n' > folder/inside.txt
  ln -s file.txt dir/same-folder
  ln -s ../dir/file.txt dir/sub/up-and-over
  ln -s /etc/hostname absolute
  ln -s folder folder-link
  touch -d '2024-03-05 10:20:30' dir/file.txt folder/inside.txt
  touch -h -d '2024-03-05 10:20:30' dir/same-folder dir/sub/up-and-over absolute folder-link
  touch -d '2024-03-05 10:20:30' dir/sub dir folder
  zip -q -ry "$out/symlinks.zip" dir folder absolute folder-link
  tar --format=gnu -cf "$out/symlinks.tar" dir folder absolute folder-link
)

# ---- an ARJ hard link, a uuencoded mode, a folder's DOS date -------------------------------
a="$work/arj"
mkdir -p "$a"
(
  cd "$a"
  printf 'linked\n' > a.txt
  ln a.txt b.txt
  touch -d '2024-03-05 10:20:30' a.txt
  arj a "$out/hard-link.arj" a.txt b.txt >/dev/null
  printf '#!/bin/sh\necho hi\n' > run.sh
  chmod 0755 run.sh
  uuencode run.sh run.sh > "$out/mode-755.uue"
)
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/folder-dos-date.zip', 'w') as z:
    d = zipfile.ZipInfo('d/', (2020, 1, 2, 3, 4, 6))
    d.external_attr = (0o40755 << 16) | 0x10
    z.writestr(d, b'')
    f = zipfile.ZipInfo('d/f.txt', (2021, 6, 15, 12, 34, 56))
    f.external_attr = 0o100644 << 16
    z.writestr(f, b'f\n')
PY

# ---- names from the root ---------------------------------------------------------------------
r="$work/rooted"
mkdir -p "$r"
(
  cd "$r"
  printf 'rooted\n' > a.txt
  touch -d '2024-03-05 10:20:30' a.txt
  tar --format=gnu -P --transform='s,^,/rooted/,' -cf "$out/rooted.tar" a.txt
)
PYTHONPATH="$here/scripts" python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/rooted.zip', 'w') as z:
    for name, data in (('/rooted/a.txt', b'rooted\n'), ('C:\\dos\\b.txt', b'drive\n')):
        i = zipfile.ZipInfo(name, (2024, 3, 5, 10, 20, 30))
        i.create_system = 0  # MS-DOS
        z.writestr(i, data)
# LHA: a level-2 header of MS-DOS ('M') and a generic level-1 header.
from lha_headers import lha1, lha2
open(out + '/rooted.lzh', 'wb').write(lha2(b'c.txt', b'level two\n', extras=[(0x02, b'\xffrooted\xff')], os_id=b'M') +
                                     lha1(b'd.txt', b'level one\n', [(0x02, b'\xfffull\xffpath\xff')], os_id=b' ') + b'\x00')
PY

# ---- entries through links, over links, twice ----------------------------------------------------
python3 - "$out" <<'PY'
import io, sys, tarfile, zipfile
out = sys.argv[1]
def tar_entries(path, entries):
    with tarfile.open(path, 'w', format=tarfile.GNU_FORMAT) as t:
        for name, kind, value in entries:
            i = tarfile.TarInfo(name)
            i.mtime = 1709634030
            if kind == 'link':
                i.type = tarfile.SYMTYPE
                i.linkname = value
                t.addfile(i)
            else:
                i.size = len(value)
                t.addfile(i, io.BytesIO(value))
tar_entries(out + '/through-link.tar',
            [('lnk', 'link', '../outside'), ('lnk/evil.txt', 'file', b'evil\n'), ('good.txt', 'file', b'good\n')])
tar_entries(out + '/link-then-same-name.tar',
            [('lnk', 'link', '/tmp/victim'), ('lnk', 'file', b'evil\n'), ('good.txt', 'file', b'good\n')])
tar_entries(out + '/dot-link.tar', [('.', 'link', '../outside'), ('evil.txt', 'file', b'evil\n')])
def zip_entries(path, entries):
    with zipfile.ZipFile(path, 'w') as z:
        for name, data, mode in entries:
            i = zipfile.ZipInfo(name, (2024, 3, 5, 10, 20, 30))
            i.create_system = 3  # Unix
            i.external_attr = mode << 16
            z.writestr(i, data)
zip_entries(out + '/through-link.zip', [('lnk', b'../outside', 0o120777), ('lnk/evil.txt', b'evil\n', 0o100644),
                                        ('good.txt', b'good\n', 0o100644)])
zip_entries(out + '/dot-link.zip', [('.', b'../outside', 0o120777), ('evil.txt', b'evil\n', 0o100644)])
zip_entries(out + '/bad-crc-link.zip', [('lnk', b'good.txt', 0o120777), ('good.txt', b'good\n', 0o100644)])
data = bytearray(open(out + '/bad-crc-link.zip', 'rb').read())
crc = zipfile.ZipFile(out + '/bad-crc-link.zip').getinfo('lnk').CRC.to_bytes(4, 'little')
for at in (data.find(b'PK\x03\x04') + 14, data.find(b'PK\x01\x02') + 16):
    assert data[at:at + 4] == crc
    data[at] ^= 1
open(out + '/bad-crc-link.zip', 'wb').write(bytes(data))
PY
d="$work/duplicate"
mkdir -p "$d"
(
  cd "$d"
  printf 'first\n' > twice.txt
  tar --format=gnu -cf "$out/duplicate.tar" twice.txt
  printf 'second\n' > twice.txt
  tar --format=gnu -rf "$out/duplicate.tar" twice.txt
)
p="$work/deep"
mkdir -p "$p/$(printf 'd/%.0s' $(seq 300))"
(
  cd "$p"
  printf 'deep\n' > "$(printf 'd/%.0s' $(seq 300))deep.txt"
  touch -d '2024-03-05 10:20:30' "$(printf 'd/%.0s' $(seq 300))deep.txt"
  zip -q -r -D -X "$out/deep.zip" d
)
f="$work/folder-then-link"
mkdir -p "$f/lnk/sub"
(
  cd "$f"
  chmod 0777 lnk/sub
  touch -d '2001-02-03 04:05:06' lnk/sub
  tar --format=gnu --owner=0 --group=0 --numeric-owner -cf "$out/folder-then-link.tar" lnk/sub
  rm -r lnk
  ln -s ../outside lnk
  touch -h -d '2001-02-03 04:05:06' lnk
  tar --format=gnu --owner=0 --group=0 --numeric-owner -rf "$out/folder-then-link.tar" lnk
)

# ---- the archives the faults were found with -------------------------------------------------
if [ -n "${REPRO:-}" ]; then
  cp "$REPRO/zip-shift-jis-names.zip" "$out/shift-jis-names.zip"
  cp "$REPRO/lha-symlinks-with-slash.lzh" "$out/lha-symlinks-with-slash.lzh"
  cp "$REPRO/zip-ut-and-old-unix-extra.zip" "$out/ut-and-old-unix-extra.zip"
fi
chmod 0644 "$out"/*

# ---- what the peers make of them ---------------------------------------------------------------
peer() { rm -rf "$work/peer"; mkdir "$work/peer"; (cd "$work/peer" && "$@" >/dev/null 2>&1) || true; }
peer tar -xf "$out/koi8r-names.tar"
[ "$(ls "$work/peer" | wc -l)" = 2 ]
peer unzip -q "$out/koi8r-names.zip"
[ "$(ls "$work/peer" | wc -l)" = 2 ]
peer unzip -q "$out/symlinks.zip"
[ "$(readlink "$work/peer/dir/sub/up-and-over")" = ../dir/file.txt ]
[ "$(readlink "$work/peer/absolute")" = /etc/hostname ]
peer tar -xf "$out/symlinks.tar"
[ "$(readlink "$work/peer/folder-link")" = folder ]
peer arj x "$out/hard-link.arj"
cmp "$work/peer/b.txt" "$a/a.txt"
peer uudecode "$out/mode-755.uue"
[ "$(stat -c %a "$work/peer/run.sh")" = 755 ]
peer unzip -q "$out/folder-dos-date.zip"
[ "$(stat -c %Y "$work/peer/d")" = "$(date -d '2020-01-02 03:04:06' +%s)" ]
peer bsdtar -xf "$out/rooted.tar"
[ -f "$work/peer/rooted/a.txt" ]
peer unzip -q "$out/rooted.zip"
[ -f "$work/peer/rooted/a.txt" ]
peer unzip -q "$out/deep.zip"
[ "$(cat "$work/peer/$(printf 'd/%.0s' $(seq 300))deep.txt")" = deep ]
lhasa t "$out/rooted.lzh" >/dev/null
peer unzip -q "$out/shift-jis-names.zip"
[ "$(find "$work/peer" -type f | wc -l)" = 2 ]
[ "$(find "$work/peer" -mindepth 1 -type d | wc -l)" = 1 ]
peer lhasa x "$out/lha-symlinks-with-slash.lzh"
[ "$(readlink "$work/peer/dir2/symlink1")" = ../file1 ]
peer unzip -q "$out/ut-and-old-unix-extra.zip"
[ "$(stat -c %Y "$work/peer/file3")" = 1351915286 ]
ls -l "$out"
