#!/bin/bash
# Runs the benchmarks: installs what is missing (Debian 12, as root),
# generates the workloads from their fixed seed, builds Release, runs every
# benchmark program pinned to one core, prints the tables of MB/s, ratios and
# targets, and draws build/bench/results/plot.png.
#
#   QXOAPI_BENCH_BUILD_DIR  build folder (default: build/bench in the tree)
#   QXOAPI_BENCH_CPU        core the benchmarks run on (default: the last one)
#   QXOAPI_BENCH_PEER_CPU   core of the HTTP peer (default: the one before)
#   QXOAPI_BENCH_REPS       repetitions; the tables show medians (default: 5)
#   QXOAPI_BENCH_MIN_TIME   seconds per benchmark and repetition (default: 0.5)
#   QXOAPI_BENCH_FILTER     regular expression of the benchmarks to run
#   QXOAPI_BENCH_LOAD_SECONDS  seconds per run of the server load (default: 5)
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BENCH_BUILD_DIR:-$SRC/build/bench}
DATA=$BUILD/workloads
OUT=$BUILD/results
NCPU=$(nproc)
CPU=${QXOAPI_BENCH_CPU:-$((NCPU - 1))}
PEER_CPU=${QXOAPI_BENCH_PEER_CPU:-$((NCPU > 1 ? NCPU - 2 : 0))}
REPS=${QXOAPI_BENCH_REPS:-5}
MIN_TIME=${QXOAPI_BENCH_MIN_TIME:-0.5}
FILTER=${QXOAPI_BENCH_FILTER:-.}
PLAIN=("$SRC/bench/data/twitter.json" "$SRC/bench/data/citm_catalog.json"
       "$SRC/bench/data/canada.json")
PACKAGES=(build-essential cmake rapidjson-dev googletest libcurl4-openssl-dev python3 libbenchmark-dev
          nlohmann-json3-dev gnuplot-nox util-linux libboost-dev)

log() { printf '== %s\n' "$*"; }

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages and not root: ${missing[*]}" >&2
        exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${missing[@]}"
fi

log "configure and build (Release) in $BUILD"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
TARGETS=(qxoapi_codec_bench qxoapi_heap_bench)
TARGET_LIST=$(cmake --build "$BUILD" --target help | sed 's/^\.\.\. //')
for t in qxoapi_call_bench qxoapi_load_bench; do
    if grep -q "^$t" <<<"$TARGET_LIST"; then TARGETS+=("$t"); fi
done
cmake --build "$BUILD" -j"$NCPU" --target "${TARGETS[@]}"

# Workloads come again only when the generator or its inputs change.
inputs=()
for f in "${PLAIN[@]}"; do [ -f "$f" ] && inputs+=("$f") || echo "not found, skipped: $f" >&2; done
stamp=$(cat "$SRC/bench/gen_workloads.py" "$SRC/bench/typed_json.py" "${inputs[@]}" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$DATA/.stamp" 2>/dev/null)" != "$stamp" ]; then
    log "generating workloads in $DATA"
    rm -rf "$DATA"
    python3 "$SRC/bench/gen_workloads.py" "$DATA" "${inputs[@]}"
    echo "$stamp" >"$DATA/.stamp"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.json
export QXOAPI_BENCH_DATA=$DATA QXOAPI_BENCH_CPU=$CPU QXOAPI_BENCH_PEER_CPUS=$PEER_CPU
COMMON=(--benchmark_min_time="$MIN_TIME" --benchmark_out_format=json --benchmark_format=console)
REPEAT=(--benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true)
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

# The server under load: many connections at once, so not pinned to a core.
if [ -x "$BUILD/bin/qxoapi_load_bench" ]; then
    log "load (qxoapi serve, ${QXOAPI_BENCH_LOAD_SECONDS:-5} s per run)"
    "$BUILD/bin/qxoapi_load_bench" "${QXOAPI_BENCH_LOAD_SECONDS:-5}" | tee "$OUT/load.txt" || FAILED+=("load")
fi

log "report"
python3 "$SRC/bench/report.py" "$OUT" "$OUT"/*.json
if [ ${#FAILED[@]} -gt 0 ]; then
    echo "benchmark programs that failed: ${FAILED[*]}" >&2
    exit 1
fi
