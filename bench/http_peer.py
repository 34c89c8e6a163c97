#!/usr/bin/env python3
"""Runs the HTTP tests' peer (tests/http/peer.py) for the call benchmarks,
with Nagle's algorithm off on its answers.

The peer sends an answer's headers and body in two writes; with Nagle on, the
body waits for the client's delayed ACK, which costs about 40 ms per call on
loopback and would be all that a benchmark measured.

usage: http_peer.py PEER.py [peer options...]
"""
import runpy
import sys


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    # Loaded under its own name, so that its main does not run on loading.
    peer = runpy.run_path(sys.argv[1], run_name="peer")
    peer["Handler"].disable_nagle_algorithm = True
    sys.argv = [sys.argv[1]] + sys.argv[2:]
    peer["main"]()
    return 0


if __name__ == "__main__":
    sys.exit(main())
