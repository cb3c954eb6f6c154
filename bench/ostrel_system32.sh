#!/usr/bin/env bash
# Ostrel's cost per file over the build prefix's system32, side by side with
# its floor (bench/ostrel_floor.exe: every platform call of the report and
# nothing else) and with an independent reader (bench/pefile_peer.py,
# Debian's python3-pefile) doing the same work in the same rounds. A
# benchmark, not a test: it asserts nothing about speed; it prints tables.
#
#   ./build.sh && bench/ostrel_system32.sh [RUNS]     (RUNS defaults to 9)
#   bench/ostrel_system32.sh --short                  (what ./build.sh test runs)
#
# --short: the same work and tables over 12 of the files (sets of 3, 6 and
# those 12) and the big block twice, one round: a check that the bench still
# runs and prints its figures, in seconds; its figures mean little.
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
# same page cache and machine load. Two tables: wall time, and CPU time (the
# user and system time of the processes run, plus that of the prefix's Wine
# server, which does much of the platform's work), which a busy machine
# disturbs far less.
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
SHORT=0
if [ "${1:-}" = --short ]; then SHORT=1; shift; fi
RUNS=${1:-9}
SMALL_SET=50 MIDDLE_SET=200 BIG_REPEATS=20 MIN_FILES=200
if [ $SHORT = 1 ]; then RUNS=1 SMALL_SET=3 MIDDLE_SET=6 BIG_REPEATS=2 MIN_FILES=12; fi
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
[ "$COUNT" -ge $MIN_FILES ] || { echo "fewer than $MIN_FILES .dll or .exe files in $SYSTEM32" >&2; exit 1; }
if [ $SHORT = 1 ]; then   # 12 names spread over the whole list
    SPREAD=()
    for ((i = 0; i < MIN_FILES; i++)); do SPREAD+=("${ALL[i * COUNT / MIN_FILES]}"); done
    ALL=("${SPREAD[@]}") COUNT=$MIN_FILES
fi
BIG=$SCRATCH/big_version.exe
big_size=$("$PYTHON" "$ROOT/bench/big_version.py" "$BIG")
BIGS=()
for ((i = 0; i < BIG_REPEATS; i++)); do BIGS+=("$BIG"); done

# The sets: name, then the count of names (N of ALL, all, or the big file).
SETS=("$SMALL_SET $SMALL_SET" "$MIDDLE_SET $MIDDLE_SET" "all $COUNT" "big $BIG_REPEATS")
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

# The prefix's persistent Wine server (its folder is named after the prefix's
# device and inode), whose CPU time counts with that of the programs it serves.
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
SERVER_PID=
for pid in $(pgrep wineserver || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$server_dir") SERVER_PID=$pid ;; esac
done
[ -n "$SERVER_PID" ] || { echo "no Wine server of $WINEPREFIX" >&2; exit 1; }

now_us() { echo $(($(date +%s%N) / 1000)); }
server_ns() { local ns rest; read -r ns rest <"/proc/$SERVER_PID/schedstat"; echo "$ns"; }
children_us() {   # user + system time of this shell's finished children, from the output of times
    awk 'NR == 2 { n = split($0, t, " "); us = 0
        for (i = 1; i <= n; i++) { split(t[i], p, "m"); sub("s", "", p[2]); us += (p[1] * 60 + p[2]) * 1e6 }
        printf "%d\n", us }' "$1"
}
timed() {   # "wall CPU" microseconds of one call of the function named
    local t0 t1 s0 s1
    sleep 0.2   # the Wine server's end of the run before, and Wine's services, settle
    s0=$(server_ns)
    times >"$SCRATCH/times.before"
    t0=$(now_us)
    "$1"
    t1=$(now_us)
    times >"$SCRATCH/times.after"
    s1=$(server_ns)
    echo "$((t1 - t0)) $(($(children_us "$SCRATCH/times.after") - $(children_us "$SCRATCH/times.before") + (s1 - s0) / 1000))"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
median_ratio() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
net_ratio() {   # (total a - start a) / (total b - start b)
    awk -v ta="$1" -v sa="$2" -v tb="$3" -v sb="$4" 'BEGIN { printf "%.4f", (tb - sb > 0) ? (ta - sa) / (tb - sb) : 0 }'
}

echo "== $COUNT files in $SYSTEM32, sets of $SMALL_SET, $MIDDLE_SET and $COUNT, and a version block of $big_size bytes ($BIG_REPEATS times); $RUNS rounds"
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

declare -A START TOTAL CPU_START CPU_TOTAL RATIO CPU_RATIO
READERS=(ostrel floor peer)
for ((run = 1; run <= RUNS; run++)); do
    line="   round $run:"
    for entry in "${SETS[@]}"; do
        read -r set n <<<"$entry"
        set_names "$set"
        declare -A wall_start wall_total cpu_start cpu_total
        for reader in "${READERS[@]}"; do
            read -r wall_start[$reader] cpu_start[$reader] <<<"$(timed "${reader}_start")"
            read -r wall_total[$reader] cpu_total[$reader] <<<"$(timed "${reader}_all")"
            START[$reader.$set]+=" ${wall_start[$reader]}" CPU_START[$reader.$set]+=" ${cpu_start[$reader]}"
            TOTAL[$reader.$set]+=" ${wall_total[$reader]}" CPU_TOTAL[$reader.$set]+=" ${cpu_total[$reader]}"
        done
        # This round's Ostrel/floor and Ostrel/peer: paired, so that a change
        # of the machine's load between rounds cancels out.
        for other in floor peer; do
            RATIO[$other.$set]+=" $(net_ratio "${wall_total[ostrel]}" "${wall_start[ostrel]}" "${wall_total[$other]}" "${wall_start[$other]}")"
            CPU_RATIO[$other.$set]+=" $(net_ratio "${cpu_total[ostrel]}" "${cpu_start[ostrel]}" "${cpu_total[$other]}" "${cpu_start[$other]}")"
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
per_file_table() {   # title, names of the totals, starts and paired ratios arrays
    local -n totals=$2 starts=$3 ratios=$4
    local entry set n reader net label
    for entry in "${SETS[@]}"; do
        read -r set n <<<"$entry"
        for reader in "${READERS[@]}"; do
            # shellcheck disable=SC2086
            net=$(($(median ${totals[$reader.$set]}) - $(median ${starts[$reader.$set]})))
            PER_FILE[$reader.$set]=$(awk -v net="$net" -v n="$n" 'BEGIN { printf "%.1f", net / n }')
        done
    done
    echo
    echo "$1, microseconds per file (median of $RUNS rounds, start-up subtracted):"
    printf '%-22s %10s %10s %10s %14s %14s %14s %14s\n' set Ostrel floor peer Ostrel/floor Ostrel/peer \
           "paired /floor" "paired /peer"
    for entry in "${SETS[@]}"; do
        read -r set n <<<"$entry"
        label="$set spread"
        [ "$set" = all ] && label="all $COUNT"
        [ "$set" = big ] && label="64 KB block (x$n)"
        # shellcheck disable=SC2086
        awk -v label="$label" -v o="${PER_FILE[ostrel.$set]}" -v f="${PER_FILE[floor.$set]}" -v p="${PER_FILE[peer.$set]}" \
            -v rf="$(median_ratio ${ratios[floor.$set]})" -v rp="$(median_ratio ${ratios[peer.$set]})" 'BEGIN {
            printf "%-22s %10.1f %10.1f %10.1f %14.3f %14.3f %14.3f %14.3f\n", label, o, f, p,
                   (f > 0 ? o / f : 0), (p > 0 ? o / p : 0), rf, rp }'
    done
    for reader in "${READERS[@]}"; do
        awk -v r="$reader" -v a="${PER_FILE[$reader.$SMALL_SET]}" -v b="${PER_FILE[$reader.$MIDDLE_SET]}" \
            -v c="${PER_FILE[$reader.all]}" -v sets="$SMALL_SET/$MIDDLE_SET/all" 'BEGIN {
            lo = a; if (b < lo) lo = b; if (c < lo) lo = c
            hi = a; if (b > hi) hi = b; if (c > hi) hi = c
            mid = (lo + hi) / 2
            printf "  linear cost, %-6s at %s: %.1f / %.1f / %.1f us, spread +-%.1f%% of the middle\n", r, sets, a, b, c, (mid > 0 ? 100 * (hi - mid) / mid : 0) }'
    done
    printf '  start-up (median, ms):'
    for reader in "${READERS[@]}"; do
        # shellcheck disable=SC2086
        awk -v r="$reader" -v s="$(median ${starts[$reader.all]})" 'BEGIN { printf " %s %.1f", r, s / 1000 }'
    done
    echo
}
per_file_table "Wall time" TOTAL START RATIO
per_file_table "CPU time (the program's processes and the prefix's Wine server)" CPU_TOTAL CPU_START CPU_RATIO
echo "(paired: the median over rounds of each round's own ratio of net times)"
