# Debian's packages that the scripts need, and installing them once: sourced
# by the scripts in scripts/. A run on a machine that has them all installs
# nothing. The README lists the same sets.

# Building the libraries, the tool and the examples.
PKG_BUILD=(build-essential cmake pkg-config python3 rapidjson-dev libcurl4-openssl-dev libboost-dev)
# The tests (python3 runs the HTTP peer, openssl makes its TLS certificate).
PKG_TESTS=(libgtest-dev libgmock-dev googletest openssl)
# The win32 build and Wine to run it.
PKG_WIN32=(g++-mingw-w64-i686 wine wine32:i386)
# The sanitizer stage and the fuzzers.
PKG_CLANG=(clang-14 libclang-rt-14-dev)
# The benchmarks, configured by default in a build of this tree, and their
# plot; taskset pins them, objdump compares the limit's code, simdjson is a
# reading peer, callgrind counts instructions.
PKG_BENCH=(libbenchmark-dev nlohmann-json3-dev)
PKG_BENCH_RUN=(libsimdjson-dev gnuplot-nox util-linux binutils valgrind)
# The API reference (scripts/docs.sh).
PKG_DOCS=(doxygen)

installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# install_missing PACKAGE... (wine32:i386 and other :i386 names add the
# architecture first)
install_missing() {
    local missing=() p
    for p in "$@"; do
        installed "$p" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        printf '== all packages present\n'
        return 0
    fi
    printf '== installing: %s\n' "${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages and not root: ${missing[*]}" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    case " ${missing[*]}" in
    *:i386*)
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 || return 1
        ;;
    esac
    apt-get update -q || return 1
    apt-get install -y -q "${missing[@]}"
}
