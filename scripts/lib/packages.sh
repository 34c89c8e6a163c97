# Installing Debian's packages that a command needs, once: sourced by the
# scripts in scripts/. A run on a machine that has them all installs nothing.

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
