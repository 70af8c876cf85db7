#!/usr/bin/env bash
# Makes the fixtures of tests/archive_unix/formats_test.cpp under
# tests/archive_unix/fixtures/formats: archive layouts that readers tend to
# get wrong, each checked here against the peer tool that reads it.
# Needs tar, bsdtar, compress (ncompress), jlha-utils (Java, with javac),
# lhasa, 7z, unzip and python3.
#
#   inputs/               the files the LHA archives below hold
#   sparse-gnu-hole-end.tar, sparse-pax-hole-end.tar
#                         GNU tar -S (gnu format, pax format 1.0) of a 1 MiB file of two data
#                         runs that ends in a hole; tar and bsdtar give it back whole
#   tiny.txt.Z, empty.txt.Z  compress -f of "42" (6 bytes) and of an empty file (3 bytes)
#   level3.lzh            level-3 headers (32-bit sizes), written through jLHA's own classes
#                         (jlha's command line writes levels 0 to 2 only): a folder docs/,
#                         docs/readme.txt and story.txt; lhasa reads them
#   osk.lzh               level-2 headers as OS-9/68k's LHA writes them (written below: no tool
#                         here does): system id 'K', the header size two bytes short of the
#                         extended headers it holds, the permission field (0x50) holding OS-9
#                         attributes; the packed data are jlha's. lhasa reads it
#   win-sfx.exe           an MZ stub of 70,000 bytes holding the method names "-lh5-" and "-lh0-"
#                         and a header-like text with a wrong checksum, then the archive jlha c2
#                         writes; 7z reads it (lhasa looks at the first 64 KB only)
#   amiga-sfx.run         an Amiga hunk stub holding a header-like text with a wrong checksum that
#                         names a file of the stub's own words, then the archive jlha c1 writes;
#                         7z reads the archive, not the stub's text (lhasa stops at that text)
#   no-archive.exe        an MZ stub with method names and a header-like text, and no archive
#   unicode-stand-in.zip  DOS-host names in code page 437 in the central directory, the stand-in
#                         "xx" in two local headers, and Unicode path fields (0x7075) beside
#                         them whose CRC is the local name's for the first and the central name's
#                         for the second; a third entry's local header names another file
#                         (written below: no tool here writes stand-ins); unzip tests it
#   lha-windows-sfx-not-found.exe, zip-unicode-path-stale-local-field.zip
#                         (not made here) reproducers copied in: a Windows self-extractor
#                         whose archive stands 16 KB in (inputs/gpl-2 is what 7z extracts
#                         from it), and a ZIP whose local header names "File 4 - xx.txt"
#                         beside a Unicode path field of the central name's CRC
#   strong.zip            an entry of strong encryption (flag bits 0 and 6, the 0x0017 field;
#                         written below: no tool here writes it) followed by one of the
#                         traditional cipher with the password "secret"; unzip skips the first
#                         and tests the second
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/formats"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
rm -rf "$out"
mkdir -p "$out"
jar=/usr/share/java/jlhafrontend.jar

# -- sparse files that end in a hole ----------------------------------------------------------
mkdir -p "$work/sparse"
(
  cd "$work/sparse"
  python3 - <<'EOF'
f = open('hole-end.bin', 'wb')
f.write(b'start of the file\n' * 20)
f.seek(300000); f.write(b'middle data ' * 400)
f.truncate(1 << 20)
EOF
  touch -d '2024-03-05 10:20:30' hole-end.bin
  tar --format=gnu -S -cf "$out/sparse-gnu-hole-end.tar" hole-end.bin
  tar --format=posix --pax-option=delete=atime,delete=ctime --sparse-version=1.0 -S -cf "$out/sparse-pax-hole-end.tar" hole-end.bin
)
for t in gnu pax; do
  for tool in tar bsdtar; do
    rm -rf "$work/check" && mkdir "$work/check"
    $tool -xf "$out/sparse-$t-hole-end.tar" -C "$work/check"
    cmp "$work/check/hole-end.bin" "$work/sparse/hole-end.bin"
  done
done

# -- compress files shorter than any other archive -------------------------------------------
(
  cd "$work"
  printf '42' > tiny.txt
  : > empty.txt
  touch -d '2024-03-05 10:20:30' tiny.txt empty.txt
  compress -f tiny.txt empty.txt
  cp tiny.txt.Z empty.txt.Z "$out/"
)
[ "$(uncompress -c "$out/tiny.txt.Z")" = 42 ]
[ -z "$(uncompress -c "$out/empty.txt.Z")" ]

# -- LHA inputs ----------------------------------------------------------------------------------
mkdir -p "$work/lha/docs"
(
  cd "$work/lha"
  printf 'read me\n' > docs/readme.txt
  python3 -c "open('story.txt','w').write(''.join('line %d of a story that packs well\n' % i for i in range(300)))"
  printf 'payload one\n' > one.txt
  python3 -c "
import random; random.seed(5)
open('two.txt','w').write(''.join(random.choice('abcdefgh \n') for _ in range(5000)))"
  touch -d '2024-03-05 10:20:30' docs/readme.txt story.txt one.txt two.txt
  mkdir -p "$out/inputs"
  cp docs/readme.txt story.txt one.txt two.txt "$out/inputs/"
)

# -- level 3, through jLHA's classes -----------------------------------------------------------
cat > "$work/LhaLevel3.java" <<'EOF'
import java.io.*;
import java.util.Date;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

// Writes an LHA archive of level-3 headers: args are the archive, the
// modification time (Unix seconds) and the entries, names ending in "/"
// being folders; files are read from the current folder and packed -lh5-.
public class LhaLevel3 {
    public static void main(String[] args) throws IOException {
        Date date = new Date(Long.parseLong(args[1]) * 1000L);
        try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(args[0]))) {
            for (int i = 2; i < args.length; i++) {
                String name = args[i];
                LhaHeader h = new LhaHeader(name, date);
                h.setHeaderLevel(3);
                if (name.endsWith("/")) {
                    h.setCompressMethod("-lhd-");
                    h.setOriginalSize(0);
                    out.putNextEntry(h);
                } else {
                    byte[] data = java.nio.file.Files.readAllBytes(new File(name).toPath());
                    h.setCompressMethod("-lh5-");
                    h.setOriginalSize(data.length);
                    out.putNextEntry(h);
                    out.write(data);
                }
                out.closeEntry();
            }
        }
    }
}
EOF
javac -cp "$jar" -d "$work" "$work/LhaLevel3.java"
(cd "$work/lha" && java -cp "$jar:$work" LhaLevel3 "$out/level3.lzh" 1709634030 docs/ docs/readme.txt story.txt)
rm -rf "$work/check" && mkdir "$work/check"
(cd "$work/check" && lhasa xq "$out/level3.lzh")
cmp "$work/check/docs/readme.txt" "$work/lha/docs/readme.txt"
cmp "$work/check/story.txt" "$work/lha/story.txt"

# -- archives jlha writes, for the self-extractors and OS-9/68k's headers -----------------------
(cd "$work/lha" && jlha c2 "$work/payload2.lzh" one.txt two.txt >/dev/null && jlha c1 "$work/payload1.lzh" one.txt two.txt >/dev/null)

python3 - "$work" "$out" <<'EOF'
import random, struct, sys, zlib
work, out = sys.argv[1], sys.argv[2]

def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def level2_entries(path):
    """(method, packed data, unpacked size, data CRC, time, name) of each level-2 entry."""
    d = open(path, 'rb').read()
    at, entries = 0, []
    while at < len(d) and d[at] != 0:
        total, = struct.unpack_from('<H', d, at)
        method = d[at + 2:at + 7]
        packed, unpacked, mtime = struct.unpack_from('<III', d, at + 7)
        crc, = struct.unpack_from('<H', d, at + 21)
        name, p, nxt = b'', at + 26, struct.unpack_from('<H', d, at + 24)[0]
        while nxt:
            if d[p] == 1:
                name = d[p + 1:p + nxt - 2]
            p += nxt
            nxt, = struct.unpack_from('<H', d, p - 2)
        entries.append((method, d[at + total:at + total + packed], unpacked, crc, mtime, name))
        at += total + packed
    return entries

# OS-9/68k: the extended headers of a level-2 header, then the header's size
# written two bytes short; the common header's CRC covers the whole header.
def osk_header(method, data, unpacked, crc, mtime, name, attrs, folder=None):
    exts = [b'\x00\x00\x00', b'\x01' + name]
    if folder:
        exts.append(b'\x02' + folder + b'\xff')
    exts.append(b'\x50' + struct.pack('<H', attrs))
    body = b''
    for i, e in enumerate(exts):
        body += e + struct.pack('<H', len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0)
    total = 26 + len(body)
    h = bytearray(struct.pack('<H5sIIIBBHcH', total - 2, method, len(data), unpacked, mtime, 0x20, 2, crc, b'K',
                              len(exts[0]) + 2) + body)
    struct.pack_into('<H', h, 27, crc16(h))
    return bytes(h) + data

one, two = level2_entries(work + '/payload2.lzh')
open(out + '/osk.lzh', 'wb').write(
    osk_header(*one, attrs=0x0F) +              # owner read, write, execute; public read
    osk_header(*two, attrs=0x1B, folder=b'sub') +  # owner and public read and write
    b'\x00')

random.seed(11)
def junk(n):
    return bytearray(random.getrandbits(8) for _ in range(n))

# A header-like text a stub may hold: a level-0 header whose checksum is wrong,
# naming a file of the stub's own words.
def fake_header(name, text):
    h = bytearray(struct.pack('<BB5sIIIBBB', 0, 0, b'-lh0-', len(text), len(text), 0x58653A4B, 0x20, 0, len(name)))
    h += name + struct.pack('<H', zlib.crc32(text) & 0xFFFF)
    h[0] = len(h) - 2
    h[1] = (sum(h[2:]) + 1) & 0xFF
    return bytes(h) + text

stub_words = b'This program unpacks the archive that follows it.\n'

def mz_stub(size):
    s = junk(size)
    s[0:2] = b'MZ'
    struct.pack_into('<HH', s, 2, 0x90, 3)  # a DOS image of three pages
    s[0x3C:0x40] = b'\0\0\0\0'
    s[30000:30005] = b'-lh5-'
    s[30010:30015] = b'-lh0-'
    fake = fake_header(b'ReadMe.txt', stub_words)
    s[50000:50000 + len(fake)] = fake
    return bytes(s)

open(out + '/win-sfx.exe', 'wb').write(mz_stub(70000) + open(work + '/payload2.lzh', 'rb').read())
open(out + '/no-archive.exe', 'wb').write(mz_stub(60000))

# An Amiga executable: its hunk header, a code hunk holding the stub's texts,
# its end, then the archive.
code = junk(4000)
fake = fake_header(b'ReadMe.txt', stub_words)
code[1000:1000 + len(fake)] = fake
code += bytes((-len(code)) % 4)
hunks = struct.pack('>IIIIII', 0x3F3, 0, 1, 0, 0, len(code) // 4) + struct.pack('>II', 0x3E9, len(code) // 4) + code + \
        struct.pack('>I', 0x3F2)
open(out + '/amiga-sfx.run', 'wb').write(hunks + open(work + '/payload1.lzh', 'rb').read())

# -- ZIP ---------------------------------------------------------------------------------------
DOS = (44 << 25) | (3 << 21) | (5 << 16) | (10 << 11) | (20 << 5) | 15  # 2024-03-05 10:20:30

def zip_file(entries):
    """entries: (local name, central name, local extra, central extra, data, flags, version needed, data on disk)."""
    local, central = b'', b''
    for lname, cname, lextra, cextra, data, flags, need, stored in entries:
        crc = zlib.crc32(data)
        off = len(local)
        local += struct.pack('<IHHHIIIIHH', 0x04034B50, need, flags, 0, DOS, crc, len(stored), len(data), len(lname),
                             len(lextra)) + lname + lextra + stored
        central += struct.pack('<IHHHHIIIIHHHHHII', 0x02014B50, 20, need, flags, 0, DOS, crc, len(stored), len(data),
                               len(cname), len(cextra), 0, 0, 0, 0x20, off) + cname + cextra
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end

def unicode_path(text, crc_of):
    return struct.pack('<HHBI', 0x7075, 5 + len(text), 1, zlib.crc32(crc_of)) + text

o_local, o_central = b'first - xx.txt', b'first - \x94.txt'
a_local, a_central = b'second - xx.txt', b'second - \x86.txt'
o_text, a_text = 'first - ö.txt'.encode(), 'second - å.txt'.encode()
open(out + '/unicode-stand-in.zip', 'wb').write(zip_file([
    (o_local, o_central, unicode_path(o_text, o_local), unicode_path(o_text, o_local), b'first\n', 0, 20, b'first\n'),
    (a_local, a_central, unicode_path(a_text, a_central), unicode_path(a_text, a_central), b'second\n', 0, 20, b'second\n'),
    (b'other.txt', b'third.txt', b'', b'', b'third\n', 0, 20, b'third\n'),
]))

# The traditional cipher: three keys driven by the password and the plain bytes.
def crypt(password, data, header_check):
    keys = [0x12345678, 0x23456789, 0x34567890]
    def update(c):
        keys[0] = zlib.crc32(bytes([c]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
        keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = zlib.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
    for c in password:
        update(c)
    out = bytearray()
    for c in bytes(random.getrandbits(8) for _ in range(11)) + bytes([header_check]) + data:
        t = (keys[2] | 2) & 0xFFFF
        out.append(c ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(c)
    return bytes(out)

strong_field = struct.pack('<HHHHHHI', 0x0017, 8, 2, 0x660E, 128, 1, 0)  # format, AES-128, key length, flags
locked = b'opened with the password\n'
open(out + '/strong.zip', 'wb').write(zip_file([
    (b'strong.txt', b'strong.txt', strong_field, strong_field, b'not this\n', 0x41, 51, junk(64)),
    (b'locked.txt', b'locked.txt', b'', b'', locked, 0x01, 20, crypt(b'secret', locked, zlib.crc32(locked) >> 24)),
]))
EOF

# Checks by the peers.
rm -rf "$work/check" && mkdir "$work/check"
(cd "$work/check" && lhasa xq "$out/osk.lzh")
cmp "$work/check/one.txt" "$work/lha/one.txt"
cmp "$work/check/sub/two.txt" "$work/lha/two.txt"
[ "$(stat -c %a "$work/check/one.txt")" = 744 ] && [ "$(stat -c %a "$work/check/sub/two.txt")" = 666 ]
rm -rf "$work/check" && mkdir "$work/check"
7z x -o"$work/check" "$out/win-sfx.exe" >/dev/null
cmp "$work/check/one.txt" "$work/lha/one.txt" && cmp "$work/check/two.txt" "$work/lha/two.txt"
rm -rf "$work/check" && mkdir "$work/check"
7z x -o"$work/check" "$out/amiga-sfx.run" >/dev/null
cmp "$work/check/one.txt" "$work/lha/one.txt" && cmp "$work/check/two.txt" "$work/lha/two.txt" && [ ! -e "$work/check/ReadMe.txt" ]
if 7z l "$out/no-archive.exe" 2>/dev/null | grep -q ReadMe; then exit 1; fi
unzip -t "$out/unicode-stand-in.zip" >/dev/null 2>&1 || [ $? -eq 1 ]  # warnings only: the stand-ins
unzip -t -P secret "$out/strong.zip" | grep -q 'testing: locked.txt .*OK'
echo "fixtures written to $out"
