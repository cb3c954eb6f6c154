#!/usr/bin/env bash
# Ostrel for Linux per file, side by side with its floor (bench/ostrel_native_floor.c,
# built here: the reads and the write a report cannot do without), Debian's
# python3-pefile and the peres tool of Debian's pev package, over every .dll
# and .exe of the build prefix's system32 and syswow64. A benchmark, not a
# test: it prints a table (bench/ostrel_native.py says how each figure is
# measured); the goal is ostrel at most 1.2 times the floor.
#
#   ./build.sh && bench/ostrel_native.sh [ROUNDS]     (ROUNDS defaults to 5)
#
# Environment: WINEPREFIX (default build/wineprefix; it only supplies the
# files, Wine does not run), OSTREL (default dist/linux/ostrel, else
# build/linux/ostrel/ostrel).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${1:-5}
WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
OSTREL=${OSTREL:-$ROOT/dist/linux/ostrel}
[ -x "$OSTREL" ] || OSTREL=$ROOT/build/linux/ostrel/ostrel
[ -x "$OSTREL" ] || { echo "no Ostrel for Linux: run ./build.sh first" >&2; exit 2; }
# The peers: measured against, not part of the project.
/usr/bin/python3 -c 'import pefile' 2>/dev/null || { echo "needs python3-pefile (apt-get install python3-pefile)" >&2; exit 2; }
command -v peres >/dev/null || { echo "needs peres (apt-get install pev)" >&2; exit 2; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
FLOOR=$SCRATCH/ostrel_native_floor
${CC:-cc} -O2 -o "$FLOOR" "$ROOT/bench/ostrel_native_floor.c"

WINDOWS=$WINEPREFIX/drive_c/windows
NAMES=()
for folder in system32 syswow64; do
    for name in "$WINDOWS/$folder"/*; do
        [ -f "$name" ] || continue
        case "${name,,}" in *.dll|*.exe) NAMES+=("$name") ;; esac
    done
done
[ ${#NAMES[@]} -gt 0 ] || { echo "no .dll or .exe in $WINDOWS/system32 or syswow64" >&2; exit 1; }
echo "== ${#NAMES[@]} images of $WINDOWS/{system32,syswow64}, $ROUNDS rounds"
echo "   version sections: ostrel $("$OSTREL" "${NAMES[@]}" | grep -c '^  File Version' || true)"
/usr/bin/python3 "$ROOT/bench/ostrel_native.py" "$OSTREL" "$FLOOR" "$ROUNDS" "${NAMES[@]}"
