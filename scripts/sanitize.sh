#!/bin/bash
# The sanitizer stage: a native clang 14 build with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer runs the whole ctest suite.
# Any report fails the stage, even one from a child process or from a
# program whose exit code a test ignores: every sanitizer writes its reports
# to files under the build folder, and the stage fails if one exists.
#
# Usage: scripts/sanitize.sh [build-folder]
#   default build folder: ${QXOAPI_BUILD_DIR:-<source>/build}/sanitize
# Needs clang-14 and libclang-rt-14-dev (Debian 12); installs them when run
# as root and they are missing. Exits non-zero if anything failed.
set -u -o pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-${QXOAPI_BUILD_DIR:-$SRC/build}/sanitize}
mkdir -p "$BUILD" && BUILD=$(cd "$BUILD" && pwd) || exit 2  # tests run in other folders
JOBS=$(nproc)
LOG_PREFIX=sanitize
. "$SRC/scripts/lib/common.sh"
. "$SRC/scripts/lib/packages.sh"
install_missing "${PKG_BUILD[@]}" "${PKG_TESTS[@]}" "${PKG_CLANG[@]}" "${PKG_BENCH[@]}" || exit 2

CXX=clang++-14
CC=clang-14
# The shared libraries are linked with --no-undefined: they take the
# sanitizer runtime as a shared library too, found through the rpath.
RT_DIR=$(dirname "$($CC -print-file-name=libclang_rt.asan-x86_64.so)")
if [ ! -f "$RT_DIR/libclang_rt.asan-x86_64.so" ]; then
    echo "sanitize: no ASan runtime beside $CC (libclang-rt-14-dev)" >&2
    exit 2
fi
IGNORE=$SRC/scripts/sanitize-ignorelist.txt
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-ignorelist=$IGNORE -fno-omit-frame-pointer"
LINK_FLAGS="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,$RT_DIR"

t0=$(now)
log "configure and build in $BUILD"
if ! CC=$CC CXX=$CXX cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LINK_FLAGS" >/dev/null ||
   ! cmake --build "$BUILD" -j"$JOBS"; then
    log "BUILD FAILED after $(elapsed "$t0")"
    exit 1
fi
log "built in $(elapsed "$t0")"

LOGS=$BUILD/sanitizer-reports
rm -rf "$LOGS"
mkdir -p "$LOGS"
# halt_on_error with recover switched off: the first report ends the
# program. Leaks are reported at exit (LeakSanitizer is part of ASan here).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:log_path=$LOGS/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$LOGS/ubsan"
export LSAN_OPTIONS="log_path=$LOGS/lsan"

# package_test builds consumer programs against the installed library with
# the bare compiler; a sanitized library cannot be loaded into them. It runs
# in the native stage. QXOAPI_SANITIZE_EXCLUDE (a ctest regex) overrides.
EXCLUDE=${QXOAPI_SANITIZE_EXCLUDE-^package_test\$}

t1=$(now)
log "tests${EXCLUDE:+ (without: $EXCLUDE)}"
status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" ${EXCLUDE:+-E "$EXCLUDE"} || status=1
reports=$(find "$LOGS" -type f | sort)
if [ -n "$reports" ]; then
    for f in $reports; do
        printf '\n== sanitize: report %s\n' "$f"
        cat "$f"
    done
    status=1
fi
if [ $status -ne 0 ]; then
    log "FAILED after $(elapsed "$t1") of tests ($(elapsed "$t0") in all)"
    exit 1
fi
log "passed: tests in $(elapsed "$t1"), $(elapsed "$t0") in all"
