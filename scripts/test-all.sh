#!/bin/bash
# Builds both targets and runs every test: the native build with ctest, the
# win32 build with ctest through Wine; and builds the API reference. On a
# machine that lacks the tools it installs them first (Debian 12, as root).
# Exits non-zero if anything failed.
#
# Build folders: $QXOAPI_BUILD_DIR (default: build/ in the source tree),
# subfolders native/ and win32/.
set -u -o pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BUILD_DIR:-$SRC/build}
JOBS=$(nproc)
. "$SRC/scripts/lib/common.sh"
. "$SRC/scripts/lib/packages.sh"

# Every part of the tree, whatever an earlier configure of the folder chose.
EVERYTHING=(-DQXOAPI_BUILD_TESTS=ON -DQXOAPI_BUILD_BENCHMARKS=ON -DQXOAPI_BUILD_FUZZERS=ON -DQXOAPI_BUILD_TOOLS=ON)

FAILED=()

# build NAME [cmake options...]
build() {
    local name=$1 t0
    shift
    t0=$(now)
    log "$name: configure and build"
    if cmake -S "$SRC" -B "$BUILD/$name" -DCMAKE_BUILD_TYPE=Release "${EVERYTHING[@]}" "$@" &&
       cmake --build "$BUILD/$name" -j"$JOBS"; then
        log "$name: built in $(elapsed "$t0")"
        return 0
    fi
    log "$name: BUILD FAILED after $(elapsed "$t0")"
    FAILED+=("$name build")
    return 1
}

# run_tests NAME
run_tests() {
    local name=$1 t0
    t0=$(now)
    log "$name: tests"
    if ctest --test-dir "$BUILD/$name" --output-on-failure -j"$JOBS"; then
        log "$name: tests passed in $(elapsed "$t0")"
    else
        log "$name: TESTS FAILED after $(elapsed "$t0")"
        FAILED+=("$name tests")
    fi
}

t0=$(now)
install_missing "${PKG_BUILD[@]}" "${PKG_TESTS[@]}" "${PKG_WIN32[@]}" "${PKG_CLANG[@]}" "${PKG_BENCH[@]}" "${PKG_DOCS[@]}" || { echo "could not install the build tools" >&2; exit 2; }
log "packages ready in $(elapsed "$t0")"

if build native; then
    run_tests native
fi

# The whole suite again, natively, under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (clang); any report fails the stage.
t0=$(now)
if "$SRC/scripts/sanitize.sh" "$BUILD/sanitize"; then
    log "sanitize: passed in $(elapsed "$t0")"
else
    log "sanitize: FAILED after $(elapsed "$t0")"
    FAILED+=("sanitize")
fi

# The API reference: a public name without its documentation fails the run.
t0=$(now)
if QXOAPI_BUILD_DIR="$BUILD" "$SRC/scripts/docs.sh"; then
    log "docs: built in $(elapsed "$t0")"
else
    log "docs: FAILED after $(elapsed "$t0")"
    FAILED+=("docs")
fi

if build win32 -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/toolchain-mingw32.cmake"; then
    # One wineserver for the whole run, in the build's own prefix. The
    # wrapper that ctest starts the programs with makes the prefix and starts
    # Wine's services; doing it once here first keeps that out of the tests'
    # times.
    export WINEPREFIX="$BUILD/win32/wineprefix" WINEDEBUG=-all WINEARCH=win32
    t0=$(now)
    mkdir -p "$WINEPREFIX"
    wineserver -p
    trap 'wineserver -k 2>/dev/null' EXIT
    "$BUILD/win32/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 ||
        { log "win32: Wine prefix set-up failed"; FAILED+=("win32 wine prefix"); }
    log "win32: Wine ready in $(elapsed "$t0")"
    run_tests win32
    wineserver -k 2>/dev/null
    trap - EXIT
fi

if [ ${#FAILED[@]} -ne 0 ]; then
    log "FAILED: ${FAILED[*]}"
    exit 1
fi
log "all builds and tests passed"
