#!/usr/bin/env bash
# Ostrel for Linux per file, side by side with its floor (bench/ostrel_native_floor.c,
# built here: the reads and the write a report cannot do without), Debian's
# python3-pefile and exiftool (libimage-exiftool-perl), each checked to print
# ostrel's File Version before its time counts, and, as a timing only of a
# tool that does less, the peres tool of Debian's pev package, over every .dll
# and .exe of the build prefix's system32 and syswow64; and a one-file row,
# one process each, where start-up is the cost. A benchmark, not a test: it
# prints a table (bench/ostrel_native.py says how each figure is measured);
# the goals are ostrel at most 1.2 times the floor per file, 1.3 on one file.
#
#   ./build.sh && bench/ostrel_native.sh [ROUNDS]     (ROUNDS defaults to 5)
#   bench/ostrel_native.sh --short                    (what ./build.sh test runs)
#
# --short: the same table over 12 of the images (sets of 3, 6 and those 12),
# one round, each measurement run once: a check that the bench still runs
# and prints its figures, in seconds; its figures mean little.
#
# Environment: WINEPREFIX (default build/wineprefix; it only supplies the
# files, Wine does not run), IMAGES (folders to take the .dll and .exe files
# from instead of the prefix's system32 and syswow64), OSTREL (default
# dist/linux/ostrel, else build/linux/ostrel/ostrel).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHORT=()
if [ "${1:-}" = --short ]; then SHORT=(--short); shift; fi
ROUNDS=${1:-5}
[ ${#SHORT[@]} -eq 0 ] || ROUNDS=1
WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
OSTREL=${OSTREL:-$ROOT/dist/linux/ostrel}
[ -x "$OSTREL" ] || OSTREL=$ROOT/build/linux/ostrel/ostrel
[ -x "$OSTREL" ] || { echo "no Ostrel for Linux: run ./build.sh first" >&2; exit 2; }
# The peers: measured against, not part of the project.
/usr/bin/python3 -c 'import pefile' 2>/dev/null || { echo "needs python3-pefile (apt-get install python3-pefile)" >&2; exit 2; }
command -v peres >/dev/null || { echo "needs peres (apt-get install pev)" >&2; exit 2; }
command -v exiftool >/dev/null || { echo "needs exiftool (apt-get install libimage-exiftool-perl)" >&2; exit 2; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
FLOOR=$SCRATCH/ostrel_native_floor
${CC:-cc} -O2 -o "$FLOOR" "$ROOT/bench/ostrel_native_floor.c"

WINDOWS=$WINEPREFIX/drive_c/windows
read -r -a FOLDERS <<<"${IMAGES:-$WINDOWS/system32 $WINDOWS/syswow64}"
NAMES=()
for folder in "${FOLDERS[@]}"; do
    for name in "$folder"/*; do
        [ -f "$name" ] || continue
        case "${name,,}" in *.dll|*.exe) NAMES+=("$name") ;; esac
    done
done
[ ${#NAMES[@]} -gt 0 ] || { echo "no .dll or .exe in ${FOLDERS[*]}" >&2; exit 1; }
if [ ${#SHORT[@]} -ne 0 ] && [ ${#NAMES[@]} -gt 12 ]; then   # 12 names spread over the whole list
    count=${#NAMES[@]} spread=()
    for ((i = 0; i < 12; i++)); do spread+=("${NAMES[i * count / 12]}"); done
    NAMES=("${spread[@]}")
fi
echo "== ${#NAMES[@]} images of ${FOLDERS[*]}, $ROUNDS rounds"
echo "   version sections: ostrel $("$OSTREL" "${NAMES[@]}" | grep -c '^  File Version' || true)"
/usr/bin/python3 "$ROOT/bench/ostrel_native.py" "${SHORT[@]}" "$OSTREL" "$FLOOR" "$ROUNDS" "${NAMES[@]}"
