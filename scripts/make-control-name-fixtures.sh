#!/usr/bin/env bash
# Makes the fixtures of names holding control characters under
# tests/archive_unix/fixtures/names/control, written by python's zipfile and
# tarfile (the command-line tools do not write such names):
#   control-names.zip  files named "red<ESC>[31mtext.txt",
#                      "two<LF>lines.txt" and "bell<BEL><CR>back.txt", and
#                      "<U+009B>2Jcsi.txt" (a C1 control) in UTF-8
#   control-names.tar  the same files, then a hard link named
#                      "link<LF>error 0: forged" to a member the archive
#                      does not hold, named "gone<ESC>]0;title<BEL>"
# Every entry is dated 2024-03-05 10:20:30 UTC.
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/names/control"
mkdir -p "$out"
python3 - "$out" <<'PY'
import io, sys, tarfile, zipfile
out = sys.argv[1]
when = 1709634030
names = ['red\x1b[31mtext.txt', 'two\nlines.txt', 'bell\x07\rback.txt', '\u009b2Jcsi.txt']
with zipfile.ZipFile(out + '/control-names.zip', 'w') as z:
    for n in names:
        info = zipfile.ZipInfo(n, (2024, 3, 5, 10, 20, 30))
        info.create_system = 3
        info.external_attr = 0o644 << 16
        z.writestr(info, b'data\n')
with tarfile.open(out + '/control-names.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    for n in names:
        info = tarfile.TarInfo(n)
        info.size, info.mtime, info.mode = 5, when, 0o644
        t.addfile(info, io.BytesIO(b'data\n'))
    link = tarfile.TarInfo('link\nerror 0: forged')
    link.type, link.linkname, link.mtime = tarfile.LNKTYPE, 'gone\x1b]0;title\x07', when
    t.addfile(link)
PY
