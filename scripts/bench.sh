#!/bin/bash
# Runs the benchmarks: installs what is missing (Debian 12, as root),
# generates the workloads from their fixed seed, builds Release (natively,
# and the codec timer for win32), runs every benchmark program pinned to one
# core (the win32 codec timer under Wine), prints the tables of MB/s, ratios
# and targets, and draws build/bench/results/plot.png.
#
#   QXOAPI_BENCH_BUILD_DIR  build folder (default: build/bench in the tree)
#   QXOAPI_BENCH_CPU        core the benchmarks run on (default: the last one)
#   QXOAPI_BENCH_PEER_CPU   core of the HTTP peer (default: the one before)
#   QXOAPI_BENCH_REPS       repetitions; the tables show the fastest (default: 5)
#   QXOAPI_BENCH_ROUNDS     rounds of the self-timed programs, one process
#                           each; the tables show the fastest (default: 7)
#   QXOAPI_BENCH_MIN_TIME   seconds per benchmark and repetition (default: 0.5)
#   QXOAPI_BENCH_FILTER     regular expression of the benchmarks to run
#   QXOAPI_BENCH_WIN32      0 leaves out the win32 build and its timings
#   QXOAPI_BENCH_JOBS       parallel build jobs (default: one per core)
#   QXOAPI_BENCH_LOAD_SECONDS  seconds per run of the server load (default: 5)
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BENCH_BUILD_DIR:-$SRC/build/bench}
# Absolute from here on: Wine takes its prefix only as an absolute path.
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
DATA=$BUILD/workloads
OUT=$BUILD/results
NCPU=$(nproc)
CPU=${QXOAPI_BENCH_CPU:-$((NCPU - 1))}
PEER_CPU=${QXOAPI_BENCH_PEER_CPU:-$((NCPU > 1 ? NCPU - 2 : 0))}
REPS=${QXOAPI_BENCH_REPS:-5}
ROUNDS=${QXOAPI_BENCH_ROUNDS:-7}
MIN_TIME=${QXOAPI_BENCH_MIN_TIME:-0.5}
FILTER=${QXOAPI_BENCH_FILTER:-.}
WIN32=${QXOAPI_BENCH_WIN32:-1}
JOBS=${QXOAPI_BENCH_JOBS:-$NCPU}
PLAIN=("$SRC/bench/data/twitter.json" "$SRC/bench/data/citm_catalog.json"
       "$SRC/bench/data/canada.json")
. "$SRC/scripts/lib/common.sh"
. "$SRC/scripts/lib/packages.sh"
PACKAGES=("${PKG_BUILD[@]}" "${PKG_BENCH[@]}" "${PKG_BENCH_RUN[@]}")
[ "$WIN32" = 0 ] || PACKAGES+=("${PKG_WIN32[@]}")
install_missing "${PACKAGES[@]}" || exit 2

log "configure and build (Release) in $BUILD"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQXOAPI_BUILD_BENCHMARKS=ON \
      -DQXOAPI_BUILD_TESTS=OFF -DQXOAPI_BUILD_FUZZERS=OFF >/dev/null
TARGETS=(qxoapi_codec_bench qxoapi_heap_bench)
TARGET_LIST=$(cmake --build "$BUILD" --target help | sed 's/^\.\.\. //')
for t in qxoapi_call_bench qxoapi_load_bench; do
    if grep -q "^$t" <<<"$TARGET_LIST"; then TARGETS+=("$t"); fi
done
TARGETS+=(qxoapi_codec_timer qxoapi_tool)
cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}"

# The limit built as a program of its own, straight with the compiler and
# the options of a Release build, to check the benchmark's limit against.
ALONE=$BUILD/alone/qxoapi_limit_alone
mkdir -p "$BUILD/alone"
log "limit alone: $ALONE"
c++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -o "$ALONE" "$SRC/bench/limit_alone.cpp" "$SRC/bench/limit.cpp" \
    "$SRC/bench/selftime.cpp" "$SRC/bench/workloads.cpp"

# The limit's machine code in a program, addresses, padding and comments
# left out: the same in both programs means the benchmark's limit is
# compiled as it is alone.
limit_code() {
    objdump -d --no-show-raw-insn -C "$1" |
        awk '/^[0-9a-f]+ <(QXBENCH::ParseLimit|.*IgnoringHandler|rapidjson::internal::Stack<rapidjson::CrtAllocator>::Expand<char>).*>:$/ {
                 p = 1; sub(/^[0-9a-f]+ /, ""); print; next }
             /^$/ { p = 0 }
             p' |
        sed -E 's/^ *[0-9a-f]+:\t//; s/ *#.*//; s/[0-9a-f]+ <[^>]*>/ADDR/g; s/0x[0-9a-f]+\(%rip\)/RIP/g' |
        grep -Ev '^((cs +)?nop|xchg +%ax,%ax|data16)'
}
LIMIT_CODE=different
if cmp -s <(limit_code "$ALONE") <(limit_code "$BUILD/bin/qxoapi_codec_bench"); then LIMIT_CODE=same; fi
log "limit's machine code in the codec benchmark and alone: $LIMIT_CODE"

WIN32_BUILD=$BUILD/win32
if [ "$WIN32" != 0 ]; then
    log "configure and build the win32 codec timer (Release) in $WIN32_BUILD"
    cmake -S "$SRC" -B "$WIN32_BUILD" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/toolchain-mingw32.cmake" -DQXOAPI_BUILD_BENCHMARKS=ON \
        -DQXOAPI_BUILD_TESTS=OFF -DQXOAPI_BUILD_FUZZERS=OFF -DQXOAPI_BUILD_TOOLS=OFF >/dev/null
    cmake --build "$WIN32_BUILD" -j"$JOBS" --target qxoapi_codec_timer
fi

# Workloads come again only when the generator or its inputs change.
inputs=()
for f in "${PLAIN[@]}"; do [ -f "$f" ] && inputs+=("$f") || echo "not found, skipped: $f" >&2; done
stamp=$(cat "$SRC/bench/gen_workloads.py" "$SRC"/tools/qxoapi/{plaintyped,json}.cpp "${inputs[@]}" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$DATA/.stamp" 2>/dev/null)" != "$stamp" ]; then
    log "generating workloads in $DATA"
    rm -rf "$DATA"
    QXOAPI_TOOL=$BUILD/bin/qxoapi python3 "$SRC/bench/gen_workloads.py" "$DATA" "${inputs[@]}"
    echo "$stamp" >"$DATA/.stamp"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.json
rm -rf "$OUT/check"
export QXOAPI_BENCH_DATA=$DATA QXOAPI_BENCH_CPU=$CPU QXOAPI_BENCH_PEER_CPUS=$PEER_CPU
COMMON=(--benchmark_min_time="$MIN_TIME" --benchmark_out_format=json --benchmark_format=console)
# Every repetition goes to the file, where the report takes the fastest.
REPEAT=(--benchmark_repetitions="$REPS" --benchmark_display_aggregates_only=true)
# Interleaving the repetitions spreads any drift of the machine over every
# benchmark alike, so that the ratios of one run stay fair.
INTERLEAVE=(--benchmark_enable_random_interleaving=true)
FAILED=()
run() {  # NAME PROGRAM ARGS...
    local name=$1 prog=$2
    shift 2
    log "$name (pinned to CPU $CPU)"
    if ! taskset -c "$CPU" "$BUILD/bin/$prog" "${COMMON[@]}" --benchmark_out="$OUT/$name.json" "$@"; then
        log "$name: FAILED"
        FAILED+=("$name")
        rm -f "$OUT/$name.json"
    fi
}

run codec qxoapi_codec_bench "${REPEAT[@]}" "${INTERLEAVE[@]}" \
    --benchmark_filter="^(read|parse|write|diag)/.*($FILTER)"
run size qxoapi_codec_bench "${REPEAT[@]}" "${INTERLEAVE[@]}" --benchmark_filter="^size/.*($FILTER)"
if [ -x "$BUILD/bin/qxoapi_call_bench" ]; then
    run call qxoapi_call_bench "${REPEAT[@]}" "${INTERLEAVE[@]}" --benchmark_filter="$FILTER"
fi
run heap qxoapi_heap_bench --benchmark_filter="$FILTER"

# Self-timed programs, one round per process, alternated so that a drift of
# the machine falls on both sides alike; the report takes each side's
# fastest round.
selftimed() {  # NAME ROUND COMMAND...
    local name=$1 round=$2
    shift 2
    if ! taskset -c "$CPU" "$@" --rounds 1 --min-time "$MIN_TIME" --data "$DATA" --prefix "$name/" \
        --out "$OUT/$name-$round.json" >/dev/null; then
        log "$name: FAILED"
        FAILED+=("$name")
        rm -f "$OUT/$name-$round.json"
    fi
}
if [ "$WIN32" != 0 ]; then
    export WINEPREFIX=$WIN32_BUILD/wineprefix WINEDEBUG=-all WINEARCH=win32
    mkdir -p "$WINEPREFIX"
    wineserver -p
    trap 'wineserver -k 2>/dev/null' EXIT
    "$WIN32_BUILD/wine-run.sh" cmd /c exit 0
fi
if [ "$WIN32" != 0 ]; then
    log "codec timer native and win32 under Wine, $ROUNDS rounds (pinned to CPU $CPU)"
    for ((k = 1; k <= ROUNDS; k++)); do
        selftimed native "$k" "$BUILD/bin/qxoapi_codec_timer"
        selftimed win32 "$k" "$WIN32_BUILD/wine-run.sh" "$WIN32_BUILD/bin/qxoapi_codec_timer.exe"
    done
fi
# The check of the limit: the codec benchmark's limit and the limit alone
# in turn, one round each, so that both meet the same machine.
log "limit in the codec benchmark and alone, $ROUNDS rounds (pinned to CPU $CPU)"
mkdir -p "$OUT/check"
for ((k = 1; k <= ROUNDS; k++)); do
    taskset -c "$CPU" "$ALONE" --rounds 1 --min-time "$MIN_TIME" --data "$DATA" --prefix alone/ \
        --out "$OUT/check/alone-$k.json" >/dev/null || FAILED+=("limit alone")
    taskset -c "$CPU" "$BUILD/bin/qxoapi_codec_bench" --benchmark_filter='^parse/rapidjson_sax/' \
        --benchmark_min_time="$MIN_TIME" --benchmark_out_format=json --benchmark_out="$OUT/check/bench-$k.json" \
        >/dev/null || FAILED+=("limit in the codec benchmark")
done
# The server under load: many connections at once, so not pinned to a core.
if [ -x "$BUILD/bin/qxoapi_load_bench" ]; then
    log "load (qxoapi serve, ${QXOAPI_BENCH_LOAD_SECONDS:-5} s per run)"
    "$BUILD/bin/qxoapi_load_bench" "${QXOAPI_BENCH_LOAD_SECONDS:-5}" | tee "$OUT/load.txt" || FAILED+=("load")
fi

log "report"
QXOAPI_BENCH_LIMIT_CODE=$LIMIT_CODE python3 "$SRC/bench/report.py" "$OUT" "$OUT"/*.json
if [ ${#FAILED[@]} -gt 0 ]; then
    echo "benchmark programs that failed: ${FAILED[*]}" >&2
    exit 1
fi
