#!/usr/bin/env bash
# Runs the fuzz harnesses longer than the tests do, side by side, and prints
# per harness its executions, coverage (libFuzzer's cov: edges and ft:
# features), corpus and run time. A run by hand, not a test (the tests run
# only its short mode, -s).
#
#   ./build.sh && bench/fuzz_long.sh [-s] [-n EXECUTIONS] [-t SECONDS] [-j JOBS] [NAME...]
#
#   -s  short (what ./build.sh test runs): 200 executions per harness, 30
#       seconds at most, from the seeds alone in a folder of its own
#       (build/fuzz/short, made anew), so that the long runs' corpora stay
#   -n  executions per harness (default 10000000; 0: no limit)
#   -t  seconds per harness (default 0: no limit); the first limit reached ends it
#   -j  harnesses at a time (default: all of them)
#   NAME  only the harnesses whose test names contain one of these words
#
# The harnesses and their options (seeds, dictionary, per-input timeout) are
# the fuzz tree's tests (ctest --test-dir build/fuzz); each gets its own
# corpus, kept between runs, and artifact folder under build/fuzz/long/<test>/,
# and its log in build/fuzz/long/<test>.log. Remove build/fuzz/long to start
# again from the seeds alone. The exit status is 1 when any harness found
# something (its input is in the artifact folder), else 0. FUZZ_TREE names
# another fuzz tree than build/fuzz.
set -euo pipefail
unset FUZZ_SECONDS   # the tests' run time, not this run's
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TREE=${FUZZ_TREE:-$ROOT/build/fuzz}
EXECUTIONS=10000000 SECONDS_EACH=0 JOBS=0 SHORT=0
while getopts "sn:t:j:" option; do
    case $option in
    s) SHORT=1 EXECUTIONS=200 SECONDS_EACH=30 ;;
    n) EXECUTIONS=$OPTARG ;;
    t) SECONDS_EACH=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    *) sed -n '6,14p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -f "$TREE/CTestTestfile.cmake" ] || { echo "no fuzz tree: run ./build.sh first" >&2; exit 2; }
LONG=$TREE/long
[ $SHORT = 0 ] || { LONG=$TREE/short; rm -rf "$LONG"; }
mkdir -p "$LONG"

# One line per harness: its test name, then its fuzz-run command, tab-separated,
# with the corpus and artifact folders moved under build/fuzz/long and the
# test's time limit replaced by this run's limits.
mapfile -t RUNS < <(ctest --test-dir "$TREE" --show-only=json-v1 | python3 -c '
import json, sys
long_dir, executions, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
wanted = sys.argv[4:]
for test in json.load(sys.stdin)["tests"]:
    name = test["name"]
    if wanted and not any(word in name for word in wanted):
        continue
    if not test.get("command") or not test["command"][0].endswith("/fuzz-run"):
        continue   # not a harness
    fuzz_run, harness, _corpus, _artifacts, seeds, *options = test["command"]
    options = [o for o in options if not o.startswith("-max_total_time=")]
    options += [f"-runs={executions}" if executions != "0" else "-runs=-1", f"-max_total_time={seconds}"]
    print("\t".join([name, fuzz_run, harness, f"{long_dir}/{name}/corpus", f"{long_dir}/{name}/artifacts",
                     seeds, *options]))
' "$LONG" "$EXECUTIONS" "$SECONDS_EACH" "$@")
[ ${#RUNS[@]} -gt 0 ] || { echo "no harness matches $*" >&2; exit 2; }
[ "$JOBS" -gt 0 ] || JOBS=${#RUNS[@]}

# An interrupt ends the harnesses started so far (each by its process id).
trap 'for pidfile in "$LONG"/*.pid; do [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null; done; exit 130' INT TERM
run_one() {
    local name=$1 start status=0
    shift
    start=$(date +%s.%N)
    "$@" >"$LONG/$name.log" 2>&1 &
    echo $! >"$LONG/$name.pid"
    wait $! || status=$?
    rm -f "$LONG/$name.pid"
    echo "$status $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')" >"$LONG/$name.result"
}
echo "== ${#RUNS[@]} harnesses, $JOBS at a time, limits: executions $EXECUTIONS, seconds $SECONDS_EACH (0: none)"
for line in "${RUNS[@]}"; do
    IFS=$'\t' read -r -a command <<<"$line"
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    rm -f "$LONG/${command[0]}.result"
    run_one "${command[@]}" &
done
wait || true

failed=0
printf '%-28s %-8s %12s %6s %7s %8s %9s %9s\n' harness result executions cov ft corpus seconds exec/s
for line in "${RUNS[@]}"; do
    name=${line%%$'\t'*}
    log=$LONG/$name.log
    read -r status seconds <"$LONG/$name.result" || { status=interrupted seconds=0; }
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    progress=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$progress")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$progress")
    corpus=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$progress")
    result=ok
    if [ "$status" != 0 ]; then result="FAILED($status)"; failed=1; fi
    rate=$(awk -v n="${executions:-0}" -v s="$seconds" 'BEGIN { printf "%d", (s > 0 ? n / s : 0) }')
    printf '%-28s %-8s %12s %6s %7s %8s %9.1f %9s\n' "$name" "$result" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
        "${corpus:-?}" "$seconds" "$rate"
done
[ $failed = 0 ] || echo "logs and inputs: $LONG" >&2
exit $failed
