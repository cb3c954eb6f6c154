#!/usr/bin/env bash
# Throughput of Halvek's copy engine against GNU dd (a benchmark, not a test).
#
#   bench/halvek_copy.sh [RUNS]        RUNS timed rounds per row, default 5
#
# Needs the win32 tree built first (./build.sh or cmake --build --preset win32):
# it runs build/win32/halvek/copy_probe.exe, the engine's headless driver, under
# Wine in the build's private prefix (WINEPREFIX, default build/wineprefix).
#
# Measures the wall time of two copies, each done by the engine and by
#   dd conv=notrunc iflag=skip_bytes oflag=seek_bytes bs=BLOCK count=N
# on the same input file, into the same output file in the same scratch folder:
#   a 2 GiB stretch in 16 MiB blocks (bs 0), and a 256 MiB stretch in 4 KiB blocks.
# A warm-up round makes the output and brings the input into the page cache;
# every timed copy then writes the output in place, as the program does, after
# an untimed sync, so that no copy pays for the write-back of the one before.
# Engine and dd alternate within each round, the order swapped every round.
# The engine's time includes starting the program under Wine; the "less start"
# columns take out the median time of a run refused before any file is opened.
# Prints the median of each side in MB/s (10^6 bytes per second) and the
# ratio engine/dd. The scratch folder (about 4.5 GB, under build/) is deleted
# at the end. Set BENCH_DIR to put it elsewhere.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-5}
PROBE=$ROOT/build/win32/halvek/copy_probe.exe
WINE_RUN=$ROOT/tests/wine-run
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}

[ -f "$PROBE" ] || { echo "halvek_copy: build the win32 tree first ($PROBE is missing)" >&2; exit 2; }
"$WINE_RUN" --setup

SCRATCH=$(mktemp -d "${BENCH_DIR:-$ROOT/build}/halvek-bench.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH"

MIB=1048576
echo "== making a 2 GiB input in $SCRATCH"
head -c $((2048 * MIB)) /dev/urandom > in.bin
sync

now_ns() { date +%s%N; }

# engine BS_SETTING COUNT: the probe at Bytes scale, from the start of both files.
engine() {
    "$WINE_RUN" --timeout 600 "$PROBE" in.bin out.bin 0 "$1" 0 0 "$2" > probe.txt 2>&1
    grep -q '^done lastOk=1 ' probe.txt || { echo "halvek_copy: the engine failed:" >&2; cat probe.txt >&2; exit 1; }
}

# reference BLOCK_BYTES COUNT
reference() {
    dd if=in.bin of=out.bin conv=notrunc iflag=skip_bytes oflag=seek_bytes bs="$1" skip=0 seek=0 count="$2" status=none
}

# timed COMMAND...: prints the nanoseconds the command took.
timed() {
    sync
    local start end
    start=$(now_ns)
    "$@"
    end=$(now_ns)
    echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mbps() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%.1f", bytes / (ns / 1e9) / 1e6 }'; }

# What starting the engine under Wine costs: a run refused before any file is
# opened (start, window, exit); subtracted in the "less start" columns.
start_cost() {
    local round start starts=()
    for ((round = 0; round < RUNS; round++)); do
        start=$(now_ns)
        "$WINE_RUN" "$PROBE" in.bin none.bin 0 16777217 0 0 1 > probe.txt 2>&1
        starts+=($(($(now_ns) - start)))
    done
    printf '%s\n' "${starts[@]}" | median
}

# row LABEL BLOCK_LABEL ENGINE_BS BLOCK_BYTES COUNT
ROWS=()
row() {
    local label=$1 block_label=$2 bs=$3 block=$4 count=$5 round e d
    local bytes=$((block * count)) engine_ns=() dd_ns=()
    echo "== $label in $block_label blocks: warm-up, then $RUNS rounds"
    rm -f out.bin
    timed engine "$bs" "$count" >/dev/null
    timed reference "$block" "$count" >/dev/null
    cmp -s -n "$bytes" in.bin out.bin || { echo "halvek_copy: dd's copy differs" >&2; exit 1; }
    for ((round = 0; round < RUNS; round++)); do
        if ((round % 2 == 0)); then
            e=$(timed engine "$bs" "$count"); d=$(timed reference "$block" "$count")
        else
            d=$(timed reference "$block" "$count"); e=$(timed engine "$bs" "$count")
        fi
        engine_ns+=("$e"); dd_ns+=("$d")
        printf '   round %d: engine %s MB/s, dd %s MB/s\n' $((round + 1)) "$(mbps "$bytes" "$e")" "$(mbps "$bytes" "$d")"
    done
    # The engine's last copy must be the input's first bytes.
    timed engine "$bs" "$count" >/dev/null
    cmp -s -n "$bytes" in.bin out.bin && [ "$(stat -c %s out.bin)" -eq "$bytes" ] ||
        { echo "halvek_copy: the engine's copy differs" >&2; exit 1; }
    e=$(printf '%s\n' "${engine_ns[@]}" | median)
    d=$(printf '%s\n' "${dd_ns[@]}" | median)
    ROWS+=("$(printf '%-8s %-7s %12s %12s %9s %10s %10s' "$label" "$block_label" "$(mbps "$bytes" "$e")" \
              "$(mbps "$bytes" $((e - START_NS)))" "$(mbps "$bytes" "$d")" \
              "$(awk -v e="$e" -v d="$d" 'BEGIN { printf "%.3f", d / e }')" \
              "$(awk -v e=$((e - START_NS)) -v d="$d" 'BEGIN { printf "%.3f", d / e }')")")
}

START_NS=$(start_cost)
row "2 GiB" "16 MiB" 0 $((16 * MIB)) 128
row "256 MiB" "4 KiB" 4096 4096 65536

echo
printf '%-8s %-7s %12s %12s %9s %10s %10s\n' stretch block "engine MB/s" "less start" "dd MB/s" engine/dd "less start"
printf '%s\n' "${ROWS[@]}"
echo "(medians of $RUNS rounds; starting the engine under Wine: $((START_NS / 1000000)) ms, in the engine's"
echo " times and taken out of the \"less start\" columns)"
