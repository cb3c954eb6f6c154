#!/usr/bin/env bash
# Throughput of Halvek's copy engine beside the platform's floor and GNU dd
# (a benchmark, not a test).
#
#   bench/halvek_copy.sh [RUNS]        RUNS timed rounds per row, default 5
#   bench/halvek_copy.sh --short       what ./build.sh test runs
#   bench/halvek_copy.sh --median      the median of the numbers on standard
#                                      input, as the tables take it (a test's)
#
# --short: the same rows and tables at 1/64 of the sizes (16 MiB in 256 KiB
# and 16 KiB blocks, 4 MiB in 4 KiB blocks; the engine alone over 1, 4 and
# 16 MiB in 256 KiB blocks), one round: a check that the bench still runs
# and prints its figures, in seconds; its figures mean little.
#
# Needs the win32 tree built first (./build.sh or cmake --build --preset win32):
# it runs, under Wine in the build's private prefix (WINEPREFIX, default
# build/wineprefix),
#   engine  build/win32/halvek/copy_probe.exe, the engine's headless driver
#           (worker thread, progress messages to a window, the join)
#   floor   build/win32/bench/halvek_floor.exe (bench/halvek_floor.cpp): the
#           same opens, one buffer, a bare ReadFile/WriteFile loop on a second
#           thread as the engine's, no window
# and beside them
#   dd      dd conv=notrunc iflag=skip_bytes oflag=seek_bytes bs=BLOCK count=N
# each copying from the start of the same input over the start of the same
# output in one scratch folder: 1 GiB in 16 MiB and in 1 MiB blocks,
# 256 MiB in 4 KiB blocks and 1 MiB in 1-byte blocks (where the cost per block
# is all there is), then the engine alone over 64 MiB, 256 MiB and 1 GiB in
# 16 MiB blocks (its time per byte should not grow with the stretch).
# A warm-up round makes the output and brings the input into the page cache;
# every timed copy then writes the output in place after an untimed sync, so
# that no copy pays for the write-back of the one before. The programs take
# turns within each round, the order rotated from round to round.
# Wine's desktop process, which the engine's window needs, is kept running for
# the whole bench by a holder (halvek_floor --hold), so that no timed run pays
# for starting it. Start-up is timed in the same rounds as the copies: each
# program run through everything but the copying (files opened, buffer
# allocated: the engine refused at a count of 0, the floor asked for no
# block); the "less start-up" table takes the median of each out. The first
# read into a fresh buffer costs Wine about 12 ms at 16 MiB (it commits every
# page), and freeing it about 3 ms: both programs pay that in their copies.
# Prints medians in MB/s (10^6 bytes per second) and the ratios engine/floor
# and floor/dd. The scratch folder (about 2 GB, under build/) is deleted at
# the end. Set BENCH_DIR to put it elsewhere, PROBE and FLOOR to run other builds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

# The median of nanosecond counts, one a line. Printed with %.0f, exact to
# 2^53: awk's %d stops at 2^31 - 1 in mawk (Debian's awk), 2.147 s.
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.0f\n", (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
if [ "${1:-}" = --median ]; then median; exit; fi

SCALE=1   # the sizes are divided by it
if [ "${1:-}" = --short ]; then SCALE=64; shift; fi
RUNS=${1:-5}
[ $SCALE = 1 ] || RUNS=1
PROBE=${PROBE:-$ROOT/build/win32/halvek/copy_probe.exe}
FLOOR=${FLOOR:-$ROOT/build/win32/bench/halvek_floor.exe}
WINE_RUN=$ROOT/tests/wine-run
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}

for exe in "$PROBE" "$FLOOR"; do
    [ -f "$exe" ] || { echo "halvek_copy: build the win32 tree first ($exe is missing)" >&2; exit 2; }
done
"$WINE_RUN" --setup

SCRATCH=$(mktemp -d "${BENCH_DIR:-$ROOT/build}/halvek-bench.XXXXXX")
HOLDER=
cleanup() {
    [ -n "$HOLDER" ] && { exec {HOLD_FD}>&-; wait "$HOLDER" 2>/dev/null || true; }
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
cd "$SCRATCH"

# The holder runs until its standard input ends, when the bench closes HOLD_FD.
mkfifo hold.fifo
"$WINE_RUN" --timeout 7200 "$FLOOR" --hold < hold.fifo > /dev/null 2>&1 &
HOLDER=$!
exec {HOLD_FD}> hold.fifo

MIB=1048576
INPUT_BYTES=$((1024 * MIB / SCALE))
size_label() {   # bytes -> "1 GiB", "16 MiB", "4 KiB", "1 B"
    local bytes=$1
    if ((bytes >= 1024 * MIB)); then echo "$((bytes / 1024 / MIB)) GiB"
    elif ((bytes >= MIB)); then echo "$((bytes / MIB)) MiB"
    elif ((bytes >= 1024)); then echo "$((bytes / 1024)) KiB"
    else echo "$bytes B"; fi
}
echo "== making a $(size_label "$INPUT_BYTES") input in $SCRATCH"
head -c "$INPUT_BYTES" /dev/urandom > in.bin
sync in.bin

now_ns() { date +%s%N; }

# engine BLOCK_BYTES COUNT: the probe at Bytes scale, from the start of both files.
engine() {
    "$WINE_RUN" --timeout 600 "$PROBE" in.bin out.bin 0 "$1" 0 0 "$2" > probe.txt 2>&1
    grep -q '^done lastOk=1 ' probe.txt || { echo "halvek_copy: the engine failed:" >&2; cat probe.txt >&2; exit 1; }
}

floor_copy() {
    "$WINE_RUN" --timeout 600 "$FLOOR" in.bin out.bin "$1" "$2" > floor.txt 2>&1
    grep -q '^done ' floor.txt || { echo "halvek_copy: the floor failed:" >&2; cat floor.txt >&2; exit 1; }
}

dd_copy() {
    dd if=in.bin of=out.bin conv=notrunc iflag=skip_bytes oflag=seek_bytes bs="$1" skip=0 seek=0 count="$2" status=none
}

# Everything but the copying: both files opened and the block buffer
# allocated (not yet touched), then the end; the engine refused at its count
# of 0, which it checks last, the floor asked for no block.
engine_start() {
    "$WINE_RUN" "$PROBE" in.bin out.bin 0 "$1" 0 0 0 > probe.txt 2>&1
    grep -q '^refused focus=count released=1' probe.txt || { echo "halvek_copy: the engine's empty run failed:" >&2; cat probe.txt >&2; exit 1; }
}
floor_start() { "$WINE_RUN" "$FLOOR" in.bin out.bin "$1" 0 > floor.txt 2>&1; }

# timed COMMAND...: prints the nanoseconds the command took, after the
# write-back of the output of the run before (only that file's, so that
# other work on the machine does not hold it up).
timed() {
    [ ! -e out.bin ] || sync out.bin
    local start end
    start=$(now_ns)
    "$@"
    end=$(now_ns)
    echo $((end - start))
}

# (nan where a short run's noise leaves a time of 0; three decimals below
# 10 MB/s: in 1-byte blocks 1/(MB/s) is the microseconds per block)
mbps() { awk -v bytes="$1" -v ns="$2" 'BEGIN { if (ns == 0) { print "nan"; exit } v = bytes / (ns / 1e9) / 1e6; printf (v < 10 ? "%.3f" : "%.1f"), v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "nan"; else printf "%.3f", a / b }'; }

# The output must hold the input's first BYTES bytes and nothing more.
check_copy() {
    cmp -s -n "$2" in.bin out.bin && [ "$(stat -c %s out.bin)" -eq "$2" ] ||
        { echo "halvek_copy: the $1's copy differs" >&2; exit 1; }
}

declare -A NS   # NS[program] = the timed runs of the present row, one per line

# round_robin ROUND BLOCK COUNT PROGRAM...: one timed run of each, the order rotated by ROUND.
round_robin() {
    local round=$1 block=$2 count=$3 n i p
    shift 3
    n=$#
    local programs=("$@")
    for ((i = 0; i < n; i++)); do
        p=${programs[$(((i + round) % n))]}
        case $p in
        engine) NS[$p]+="$(timed engine "$block" "$count")"$'\n' ;;
        floor) NS[$p]+="$(timed floor_copy "$block" "$count")"$'\n' ;;
        dd) NS[$p]+="$(timed dd_copy "$block" "$count")"$'\n' ;;
        engine_start) NS[$p]+="$(timed engine_start "$block")"$'\n' ;;
        floor_start) NS[$p]+="$(timed floor_start "$block")"$'\n' ;;
        esac
    done
}

med() { printf '%s' "${NS[$1]}" | median; }

# Each row's medians, kept for the table: engine floor dd, start-ups, less start.
ROWS=()
NET_ROWS=()
START_ROWS=()
block_row() {
    local label=$1 block_label=$2 block=$3 count=$4 round
    local bytes=$((block * count))
    echo "== $label in $block_label blocks: warm-up, then $RUNS rounds"
    NS=()
    rm -f out.bin
    timed dd_copy "$block" "$count" >/dev/null; check_copy dd "$bytes"
    timed floor_copy "$block" "$count" >/dev/null; check_copy floor "$bytes"
    timed engine "$block" "$count" >/dev/null; check_copy engine "$bytes"
    for ((round = 0; round < RUNS; round++)); do
        round_robin "$round" "$block" "$count" engine floor dd engine_start floor_start
    done
    check_copy "last run" "$bytes"
    local e f d es fs
    e=$(med engine); f=$(med floor); d=$(med dd); es=$(med engine_start); fs=$(med floor_start)
    ROWS+=("$(printf '%-8s %-7s %9s %9s %9s %12s %9s' "$label" "$block_label" "$(mbps "$bytes" "$d")" \
        "$(mbps "$bytes" "$f")" "$(mbps "$bytes" "$e")" "$(ratio "$f" "$e")" "$(ratio "$d" "$f")")")
    NET_ROWS+=("$(printf '%-8s %-7s %9s %9s %9s %12s %9s' "$label" "$block_label" "$(mbps "$bytes" "$d")" \
        "$(mbps "$bytes" $((f - fs)))" "$(mbps "$bytes" $((e - es)))" "$(ratio $((f - fs)) $((e - es)))" \
        "$(ratio "$d" $((f - fs)))")")
    START_ROWS+=("$(printf '%-8s %-7s engine %4d ms, floor %4d ms' "$label" "$block_label" $((es / 1000000)) $((fs / 1000000)))")
}

LINEAR=()
# The engine's time for each stretch two ways: the whole run less start-up,
# and the copy alone as the probe times it (worker start to join, elapsedUs).
linear_rows() {
    local block=$((16 * MIB / SCALE)) counts=(4 16 64) count round
    echo "== the engine over $(size_label $((block * 4))), $(size_label $((block * 16))) and" \
         "$(size_label $((block * 64))) in $(size_label "$block") blocks: $RUNS rounds"
    local -A wall=() inside=()
    for count in "${counts[@]}"; do
        rm -f out.bin
        timed engine "$block" "$count" >/dev/null; check_copy engine $((block * count))
    done
    NS=()
    for ((round = 0; round < RUNS; round++)); do
        round_robin "$round" "$block" 0 engine_start
        for count in "${counts[@]}"; do
            wall[$count]+="$(timed engine "$block" "$count")"$'\n'
            inside[$count]+="$(sed -n 's/.* elapsedUs=\([0-9]*\).*/\1/p' probe.txt)000"$'\n'
        done
    done
    local es c per=() net=() copy=()
    es=$(med engine_start)
    for count in "${counts[@]}"; do
        net+=($(($(printf '%s' "${wall[$count]}" | median) - es)))
        copy+=("$(printf '%s' "${inside[$count]}" | median)")
        per+=("$(ratio "${copy[-1]}" $((block * count)))")
    done
    local mean
    mean=$(printf '%s\n' "${per[@]}" | awk '{ s += $1 } END { printf "%.4f", s / NR }')
    for c in 0 1 2; do
        LINEAR+=("$(printf '%-8s %14s %10s %9s %8s' "$(size_label $((counts[c] * block)))" "$((net[c] / 1000000))" \
            "$((copy[c] / 1000000))" "${per[c]}" "$(ratio "${per[c]}" "$mean")")")
    done
}

# stretch, block: 1 GiB in 16 MiB and 1 MiB blocks, 256 MiB in 4 KiB blocks
# (4 KiB at any scale), 1 MiB in 1-byte blocks
row() { block_row "$(size_label $(($1 * $2)))" "$(size_label "$1")" "$1" "$2"; }
row $((16 * MIB / SCALE)) 64
row $((MIB / SCALE)) 1024
row 4096 $((65536 / SCALE))
row 1 $((MIB / SCALE))
linear_rows

HEADER=$(printf '%-8s %-7s %9s %9s %9s %12s %9s' stretch block "dd MB/s" floor engine engine/floor floor/dd)
echo
echo "whole runs:"
echo "$HEADER"
printf '%s\n' "${ROWS[@]}"
echo
echo "less start-up (floor and engine):"
echo "$HEADER"
printf '%s\n' "${NET_ROWS[@]}"
echo
echo "start-up (median, timed in the same rounds; Wine's desktop kept running):"
printf '  %s\n' "${START_ROWS[@]}"
echo
printf '%-8s %14s %10s %9s %8s\n' stretch "run less start" "copy (ms)" "ns/byte" "/mean"
printf '%s\n' "${LINEAR[@]}"
echo "(medians of $RUNS rounds; the engine in $(size_label $((16 * MIB / SCALE))) blocks; ns/byte and /mean of the copy alone)"
