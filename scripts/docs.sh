#!/bin/bash
# Builds the API reference of the public headers with doxygen into
# $QXOAPI_BUILD_DIR/docs/html (default build/docs/html in the source tree).
# Fails when doxygen warns: a public name without its documentation, a
# parameter left out, or a malformed comment. On a machine that lacks doxygen
# it installs it first (Debian 12, as root).
set -u -o pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BUILD_DIR:-$SRC/build}
LOG_PREFIX=docs
. "$SRC/scripts/lib/common.sh"
. "$SRC/scripts/lib/packages.sh"

install_missing "${PKG_DOCS[@]}" || { echo "could not install doxygen" >&2; exit 2; }

OUT=$BUILD/docs
rm -rf "$OUT"
mkdir -p "$OUT"
VERSION=$(sed -n 's/^project(qxoapi[^)]*VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
t0=$(now)
QXOAPI_SRC=$SRC QXOAPI_DOCS_OUT=$OUT QXOAPI_VERSION=$VERSION doxygen "$SRC/docs/Doxyfile"
rc=$?
if [ -s "$OUT/warnings.log" ]; then
    cat "$OUT/warnings.log" >&2
    log "$(grep -c -e ": warning:" -e ": error:" "$OUT/warnings.log") warnings"
    rc=1
fi
if [ $rc -ne 0 ]; then
    log "FAILED after $(elapsed "$t0")"
    exit 1
fi
log "reference in $OUT/html/index.html ($(elapsed "$t0"))"
