#!/usr/bin/env bash
# The RAR and cabinet libraries (libarchive, libmspack) are loaded while the
# program runs, so that it starts and works without them: no program named
# here may need them to start.
# Usage: scripts/check-optional-libraries.sh PROGRAM...
# Run by CTest as OptionalLibrariesAreNotLinked.
set -euo pipefail
status=0
for program in "$@"; do
    if ! libraries=$(ldd "$program"); then
        echo "check-optional-libraries: ldd cannot read $program" >&2
        status=1
    elif grep -E 'libarchive\.so|libmspack\.so' <<<"$libraries"; then
        echo "check-optional-libraries: $program needs the libraries above to start" >&2
        status=1
    fi
done
exit "$status"
