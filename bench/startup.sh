#!/usr/bin/env bash
# Each console program's start beside its floor: a program with the same
# load-time imports, built without the stack protector, that does nothing
# (bench/startup_floor.cpp; uptime's makes its WMI query and nothing else).
# A benchmark, not a test: it prints min/median/max of the ratios; the goal
# is each program within 1.05 times its floor.
#
#   ./build.sh && bench/startup.sh [ROUNDS] [PROGRAM...]   ROUNDS defaults to 40;
#                                   PROGRAM of Ostrel file uptime phonetic (all)
#   bench/startup.sh --short        what ./build.sh test runs: 2 rounds, not pinned
#
# What runs:  Ostrel /?,  file on a small text file,  uptime (its report),
# phonetic Hello;  each floor with no argument. Under Wine in the build's
# private prefix, started straight through Wine's loader as tests/wine-run
# starts it (WINEDEBUG=-all, the fixed address layout, a timeout), so that
# the shell's own start-up costs do not dilute the difference. Each round
# runs every program once and its floor once, the pair's order swapped from
# round to round; a round's ratio is program time / floor time, so that
# load that moves both moves the ratio less. One untimed warm-up pair first;
# every run's exit status is checked (Ostrel's help and file's "text" are 1).
#
# The client and the Wine server run on one CPU (taskset; BENCH_CPU, default
# the last one): a start is mostly the client and the server taking turns,
# and on two CPUs each turn would also pay a wake-up. The bench starts the
# prefix's server (tests/wine-run --setup) and pins it, or pins the one
# running: do not run it while tests use the same prefix. --short pins
# nothing (the tests share that server) and its figures mean little.
#
# Environment: WINEPREFIX (default build/wineprefix); OSTREL, FILE, UPTIME,
# PHONETIC and ADVAPI32_FLOOR, WMI_FLOOR, PLAIN_FLOOR to run other builds
# (default: the win64 tree's, phonetic and its floor the win32 tree's);
# STARTUP_PROGRAMS, the programs when none is named.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHORT=0
if [ "${1:-}" = --short ]; then SHORT=1; shift; fi
ROUNDS=40
if [[ ${1:-} =~ ^[0-9]+$ ]]; then ROUNDS=$1; shift; fi
[ $SHORT = 0 ] || ROUNDS=2
read -r -a DEFAULT_PROGRAMS <<<"${STARTUP_PROGRAMS:-Ostrel file uptime phonetic}"
PROGRAMS=("$@")
[ ${#PROGRAMS[@]} -gt 0 ] || PROGRAMS=("${DEFAULT_PROGRAMS[@]}")
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
WINE_RUN=$ROOT/tests/wine-run

# The bench itself on one CPU, before anything starts: whatever it starts,
# the Wine server too, inherits it.
if [ $SHORT = 0 ] && [ -z "${STARTUP_BENCH_CPU:-}" ]; then
    cpu=${BENCH_CPU:-$(($(nproc) - 1))}
    STARTUP_BENCH_CPU=$cpu exec taskset -c "$cpu" "$0" "$ROUNDS" "${PROGRAMS[@]}"
fi

W64=$ROOT/build/win64 W32=$ROOT/build/win32
declare -A EXE=([Ostrel]=${OSTREL:-$W64/ostrel/Ostrel.exe} [file]=${FILE:-$W64/file/file.exe}
                [uptime]=${UPTIME:-$W64/uptime/uptime.exe} [phonetic]=${PHONETIC:-$W32/phonetic/phonetic.exe})
ADVAPI32_FLOOR=${ADVAPI32_FLOOR:-$W64/bench/startup_floor_advapi32.exe}
WMI_FLOOR=${WMI_FLOOR:-$W64/bench/startup_floor_wmi.exe}
PLAIN_FLOOR=${PLAIN_FLOOR:-$W32/bench/startup_floor_plain.exe}
declare -A FLOOR=([Ostrel]=$ADVAPI32_FLOOR [file]=$ADVAPI32_FLOOR [uptime]=$WMI_FLOOR [phonetic]=$PLAIN_FLOOR)
declare -A LABEL=([Ostrel]="Ostrel /?" [file]="file small.txt" [uptime]="uptime" [phonetic]="phonetic Hello")
declare -A STATUS=([Ostrel]=1 [file]=1 [uptime]=0 [phonetic]=0)
for program in "${PROGRAMS[@]}"; do
    [ -n "${EXE[$program]:-}" ] || { echo "startup: no program $program (Ostrel, file, uptime, phonetic)" >&2; exit 2; }
    for exe in "${EXE[$program]}" "${FLOOR[$program]}"; do
        [ -f "$exe" ] || { echo "startup: $exe is missing: run ./build.sh first" >&2; exit 2; }
    done
done

# A floor must load what its program loads at start: the same DLLs in the import table.
imports() {
    /usr/bin/python3 -c 'import sys, pefile
pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
print(" ".join(sorted(e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT)))' "$1"
}
for program in "${PROGRAMS[@]}"; do
    program_imports=$(imports "${EXE[$program]}") floor_imports=$(imports "${FLOOR[$program]}")
    [ "$program_imports" = "$floor_imports" ] ||
        { echo "startup: $program imports $program_imports, its floor $floor_imports" >&2; exit 1; }
done

"$WINE_RUN" --setup
SCRATCH=$(mktemp -d)
trap 'cd /; rm -rf "$SCRATCH"; "$WINE_RUN" --stop' EXIT
printf 'Meeting at noon.\r\n' > "$SCRATCH/small.txt"

if [ $SHORT = 0 ]; then
    # The prefix's server works in a folder named after the prefix's device and inode.
    server_dir=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
    pinned=0
    for proc in /proc/[0-9]*; do
        case "$(readlink "$proc/cwd" 2>/dev/null)" in */"$server_dir") ;; *) continue ;; esac
        case "$(cat "$proc/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
        taskset -a -p -c "$STARTUP_BENCH_CPU" "${proc#/proc/}" >/dev/null && pinned=1
    done
    [ $pinned = 1 ] || { echo "startup: found no Wine server of $WINEPREFIX to pin" >&2; exit 1; }
    echo "== client and Wine server on CPU $STARTUP_BENCH_CPU; $ROUNDS rounds"
else
    echo "== short mode: not pinned; $ROUNDS rounds"
fi

arguments() {   # the program's arguments
    case $1 in
    Ostrel) echo "/?" ;;
    file) echo "small.txt" ;;
    phonetic) echo "Hello" ;;
    esac
}

# run EXE [ARG...]: one start; its microseconds in RAN_US, its exit status in RAN_STATUS.
run() {
    local loader=wine machine start end
    machine=$(od -An -tx2 -j$(($(od -An -tu4 -j60 -N4 "$1" | tr -d ' ') + 4)) -N2 "$1" | tr -d ' ')
    [ "$machine" != 8664 ] || loader=/usr/lib/wine/wine64
    start=${EPOCHREALTIME/./}
    RAN_STATUS=0
    WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} \
        timeout -k 5 60 setarch "$(uname -m)" -R "$loader" "$@" >/dev/null 2>&1 </dev/null || RAN_STATUS=$?
    end=${EPOCHREALTIME/./}
    RAN_US=$((end - start))
}

# timed_pair PROGRAM ROUND: one start of each, the order by ROUND; appends to TIMES.
declare -A TIMES=()
timed_pair() {
    local program=$1 round=$2 side exe
    local -a args
    read -r -a args <<<"$(arguments "$program")"
    local -a sides=(program floor)
    [ $((round % 2)) = 0 ] || sides=(floor program)
    for side in "${sides[@]}"; do
        if [ "$side" = program ]; then
            run "${EXE[$program]}" "${args[@]}"
            [ "$RAN_STATUS" = "${STATUS[$program]}" ] ||
                { echo "startup: $program ended with $RAN_STATUS, not ${STATUS[$program]}" >&2; exit 1; }
        else
            run "${FLOOR[$program]}"
            [ "$RAN_STATUS" = 0 ] || { echo "startup: the floor of $program ended with $RAN_STATUS" >&2; exit 1; }
        fi
        TIMES[$program.$side]+="$RAN_US "
    done
}

cd "$SCRATCH"
for program in "${PROGRAMS[@]}"; do timed_pair "$program" 0; done   # warm-up
TIMES=()
for ((round = 0; round < ROUNDS; round++)); do
    for program in "${PROGRAMS[@]}"; do timed_pair "$program" "$round"; done
done

echo "median start in ms of each side; program/floor round by round: min median max"
for program in "${PROGRAMS[@]}"; do
    awk -v label="${LABEL[$program]}" -v p="${TIMES[$program.program]}" -v f="${TIMES[$program.floor]}" '
        function median(v, n) { return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
        BEGIN {
            n = split(p, pt, " "); split(f, ft, " ")
            for (i = 1; i <= n; i++) { r[i] = pt[i] / ft[i]; ps[i] = pt[i]; fs[i] = ft[i] }
            asort_n(r, n); asort_n(ps, n); asort_n(fs, n)
            printf "%-15s program %7.2f ms  floor %7.2f ms  ratio min %.3f median %.3f max %.3f\n",
                label, median(ps, n) / 1000, median(fs, n) / 1000, r[1], median(r, n), r[n]
        }
        function asort_n(v, n,   i, j, t) {   # insertion sort: mawk has no asort
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
        }'
done
