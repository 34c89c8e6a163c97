#!/usr/bin/env python3
"""Checks that a built library exports exactly the listed functions.

usage: check_exports.py (win32|native) TOOL LIBRARY LIST

TOOL is i686-w64-mingw32-objdump for the DLL (its export table) or nm for the
shared object (its defined dynamic symbols). LIST holds one decorated name a
line; a line may start with "win32:" or "native:" when the name differs by
target; "#" starts a comment.
"""
import re
import subprocess
import sys


def expected_names(path, target):
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.match(r"^(win32|native):\s*(\S+)$", line)
            if m:
                if m.group(1) == target:
                    names.add(m.group(2))
            else:
                names.add(line)
    return names


def dll_exports(tool, library):
    out = subprocess.run([tool, "-p", library], check=True, capture_output=True, text=True).stdout
    names = set()
    in_table = False
    for line in out.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            # "\t[   0] _Z17QXOAPI_Initializev"
            m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            names.add(m.group(1))
    if not in_table:
        sys.exit("no export table found in " + library)
    return names


def so_exports(tool, library):
    out = subprocess.run([tool, "-D", "--defined-only", library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        # "0000000000012340 T _Z17QXOAPI_Initializev"
        parts = line.split()
        if len(parts) >= 3:
            names.add(parts[2])
    return names


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("win32", "native"):
        sys.exit(__doc__)
    target, tool, library, listing = sys.argv[1:]
    expected = expected_names(listing, target)
    actual = dll_exports(tool, library) if target == "win32" else so_exports(tool, library)
    missing = sorted(expected - actual)
    extra = sorted(actual - expected)
    for name in missing:
        print("missing export: " + name)
    for name in extra:
        print("unexpected export: " + name)
    if missing or extra:
        return 1
    print("%d exports, as listed" % len(actual))
    return 0


if __name__ == "__main__":
    sys.exit(main())
