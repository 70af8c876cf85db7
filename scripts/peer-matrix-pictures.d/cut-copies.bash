# Sourced by the generators of the pictures' peer matrix (not a generator:
# the driver runs only *.sh). A file cut short is how a download or a copy
# that stopped halfway reaches a viewer, so several generators cut some of
# their files.
#
# cut_copies PER FILE...: of each FILE there is, five copies cut short at 1,
# 3, 5, 7 and 9 tenths of its bytes, named cutN-FILE with N those tenths
# counted in PER (10: cut1-... to cut9-..., 100: cut10-... to cut90-...),
# each with cutN-NAME.whole naming FILE, the whole file it was cut from.
# Prints "COPY TENTHS" for each copy made, for a generator adding its own
# notes. Makes none in the fast mode (PEER_FAST=1).
cut_copies() {
  local per=$1 f bytes part n
  shift
  [ "${PEER_FAST:-0}" = 1 ] && return 0
  for f in "$@"; do
    [ -f "$f" ] || continue
    bytes=$(stat -c %s "$f")
    for part in 1 3 5 7 9; do
      n=$((part * per / 10))
      head -c $((bytes * part / 10)) "$f" > "cut$n-$f"
      echo "$f" > "cut$n-${f%.*}.whole"
      echo "cut$n-$f $part"
    done
  done
}
