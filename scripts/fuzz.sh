#!/bin/bash
# Builds the libFuzzer programs (clang 14, ASan + UBSan, the whole tree
# instrumented for coverage) and runs all five targets side by side.
#
# Usage: scripts/fuzz.sh [seconds per target (default 600)] [build folder]
#   default build folder: ${QXOAPI_BUILD_DIR:-<source>/build}/fuzz
# Each target starts from its seeds in fuzz/corpus/<target>/ and keeps what
# it finds in <build>/corpus/<target>/; inputs that broke a rule, crashed or
# hung land in <build>/findings/<target>/ (copy those worth keeping into
# fuzz/corpus/<target>/, where the fuzz_replay test runs them on every
# build). Exits non-zero if any target found something.
set -u -o pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-600}
BUILD=${2:-${QXOAPI_BUILD_DIR:-$SRC/build}/fuzz}
mkdir -p "$BUILD" && BUILD=$(cd "$BUILD" && pwd) || exit 1
FORKS=${QXOAPI_FUZZ_FORKS:-3}
TARGETS=(reader roundtrip error_container http_answer differential server)
. "$SRC/scripts/lib/common.sh"
. "$SRC/scripts/lib/packages.sh"
install_missing "${PKG_BUILD[@]}" "${PKG_CLANG[@]}" || exit 2

CC=clang-14
CXX=clang++-14
RT_DIR=$(dirname "$($CC -print-file-name=libclang_rt.asan-x86_64.so)")
IGNORE=$SRC/scripts/sanitize-ignorelist.txt
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fsanitize-ignorelist=$IGNORE -fno-omit-frame-pointer"
LINK="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,$RT_DIR"

CC=$CC CXX=$CXX cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXOAPI_BUILD_FUZZERS=ON \
    -DQXOAPI_BUILD_TESTS=OFF -DQXOAPI_BUILD_BENCHMARKS=OFF -DQXOAPI_BUILD_TOOLS=ON \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LINK" -DCMAKE_SHARED_LINKER_FLAGS="$LINK" >/dev/null || exit 1
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]/#/fuzz_}" || exit 1

# libFuzzer's own C++ runtime comes first among the programs' libraries;
# the shared ASan runtime must be there before it.
export LD_PRELOAD=$RT_DIR/libclang_rt.asan-x86_64.so
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for t in "${TARGETS[@]}"; do
    mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t"
    (
        cd "$BUILD/findings/$t" &&
        "$BUILD/bin/fuzz_$t" -fork="$FORKS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
            -timeout=10 -rss_limit_mb=2048 -max_len=8192 -max_total_time="$SECONDS_PER_TARGET" \
            -artifact_prefix="$BUILD/findings/$t/" \
            "$BUILD/corpus/$t" "$SRC/fuzz/corpus/$t" >"$BUILD/fuzz_$t.log" 2>&1
    ) &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

found=0
for t in "${TARGETS[@]}"; do
    n=$(find "$BUILD/findings/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    runs=$(grep -aoE '#[0-9]+' "$BUILD/fuzz_$t.log" | tail -1)
    printf '== fuzz %-16s %s runs, %s findings (log: %s)\n' "$t" "${runs#\#}" "$n" "$BUILD/fuzz_$t.log"
    [ "$n" -eq 0 ] || found=1
done
exit $found
