#!/bin/bash
# Instructions per full read and per full write of each workload, counted
# by callgrind: steady where timings are not (a machine shared with others),
# for comparing two versions of the code.
#
#   bench/callgrind_counts.sh BUILD_DIR WORKLOAD_DIR [WORKLOAD...]
#
# BUILD_DIR holds bin/qxoapi_codec_timer (a Release build); the workloads
# default to the six main ones. Runs the codec timer for one iteration of
# each case: it calls the full read and the full write twice per workload
# (its check before timing, and the timed case), and the counts are halved.
# Where BUILD_DIR has the codec benchmark too, its stream-wrapper parse and
# the limit follow: one timed iteration each, counted from the start of the
# benchmark's loop to its end.
set -euo pipefail
BUILD=$1
DATA=$2
shift 2
WORKLOADS=("$@")
[ ${#WORKLOADS[@]} -gt 0 ] || WORKLOADS=(call answer_1mb answer_10mb twitter_typed citm_catalog_typed canada_typed)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
for w in "${WORKLOADS[@]}"; do
    mkdir -p "$TMP/$w"
    ln -s "$(cd "$DATA" && pwd)/$w.json" "$TMP/$w/$w.json"
    for fn in FullRead FullWrite; do
        valgrind --tool=callgrind --callgrind-out-file="$TMP/out" --toggle-collect="QXBENCH::$fn*" \
            "$BUILD/bin/qxoapi_codec_timer" --data "$TMP/$w" --rounds 1 --min-time 0 --out /dev/null \
            >/dev/null 2>&1
        total=$(awk '/^(summary|totals):/ { print $2; exit }' "$TMP/out")
        printf '%-20s %-10s %12d\n' "$w" "$fn" $((total / 2))
    done
    [ -x "$BUILD/bin/qxoapi_codec_bench" ] || continue
    for bench in parse/wrapper parse/rapidjson_sax; do
        rm -f "$TMP"/loop*
        QXOAPI_BENCH_DATA="$TMP/$w" valgrind --tool=callgrind --callgrind-out-file="$TMP/loop" \
            --zero-before='benchmark::State::StartKeepRunning*' --dump-before='benchmark::State::FinishKeepRunning*' \
            "$BUILD/bin/qxoapi_codec_bench" --benchmark_filter="^$bench/$w/" --benchmark_min_time=0 >/dev/null 2>&1
        total=$(awk '/^(summary|totals):/ { print $2; exit }' "$TMP/loop.1")
        printf '%-20s %-10s %12d\n' "$w" "${bench#parse/}" "$total"
    done
done
