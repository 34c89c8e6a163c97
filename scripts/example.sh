#!/bin/bash
# Builds the typed JSON example (native) and runs it: it writes a document
# with one member of every type to a file, prints it, reads it back and prints
# each member with its type. Installs the build tools first when they are
# missing (Debian 12, as root).
#
#   QXOAPI_BUILD_DIR=DIR   build in DIR/tools (default: build/tools)
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QXOAPI_BUILD_DIR:-$SRC/build}/tools
. "$SRC/scripts/lib/packages.sh"

install_missing "${PKG_BUILD[@]}"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release "${QXOAPI_TOOLS_ONLY[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target typed_json_example >/dev/null
"$BUILD/bin/typed_json_example" "$BUILD/typed_json_example.json"
