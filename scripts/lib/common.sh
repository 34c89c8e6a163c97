# Helpers every script in scripts/ sources: logging and timing.
#   LOG_PREFIX   text after "== " on every line (default: none)

log() { printf '== %s%s\n' "${LOG_PREFIX:+$LOG_PREFIX: }" "$*"; }
now() { date +%s.%N; }
# elapsed START: seconds since START (a value of now), as "12.3 s"
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# CMake options of a build that makes the libraries, the tool and the
# examples, and needs nothing beyond PKG_BUILD.
QXOAPI_TOOLS_ONLY=(-DQXOAPI_BUILD_TESTS=OFF -DQXOAPI_BUILD_BENCHMARKS=OFF -DQXOAPI_BUILD_FUZZERS=OFF
                   -DQXOAPI_BUILD_TOOLS=ON)
