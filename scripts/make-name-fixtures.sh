#!/usr/bin/env bash
# Makes the ZIP archives of names in a DOS or Windows code page under
# tests/archive_unix/fixtures/names (needs python3): each is what
# Windows in that language writes, entries from an MS-DOS host (0) with the
# names' bytes in its OEM code page and no UTF-8 flag, written by Python's
# zipfile (whose encoder is made to store the bytes as they are). Each is
# read back here with the page it was written in.
#   oem-437.zip  German and Spanish names in code page 437, which stay 437
#   oem-850.zip  Danish and Spanish names in code page 850
#   oem-852.zip  Polish names in code page 852
#   oem-866.zip  Russian names in code page 866
#   oem-932.zip  Japanese names in code page 932 (Shift-JIS)
#   oem-936.zip  simplified Chinese names in code page 936 (GBK)
#   oem-949.zip  Korean names in code page 949
#   oem-950.zip  traditional Chinese names in code page 950 (Big5)
#   oem-65001.zip  names in UTF-8 (Windows's page 65001) without the flag
# Beside them, reproducers copied in (not made here): cp866-read-as-shift-jis.zip
# (Russian Windows's names, whose bytes also make valid Shift-JIS) and
# lha-utf16-names-ignored.lzh (an LHA of Windows with UTF-16 names).
# unar names the last five as written; it reads the 437 names as Shift-JIS
# and escapes the 852 ones (scripts/peer-matrix-names.sh shows it).
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_unix/fixtures/names"
mkdir -p "$out"
python3 "$here/scripts/oem_zip.py" "$out"
python3 - "$out" "$here/scripts" <<'PY'
import sys, zipfile
sys.path.insert(0, sys.argv[2])
from oem_zip import NAMES
for page, names in NAMES.items():
    with zipfile.ZipFile('%s/oem-%d.zip' % (sys.argv[1], page)) as z:
        stored = [i.orig_filename.encode('cp437').decode('cp%d' % page) for i in z.infolist()]
        assert all(i.create_system == 0 and not i.flag_bits & 0x800 for i in z.infolist())
    assert stored == names, (page, stored)
PY
