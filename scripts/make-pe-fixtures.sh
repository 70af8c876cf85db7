#!/usr/bin/env bash
# Makes the executables of the header report tests under tests/app/fixtures/pe
# with the MinGW-w64 cross compilers (Debian: gcc-mingw-w64-i686 and
# gcc-mingw-w64-x86-64), as a developer's DLL is made:
#   - mingw32.dll (PE32, i686) and mingw64.dll (PE32+, x86-64): a DLL of two
#     exported functions that imports GetTickCount from KERNEL32.dll, built
#     with debugging information and without the C runtime (so the files
#     stay small). Its section names longer than eight characters
#     (".debug_info", and ".eh_frame" in the i686 one) are written as "/4",
#     "/14", ... offsets into the COFF string table.
#   - mingw32.sections, mingw64.sections: the section names in table order as
#     the cross objdump lists them ("objdump -h"), the reference of the tests.
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/app/fixtures/pe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cat > "$work/sample.c" <<'C'
#include <windows.h>

__declspec(dllexport) int add_numbers(int a, int b) { return a + b; }
__declspec(dllexport) DWORD ticks(void) { return GetTickCount(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
C
cd "$work"
# The entry point's symbol: stdcall decoration on i686 only. The build
# folder is left out of the debugging information, so that a rerun makes the
# same bytes.
for build in "i686 32 _DllMain@12" "x86_64 64 DllMain"; do
  read -r arch bits entry <<<"$build"
  "$arch-w64-mingw32-gcc" -shared -g -O1 -nostdlib -ffile-prefix-map="$work"=. \
    -Wl,--no-insert-timestamp -Wl,-e,"$entry" -o "$out/mingw$bits.dll" sample.c -lkernel32
  "$arch-w64-mingw32-objdump" -h "$out/mingw$bits.dll" |
    awk '$1 ~ /^[0-9]+$/ { print $2 }' > "$out/mingw$bits.sections"
  chmod 644 "$out/mingw$bits.dll"
done
