#!/usr/bin/env bash
# ./build.sh        install what is missing, build the five trees, stage dist/*.exe and dist/linux, run a demo
# ./build.sh test   the same build, then every test of every tree; ends with "N passed, M failed"
#                   (the fuzz tree's tests run each harness for FUZZ_SECONDS, 60 by default,
#                   read from the environment on every run)
# ./build.sh release  only what ships: the two Windows trees' programs, dist/ and the ZIP, Ostrel for Linux
# Both builds leave the release in dist/: the programs, brevant-utilities-<version>-win.zip,
# Ostrel for Linux as brevant-ostrel-<version>-linux-x86_64.tar.gz and as the Debian package
# brevant-ostrel_<version>-<revision>_<arch>.deb (and the bare program as linux/ostrel), and
# SHA256SUMS of them all, every time stamp in them SOURCE_DATE_EPOCH (by default the commit's time).
# BREVANT_THROWAWAY_SYSTEM=1 tells ./build.sh test that the system is a throw-away one (a fresh
# root made for one CI run): only there does a test install the package (dpkg -i), run it
# from PATH and remove it again. Anywhere else nothing is ever installed by a test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
ROOT=$PWD

TREES=(win64 win32 native fuzz linux)
# (pev: peres, and libimage-exiftool-perl: exiftool, peers of bench/ostrel_native.sh,
# whose short mode the tests run)
PACKAGES=(cmake ninja-build g++ python3 python3-pefile python3-pytest googletest
          g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 xvfb xauth xdotool tzdata
          clang libclang-rt-dev llvm dpkg-dev lintian groff man-db mandoc zstd
          pev libimage-exiftool-perl)
# A package named otherwise on one Debian release, as PACKAGE@RELEASE=NAME
# (RELEASE the codename in /etc/os-release): NAME is installed there instead.
# build.sh runs on Debian 12 "bookworm" and 13 "trixie"; today every name of
# PACKAGES is the same on both.
RELEASE_NAMES=()
export WINEPREFIX=$ROOT/build/wineprefix

debian_release() {
    (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
}

# The names of PACKAGES on this release, one a line.
release_packages() {
    local release pkg entry name
    release=$(debian_release)
    for pkg in "${PACKAGES[@]}"; do
        name=$pkg
        for entry in "${RELEASE_NAMES[@]}"; do
            [ "${entry%%=*}" != "$pkg@$release" ] || name=${entry#*=}
        done
        echo "$name"
    done
}

# apt's whole output goes to this log; on a failure its last lines are shown.
INSTALL_LOG=$ROOT/build/install.log
# Never a question: a configuration file already on the system and changed
# there is kept (dpkg's default answer, else the old file), as Debian's own
# automation installs.
APT_INSTALL=(apt-get install -y --no-install-recommends
             -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# Runs one step of the install with its output appended to INSTALL_LOG; when it
# fails, says which step, shows the log's last lines and where the log is.
logged() {
    echo "+ $*" >>"$INSTALL_LOG"
    local status=0
    DEBIAN_FRONTEND=noninteractive "$@" </dev/null >>"$INSTALL_LOG" 2>&1 || status=$?
    [ $status -ne 0 ] || return 0
    {
        echo "build.sh: '$*' failed (exit $status); the end of its output:"
        tail -n 15 "$INSTALL_LOG" | sed 's/^/    /'
        echo "build.sh: the whole output is in $INSTALL_LOG"
    } >&2
    exit 2
}

install_missing() {
    local missing=() pkg
    for pkg in $(release_packages); do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive ${APT_INSTALL[*]} ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run as root:  $cmd" >&2
        exit 2
    fi
    echo "== installing ${missing[*]} (apt's output: ${INSTALL_LOG#$ROOT/})"
    # A prefix made before the 32-bit Wine arrived is broken for good: start
    # anew when a part of Wine comes now, and only then.
    for pkg in "${missing[@]}"; do
        case "$pkg" in
        wine|wine64|wine32:*) rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"; break ;;
        esac
    done
    mkdir -p "$(dirname "$INSTALL_LOG")"
    : >"$INSTALL_LOG"
    logged dpkg --add-architecture i386
    logged apt-get update
    # A name this release does not know is said as such, not as apt's first complaint.
    local unknown=()
    for pkg in "${missing[@]}"; do
        apt-cache show --no-all-versions "$pkg" >/dev/null 2>&1 || unknown+=("$pkg")
    done
    if [ ${#unknown[@]} -ne 0 ]; then
        echo "build.sh: Debian $(debian_release) has no package ${unknown[*]} (see RELEASE_NAMES)" >&2
        exit 2
    fi
    logged "${APT_INSTALL[@]}" "${missing[@]}"
}

build_trees() {
    local tree
    for tree in "${TREES[@]}"; do
        echo "== building $tree"
        configure_tree "$tree"
        cmake --build --preset "$tree"
    done
    stage_release
}

# --- The release -------------------------------------------------------------

# The commit's time (a merge commit's too) for every time stamp of the release,
# unless the caller set one; outside git a fixed moment, never the clock.
release_epoch() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=1767225600
    fi
    export SOURCE_DATE_EPOCH
}

# Configures a tree once, and a Windows tree again when the epoch has changed
# (the images carry it).
configure_tree() {
    local tree=$1
    if [ ! -f "build/$tree/build.ninja" ]; then
        cmake --preset "$tree" -DSOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
    elif [[ $tree == win* ]] && ! grep -qx "SOURCE_DATE_EPOCH:STRING=$SOURCE_DATE_EPOCH" "build/$tree/CMakeCache.txt"; then
        cmake -S . -B "build/$tree" -DSOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
    fi
}

# dist/ anew: what the Windows trees ship, then the ZIP and the sums.
stage_release() {
    local tree
    rm -rf dist
    mkdir -p dist
    for tree in win64 win32; do
        cmake --install "build/$tree" --prefix dist >/dev/null
    done
    local version zip
    read -r version zip < build/win64/release-info
    /usr/bin/python3 release/make_release.py dist "$version" "$zip" build/win64/link-maps build/win32/link-maps
}

# Only what ships, both Windows trees side by side.
build_release() {
    local tree pid pids=() rc=0
    for tree in win64 win32; do
        configure_tree "$tree"
        cmake --build "build/$tree" --target shipped & pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
    [ $rc -eq 0 ] || return 1
    stage_release
}

# A control ID of Halvek's dialog by its name without IDC_, from halvek/resource.h.
halvek_id() {
    sed -n "s/^#define IDC_$1 \([0-9]*\)\$/\1/p" "$ROOT/halvek/resource.h"
}

# Halvek is a dialog: the test driver fills it in on a virtual display, copies
# "Halvek" out of a greeting, and reads the message box.
demo_halvek() {
    local dir=build/demo
    mkdir -p "$dir"
    printf 'Hello from Halvek!' > "$dir/greeting.txt"
    rm -f "$dir/copied.txt"
    tests/wine-run --stop
    (cd "$dir" && xvfb-run -a "$ROOT/tests/wine-run" "$ROOT/build/win32/halvek/dialog_driver.exe" --fresh \
        "$ROOT/dist/Halvek.exe" "set $(halvek_id INFILE) greeting.txt" "set $(halvek_id OUTFILE) copied.txt" \
        "set $(halvek_id BS) 1" "set $(halvek_id SKIP) 11" "set $(halvek_id SEEK) 0" "set $(halvek_id COUNT) 6" \
        "click $(halvek_id GO)" box exit 2>/dev/null) || return 1
    echo "copied.txt: $(cat "$dir/copied.txt")"
    tests/wine-run --stop
}

demo() {
    local exe rc=0 status
    echo "== demo"
    for exe in dist/*.exe; do
        [ -e "$exe" ] || continue
        case "$(basename "$exe")" in
        phonetic.exe) args=(Hello 42) ;;
        Ostrel.exe) args=(dist/phonetic.exe dist/file.exe) ;;
        uptime.exe) args=(/v) ;;
        file.exe) args=(README.md) ;;
        *) args=() ;;
        esac
        echo "> $(basename "$exe" .exe) ${args[*]}"
        status=0
        if [ "$(basename "$exe")" = Halvek.exe ]; then
            demo_halvek || status=$?
        elif [ "$(basename "$exe")" = Ostrel.exe ]; then
            # Its output is UTF-16, as on a Windows console.
            { tests/wine-run "$exe" "${args[@]}" | iconv -f UTF-16LE -t UTF-8; status=${PIPESTATUS[0]}; } || true
        else
            tests/wine-run "$exe" "${args[@]}" || status=$?
        fi
        # file answers through its exit code: 1 is "text".
        if [ $status -ne 0 ] && ! { [ "$(basename "$exe")" = file.exe ] && [ $status -eq 1 ]; }; then
            echo "(exit $status)"
            rc=1
        elif [ "$(basename "$exe")" = file.exe ]; then
            echo "exit code $status (1 = text)"
        fi
    done
    tests/wine-run --stop
    return $rc
}

# The trees' tests run side by side, each ctest's output printed when it is
# done: the two Wine trees share the prefix's server (wine-run ends it after
# the last) and half the cores each, the fuzz tree, which fuzzes for a fixed
# time per harness, gets what the others leave (nice), the native tree is quick.
run_tests() {
    local tree rc=0 jobs i cores
    local -a pids priority
    cores=$(nproc)
    for tree in "${TREES[@]}"; do
        # The previous run's reports and failures go now, this run's stay.
        rm -rf "build/$tree/reports" "build/$tree/failed"
        mkdir -p "build/$tree/reports"
        case "$tree" in
        win64|win32) jobs=$(( (cores + 1) / 2 )) ;;
        *) jobs=$cores ;;
        esac
        priority=()
        [ "$tree" != fuzz ] || priority=(nice -n 19)
        "${priority[@]}" ctest --test-dir "build/$tree" -j "$jobs" --output-on-failure \
              --output-junit ctest-junit.xml >"build/$tree/ctest.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!TREES[@]}"; do
        wait "${pids[$i]}" || rc=1
        echo "== testing ${TREES[$i]}"
        cat "build/${TREES[$i]}/ctest.log"
    done
    echo
    python3 tests/summarize.py "${TREES[@]/#/build/}" || rc=1
    return $rc
}

# Ostrel for Linux: dist/linux/ostrel, and the archive and the Debian package
# that ship it, with its README and the notices of what its link took; then
# the sums of every file below dist/ (linux/ostrel too).
stage_linux() {
    local version notices=build/linux/THIRD-PARTY-NOTICES.txt
    version=$(cat build/linux/ostrel/bundle-version)
    mkdir -p dist/linux
    install -m 755 build/linux/ostrel/ostrel dist/linux/ostrel
    /usr/bin/python3 release/notices.py --linux "$version" build/linux/link-maps/ostrel.map dist/linux/ostrel >"$notices"
    /usr/bin/python3 ostrel/linux/pack.py dist/linux/ostrel ostrel/linux/README.txt "$notices" "$version" dist >/dev/null
    /usr/bin/python3 ostrel/linux/make_deb.py dist/linux/ostrel "$notices" "$version" dist >/dev/null
    /usr/bin/python3 release/make_release.py --sums dist
}

main() {
    local mode=${1:-build}
    case "$mode" in
    build|test|release) ;;
    *) echo "usage: ./build.sh [test|release]" >&2; exit 2 ;;
    esac
    install_missing
    release_epoch
    if [ "$mode" = release ]; then
        build_release
        configure_tree linux
        cmake --build build/linux --target ostrel
        stage_linux
        return 0
    fi
    build_trees
    stage_linux
    if [ "$mode" = test ]; then
        run_tests
    else
        demo
    fi
}

# Sourced (as its tests do), it only defines the functions above.
[ "${BASH_SOURCE[0]}" != "$0" ] || main "$@"
