#!/bin/bash
# The main job in one command: builds the qxoapi tool (native), starts
# `qxoapi serve` on 127.0.0.1 with a session it makes up, makes one call to it
# with `qxoapi call --server`, prints the in-parameter and out-parameter
# documents and the server's log, and stops the server. On a machine that
# lacks the build tools it installs them first (Debian 12, as root).
#
#   QXOAPI_TOOL=/path/to/qxoapi   use a tool already built; nothing is built
#   QXOAPI_BUILD_DIR=DIR          build in DIR/native (default: build/native)
#
# Exits 0 when the call went through, non-zero otherwise.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BUILD_DIR:-$SRC/build}/native
. "$SRC/scripts/lib/packages.sh"

log() { printf '== %s\n' "$*"; }

TOOL=${QXOAPI_TOOL:-}
if [ -z "$TOOL" ]; then
    install_missing build-essential cmake pkg-config python3 rapidjson-dev googletest libcurl4-openssl-dev \
        libboost-dev
    log "building the tool in $BUILD"
    cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target qxoapi_tool >/dev/null
    TOOL=$BUILD/bin/qxoapi
fi

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
        kill -TERM "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# The session is a secret: it goes through a file only the user can read,
# never through the command line.
umask 077
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$WORK/session"
echo >>"$WORK/session"

log "qxoapi serve --port 0 --port-file PORTFILE --session-file SESSIONFILE"
"$TOOL" serve --port 0 --port-file "$WORK/port" --session-file "$WORK/session" \
    >"$WORK/serve.out" 2>"$WORK/serve.log" &
SERVER_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/port" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$WORK/port" ]; then
    echo "demo: the server did not start" >&2
    cat "$WORK/serve.log" >&2
    exit 1
fi
URL=http://127.0.0.1:$(cat "$WORK/port")
cat "$WORK/serve.out"

log "qxoapi call --server $URL --session-file SESSIONFILE --show-in Sample.Echo ..."
status=0
"$TOOL" call --server "$URL" --session-file "$WORK/session" --show-in Sample.Echo \
    text="hello, wire" when:datetime=2024-03-05T07:08:09Z blob:binary=AAEC \
    'data:params={"id":{"type":"long","value":5000000000},"ratio":{"type":"double","value":0.25},"tags":["a","b"]}' ||
    status=$?

kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || status=$?
SERVER_PID=
log "the server's log"
cat "$WORK/serve.log"
exit "$status"
