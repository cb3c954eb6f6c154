#!/usr/bin/env bash
# Ostrel's cost per file over the build prefix's system32, side by side with an
# independent reader (bench/pefile_peer.py, Debian's python3-pefile) doing the
# same work in the same run. A benchmark, not a test: it asserts nothing about
# speed; it prints a table.
#
#   ./build.sh && bench/ostrel_system32.sh [RUNS]     (RUNS defaults to 5)
#
# What it measures. Every .dll and .exe of $WINEPREFIX/drive_c/windows/system32
# (hundreds of files), named relatively with that folder as the working
# directory, goes to ONE process of each reader per run (more only if the names
# would overflow a Windows command line of 32,767 characters):
#   Ostrel   Ostrel.exe under Wine (tests/wine-run: the build's private prefix,
#            WINEDEBUG=-all, a timeout), its UTF-16 report written to a file;
#   peer     /usr/bin/python3 bench/pefile_peer.py: for each file the PE type,
#            size, three time stamps, file version and every string table.
# Each is also started with no work: Ostrel with just "/?", the peer with no
# file (interpreter start and the pefile import). That start-up is reported and
# subtracted, so that the per-file figure is (median total - median start) / N.
# The runs interleave (start, Ostrel, start, peer) after one untimed warm-up of
# each, so that both see the same page cache and machine load.
#
# The Wine server is started persistently first (tests/wine-run --setup), so
# that no run pays for it, and ended at the end (KEEP_SERVER=1 leaves it up);
# do not run this while tests use the same prefix.
# Environment: WINEPREFIX (default build/wineprefix), OSTREL (default
# dist/Ostrel.exe, else build/win64/ostrel/Ostrel.exe), TIMEOUT per run (300 s),
# COMMAND_LINE_BUDGET (30000 characters per command line).
set -euo pipefail
shopt -s inherit_errexit
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-5}
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
TIMEOUT=${TIMEOUT:-300}
OSTREL=${OSTREL:-$ROOT/dist/Ostrel.exe}
[ -f "$OSTREL" ] || OSTREL=$ROOT/build/win64/ostrel/Ostrel.exe
[ -f "$OSTREL" ] || { echo "no Ostrel.exe: run ./build.sh first" >&2; exit 2; }
OSTREL=$(cd "$(dirname "$OSTREL")" && pwd)/$(basename "$OSTREL")
PYTHON=/usr/bin/python3
PEER=$ROOT/bench/pefile_peer.py
WINE_RUN=$ROOT/tests/wine-run
SYSTEM32=$WINEPREFIX/drive_c/windows/system32
COMMAND_LINE_BUDGET=${COMMAND_LINE_BUDGET:-30000}

"$WINE_RUN" --setup || { echo "wine-run --setup failed" >&2; exit 1; }
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"; [ "${KEEP_SERVER:-0}" = 1 ] || "$WINE_RUN" --stop' EXIT

cd "$SYSTEM32"
NAMES=()
for name in *; do
    [ -f "$name" ] || continue
    case "${name,,}" in *.dll|*.exe) NAMES+=("$name") ;; esac
done
COUNT=${#NAMES[@]}
[ "$COUNT" -gt 0 ] || { echo "no .dll or .exe in $SYSTEM32" >&2; exit 1; }

# The names cut into command lines that stay within the budget: BATCHES[i] is
# "start length" into NAMES.
BATCHES=()
start=0 length=$((${#OSTREL} + 3))
for ((i = 0; i < COUNT; i++)); do
    cost=$((${#NAMES[i]} + 3))
    if ((i > start && length + cost > COMMAND_LINE_BUDGET)); then
        BATCHES+=("$start $((i - start))")
        start=$i length=$((${#OSTREL} + 3))
    fi
    length=$((length + cost))
done
BATCHES+=("$start $((COUNT - start))")

now_us() { echo $(($(date +%s%N) / 1000)); }

# Each reader's one timed go over all the files; the output lands in $SCRATCH.
ostrel_all() {
    local batch from n
    : >"$SCRATCH/ostrel.out"
    for batch in "${BATCHES[@]}"; do
        read -r from n <<<"$batch"
        "$WINE_RUN" --timeout "$TIMEOUT" "$OSTREL" "${NAMES[@]:from:n}" >>"$SCRATCH/ostrel.out" 2>"$SCRATCH/ostrel.err"
    done
}
ostrel_start() {
    local batch
    for batch in "${BATCHES[@]}"; do
        # "/?" writes the banner and exits 1.
        "$WINE_RUN" --timeout "$TIMEOUT" "$OSTREL" "/?" 2>/dev/null || [ $? -eq 1 ]
    done
}
peer_all() {
    local batch from n
    : >"$SCRATCH/peer.out"
    for batch in "${BATCHES[@]}"; do
        read -r from n <<<"$batch"
        timeout -k 5 "$TIMEOUT" "$PYTHON" "$PEER" "${NAMES[@]:from:n}" >>"$SCRATCH/peer.out"
    done
}
peer_start() {
    local batch
    for batch in "${BATCHES[@]}"; do
        timeout -k 5 "$TIMEOUT" "$PYTHON" "$PEER"
    done
}

# Microseconds taken by one call of the function named.
timed() {
    local t0 t1
    t0=$(now_us)
    "$1"
    t1=$(now_us)
    echo $((t1 - t0))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== $COUNT files in $SYSTEM32, ${#BATCHES[@]} command line(s), $RUNS runs"
# Warm-up, and a check that both did the whole job.
ostrel_all
peer_all
ostrel_reports=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/ostrel.out" | grep -c '^.\{0,1\}\(Version\|File\) Information for "' || true)
peer_reports=$(grep -c '^\(Version\|File\) Information for "' "$SCRATCH/peer.out" || true)
if [ "$ostrel_reports" -ne "$COUNT" ] || [ "$peer_reports" -ne "$COUNT" ]; then
    echo "reports: Ostrel $ostrel_reports, peer $peer_reports, expected $COUNT" >&2
    exit 1
fi
ostrel_versions=$(iconv -f UTF-16LE -t UTF-8 "$SCRATCH/ostrel.out" | grep -c 'File Version' || true)
peer_versions=$(grep -c '  File Version' "$SCRATCH/peer.out" || true)
echo "   version sections: Ostrel $ostrel_versions, peer $peer_versions"

OSTREL_START=() OSTREL_TOTAL=() PEER_START=() PEER_TOTAL=()
for ((run = 1; run <= RUNS; run++)); do
    OSTREL_START+=("$(timed ostrel_start)")
    OSTREL_TOTAL+=("$(timed ostrel_all)")
    PEER_START+=("$(timed peer_start)")
    PEER_TOTAL+=("$(timed peer_all)")
    echo "   run $run: Ostrel ${OSTREL_TOTAL[-1]} us (start ${OSTREL_START[-1]}), peer ${PEER_TOTAL[-1]} us (start ${PEER_START[-1]})"
done

row() {   # name, median start, median total
    local net=$(($3 - $2))
    awk -v name="$1" -v start="$2" -v total="$3" -v net="$net" -v n="$COUNT" 'BEGIN {
        printf "%-14s %12.1f %12.1f %12.1f %14.1f\n", name, total / 1000, start / 1000, net / 1000, net / n }'
}
echo
echo "Median of $RUNS runs over $COUNT files (one process per command line):"
printf '%-14s %12s %12s %12s %14s\n' reader "total ms" "start ms" "net ms" "per file us"
ostrel_net=$(($(median "${OSTREL_TOTAL[@]}") - $(median "${OSTREL_START[@]}")))
peer_net=$(($(median "${PEER_TOTAL[@]}") - $(median "${PEER_START[@]}")))
row "Ostrel (Wine)" "$(median "${OSTREL_START[@]}")" "$(median "${OSTREL_TOTAL[@]}")"
row "pefile peer" "$(median "${PEER_START[@]}")" "$(median "${PEER_TOTAL[@]}")"
awk -v a="$ostrel_net" -v b="$peer_net" 'BEGIN { if (b > 0) printf "Ostrel per file / peer per file: %.2f\n", a / b }'
