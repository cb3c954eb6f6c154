#!/usr/bin/env bash
# Ostrel's cost per file over the build prefix's system32, side by side with
# its floor (bench/ostrel_floor.exe: every platform call of the report and
# nothing else) and with an independent reader (bench/pefile_peer.py,
# Debian's python3-pefile) doing the same work in the same rounds. A
# benchmark, not a test: it asserts nothing about speed; it prints tables.
#
#   ./build.sh && bench/ostrel_system32.sh [RUNS]     (RUNS defaults to 9)
#
# What it measures. The .dll and .exe files of $WINEPREFIX/drive_c/windows/system32
# (hundreds), named relatively with that folder as the working directory, in
# three sets: 50 and 200 of them evenly spaced through the list sorted by
# name (so that each set has about the same mix of small and large files),
# and all of them.
# Each set goes to ONE process of each reader (more only if the names would
# overflow a Windows command line of 32,767 characters):
#   Ostrel   Ostrel.exe under Wine (tests/wine-run: the build's private prefix,
#            WINEDEBUG=-all, a timeout), its UTF-16 report written to a file;
#   floor    ostrel_floor.exe the same way;
#   peer     /usr/bin/python3 bench/pefile_peer.py: for each file the PE type,
#            size, three time stamps, file version and every string table.
# Each is also started with no work: Ostrel with just "/?", the floor with no
# file, the peer with no file (interpreter start and the pefile import). That
# start-up is reported and subtracted, so that the per-file figure is
# (median total - median start) / N. And one small image whose version block
# is close to 64 KB (bench/big_version.py), named 20 times on one command line.
# Every round runs every reader on every set, interleaved (start, Ostrel,
# start, floor, start, peer), after one untimed warm-up, so that all see the
# same page cache and machine load.
#
# The Wine server is started persistently first (tests/wine-run --setup), so
# that no run pays for it, and ended at the end (KEEP_SERVER=1 leaves it up);
# do not run this while tests use the same prefix.
# Environment: WINEPREFIX (default build/wineprefix), OSTREL (default
# dist/Ostrel.exe, else build/win64/ostrel/Ostrel.exe), FLOOR (default
# build/win64/bench/ostrel_floor.exe), TIMEOUT per run (300 s),
# COMMAND_LINE_BUDGET (30000 characters per command line).
set -euo pipefail
shopt -s inherit_errexit
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-9}
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
TIMEOUT=${TIMEOUT:-300}
OSTREL=${OSTREL:-$ROOT/dist/Ostrel.exe}
[ -f "$OSTREL" ] || OSTREL=$ROOT/build/win64/ostrel/Ostrel.exe
[ -f "$OSTREL" ] || { echo "no Ostrel.exe: run ./build.sh first" >&2; exit 2; }
OSTREL=$(cd "$(dirname "$OSTREL")" && pwd)/$(basename "$OSTREL")
FLOOR=${FLOOR:-$ROOT/build/win64/bench/ostrel_floor.exe}
[ -f "$FLOOR" ] || { echo "no ostrel_floor.exe: run ./build.sh first" >&2; exit 2; }
PYTHON=/usr/bin/python3
PEER=$ROOT/bench/pefile_peer.py
WINE_RUN=$ROOT/tests/wine-run
SYSTEM32=$WINEPREFIX/drive_c/windows/system32
COMMAND_LINE_BUDGET=${COMMAND_LINE_BUDGET:-30000}
BIG_REPEATS=20

"$WINE_RUN" --setup || { echo "wine-run --setup failed" >&2; exit 1; }
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"; [ "${KEEP_SERVER:-0}" = 1 ] || "$WINE_RUN" --stop' EXIT

cd "$SYSTEM32"
ALL=()
for name in *; do
    [ -f "$name" ] || continue
    case "${name,,}" in *.dll|*.exe) ALL+=("$name") ;; esac
done
COUNT=${#ALL[@]}
[ "$COUNT" -ge 200 ] || { echo "fewer than 200 .dll or .exe files in $SYSTEM32" >&2; exit 1; }
BIG=$SCRATCH/big_version.exe
big_size=$("$PYTHON" "$ROOT/bench/big_version.py" "$BIG")
BIGS=()
for ((i = 0; i < BIG_REPEATS; i++)); do BIGS+=("$BIG"); done

# The sets: name, then the count of names (N of ALL, all, or the big file).
SETS=("50 50" "200 200" "all $COUNT" "big $BIG_REPEATS")
set_names() {   # set name -> NAMES
    case "$1" in
    big) NAMES=("${BIGS[@]}") ;;
    all) NAMES=("${ALL[@]}") ;;
    *)  # every (COUNT / n)th name
        NAMES=()
        local i
        for ((i = 0; i < $1; i++)); do NAMES+=("${ALL[i * COUNT / $1]}"); done ;;
    esac
}

# One reader over NAMES in runs of command lines within the budget; the
# output goes to $SCRATCH/<reader>.out.
each_batch() {   # command prefix...; calls "$@" names...
    local start=0 length=$((${#OSTREL} + 3)) i cost
    for ((i = 0; i < ${#NAMES[@]}; i++)); do
        cost=$((${#NAMES[i]} + 3))
        if ((i > start && length + cost > COMMAND_LINE_BUDGET)); then
            "$@" "${NAMES[@]:start:i-start}"
            start=$i length=$((${#OSTREL} + 3))
        fi
        length=$((length + cost))
    done
    "$@" "${NAMES[@]:start}"
}
wine_exe() { "$WINE_RUN" --timeout "$TIMEOUT" "$@"; }
ostrel_all() { : >"$SCRATCH/ostrel.out"; each_batch ostrel_some; }
ostrel_some() { wine_exe "$OSTREL" "$@" >>"$SCRATCH/ostrel.out" 2>>"$SCRATCH/ostrel.err"; }
ostrel_start() { wine_exe "$OSTREL" "/?" 2>/dev/null || [ $? -eq 1 ]; }   # "/?" exits 1
floor_all() { : >"$SCRATCH/floor.out"; each_batch floor_some; }
floor_some() { wine_exe "$FLOOR" "$@" >>"$SCRATCH/floor.out" 2>>"$SCRATCH/floor.err"; }
floor_start() { wine_exe "$FLOOR"; }
peer_all() { : >"$SCRATCH/peer.out"; each_batch peer_some; }
peer_some() { timeout -k 5 "$TIMEOUT" "$PYTHON" "$PEER" "$@" >>"$SCRATCH/peer.out"; }
peer_start() { timeout -k 5 "$TIMEOUT" "$PYTHON" "$PEER"; }

now_us() { echo $(($(date +%s%N) / 1000)); }
timed() {   # microseconds taken by one call of the function named
    local t0 t1
    t0=$(now_us)
    "$1"
    t1=$(now_us)
    echo $((t1 - t0))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== $COUNT files in $SYSTEM32, sets of 50, 200 and $COUNT, and a version block of $big_size bytes ($BIG_REPEATS times); $RUNS rounds"
# Warm-up, and a check that every reader did the whole job.
NAMES=("${ALL[@]}")
ostrel_all
floor_all
peer_all
count_reports() { grep -c '^.\{0,1\}\(Version\|File\) Information for "' || true; }
ostrel_reports=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/ostrel.out" | count_reports)
floor_reports=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/floor.out" | count_reports)
peer_reports=$(count_reports <"$SCRATCH/peer.out")
if [ "$ostrel_reports" -ne "$COUNT" ] || [ "$floor_reports" -ne "$COUNT" ] || [ "$peer_reports" -ne "$COUNT" ]; then
    echo "reports: Ostrel $ostrel_reports, floor $floor_reports, peer $peer_reports, expected $COUNT" >&2
    exit 1
fi
ostrel_versions=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/ostrel.out" | grep -c 'File Version' || true)
floor_versions=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/floor.out" | grep -c 'File Version' || true)
peer_versions=$(grep -c '  File Version' "$SCRATCH/peer.out" || true)
echo "   version sections: Ostrel $ostrel_versions, floor $floor_versions, peer $peer_versions"
echo "   output bytes: Ostrel $(wc -c <"$SCRATCH/ostrel.out"), floor $(wc -c <"$SCRATCH/floor.out") (UTF-16)"

declare -A START TOTAL
READERS=(ostrel floor peer)
for ((run = 1; run <= RUNS; run++)); do
    line="   round $run:"
    for entry in "${SETS[@]}"; do
        read -r set n <<<"$entry"
        set_names "$set"
        for reader in "${READERS[@]}"; do
            START[$reader.$set]+=" $(timed "${reader}_start")"
            TOTAL[$reader.$set]+=" $(timed "${reader}_all")"
        done
        line+=" $set:"
        for reader in "${READERS[@]}"; do
            line+=" ${TOTAL[$reader.$set]##* }"
        done
    done
    echo "$line (us: Ostrel floor peer)"
done

# Net microseconds per file of one reader on one set: (median total - median start) / n.
declare -A PER_FILE
for entry in "${SETS[@]}"; do
    read -r set n <<<"$entry"
    for reader in "${READERS[@]}"; do
        # shellcheck disable=SC2086
        net=$(($(median ${TOTAL[$reader.$set]}) - $(median ${START[$reader.$set]})))
        PER_FILE[$reader.$set]=$(awk -v net="$net" -v n="$n" 'BEGIN { printf "%.1f", net / n }')
    done
done

echo
echo "Per file, microseconds (median of $RUNS rounds, start-up subtracted):"
printf '%-22s %10s %10s %10s %14s %14s\n' set Ostrel floor peer Ostrel/floor Ostrel/peer
for entry in "${SETS[@]}"; do
    read -r set n <<<"$entry"
    label="$set spread"
    [ "$set" = all ] && label="all $COUNT"
    [ "$set" = big ] && label="64 KB block (x$n)"
    awk -v label="$label" -v o="${PER_FILE[ostrel.$set]}" -v f="${PER_FILE[floor.$set]}" -v p="${PER_FILE[peer.$set]}" 'BEGIN {
        printf "%-22s %10.1f %10.1f %10.1f %14.3f %14.3f\n", label, o, f, p, (f > 0 ? o / f : 0), (p > 0 ? o / p : 0) }'
done
echo
echo "Start-up, milliseconds (median): Ostrel $(awk -v s="$(median ${START[ostrel.all]})" 'BEGIN { printf "%.1f", s / 1000 }')," \
     "floor $(awk -v s="$(median ${START[floor.all]})" 'BEGIN { printf "%.1f", s / 1000 }')," \
     "peer $(awk -v s="$(median ${START[peer.all]})" 'BEGIN { printf "%.1f", s / 1000 }')"
for reader in "${READERS[@]}"; do
    awk -v r="$reader" -v a="${PER_FILE[$reader.50]}" -v b="${PER_FILE[$reader.200]}" -v c="${PER_FILE[$reader.all]}" 'BEGIN {
        lo = a; if (b < lo) lo = b; if (c < lo) lo = c
        hi = a; if (b > hi) hi = b; if (c > hi) hi = c
        mid = (lo + hi) / 2
        printf "Linear cost, %-6s per file at 50/200/all: %.1f / %.1f / %.1f us, spread +-%.1f%% of the middle\n", r, a, b, c, (mid > 0 ? 100 * (hi - mid) / mid : 0) }'
done
