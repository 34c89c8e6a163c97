#!/usr/bin/env python3
"""Runs an example program against a `qxoapi serve` of this build: starts the
server on a free loopback port with a session of its own, runs
PROGRAM URL SESSION-FILE, stops the server, and passes on the program's
output and exit code.

    with_server.py QXOAPI-TOOL PROGRAM"""

import os
import secrets
import signal
import subprocess
import sys
import tempfile
import time


def main():
    tool, program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        session = os.path.join(tmp, "session")
        port_file = os.path.join(tmp, "port")
        with open(os.open(session, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(secrets.token_hex(16) + "\n")
        server = subprocess.Popen([tool, "serve", "--port", "0", "--port-file", port_file, "--session-file", session,
                                   "--quiet"])
        try:
            deadline = time.time() + 20
            while not os.path.exists(port_file) or not open(port_file).read().strip():
                if server.poll() is not None or time.time() > deadline:
                    print("the server did not start")
                    return 1
                time.sleep(0.05)
            url = "http://127.0.0.1:%s" % open(port_file).read().strip()
            return subprocess.run([program, url, session], timeout=60).returncode
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
