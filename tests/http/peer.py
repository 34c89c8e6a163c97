#!/usr/bin/env python3
"""HTTP peer for the HTTP tests.

Serves HTTP/1.1 on 127.0.0.1 (a port of the system's choosing), records every
request it gets (method, path, headers, body) and answers as the test asked:
status, body, a delay before answering, or a connection dropped half-way
through the body, or reset before any answer.

A second port ("raw", and "raw_tls" over TLS) answers with exact bytes the
test chose, so that answers no HTTP library would send can be tried: a head
cut short, two lengths, a chunked body without its last chunk, an endless
body.

When openssl is installed it also serves HTTPS with a self-signed
certificate ("tls" port; 0 when it cannot).

The test program steers it over a second TCP port, one JSON object per line
each way. Both ports (and a port that is known to be closed) are written as
JSON to the file named by --port-file, which the test program reads. The peer
ends when the control connection closes, when none comes within 30 s, or
after --lifetime seconds, so that it never outlives its test program.

Commands:
  {"cmd": "answer", "status": 200, "body_hex": "...", "delay": 0.0,
   "drop": "none" | "half" | "reset"}        -> {"ok": true}
  {"cmd": "raw", "head_hex": "...", "fill": 0, "tail_hex": "...",
   "endless": false, "drip": 0.0, "read_body": true, "keep": false}
                    -> {"ok": true}; the raw port then answers each request
                       with head, fill bytes "x", tail (or "x" without end
                       when endless), head bytes dripped one per drip
                       seconds, the request body left unread when
                       read_body is false, the connection closed unless keep
  {"cmd": "take"}   -> {"ok": true, "requests": [{"method", "path",
                        "headers": [[name, value], ...], "body_hex"
                        and, from the raw port, "raw_hex" (the request's
                        bytes) and "reads" (reads until it was whole)}]}
                       (and forgets them)
  {"cmd": "quit"}   -> {"ok": true}, then the peer ends
"""

import argparse
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.answer = {"status": 200, "body": b"{}", "delay": 0.0, "drop": "none"}
        self.raw = {"head": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", "fill": 0, "tail": b"",
                    "endless": False, "drip": 0.0, "read_body": True, "keep": False}
        self.requests = []


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output clean
        pass

    def setup(self):
        super().setup()
        # Headers and body go out as two writes: without this, the body
        # waits for the client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        # A client that sends the body as a second segment (WinHTTP) waits
        # for the acknowledgement of the first: give it at once.
        if hasattr(socket, "TCP_QUICKACK"):
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        body = self.rfile.read(length) if length > 0 else b""
        with STATE.lock:
            STATE.requests.append({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_hex": body.hex(),
            })
            answer = dict(STATE.answer)
        if answer["delay"] > 0:
            time.sleep(answer["delay"])
        if answer["drop"] == "reset":
            # RST instead of FIN: the client sees the connection reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        payload = answer["body"]
        self.send_response_only(answer["status"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if answer["drop"] == "half":
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(payload)
        self.wfile.flush()

    do_POST = handle_any
    do_GET = handle_any
    do_PUT = handle_any


def read_raw_request(conn, pending):
    """One request from the raw port's connection: its record, the answer
    set up when its head had arrived, and the bytes after it. None when the
    client closed first."""
    data, reads = pending, 0
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, b""
        data += chunk
        reads += 1
    with STATE.lock:
        raw = dict(STATE.raw)
    read_body = raw["read_body"]
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, path = lines[0].split(" ")[0], lines[0].split(" ")[1]
    headers = [line.split(":", 1) for line in lines[1:]]
    headers = [[k, v.strip()] for k, v in headers]
    length = 0
    for k, v in headers:
        if k.lower() == "content-length":
            length = int(v)
    while read_body and len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
        reads += 1
    body, rest = (rest[:length], rest[length:]) if read_body else (rest, b"")
    record = {"method": method, "path": path, "headers": headers, "body_hex": body.hex(),
              "raw_hex": (head + b"\r\n\r\n" + body).hex(), "reads": reads}
    return record, raw, rest


def send_raw_answer(conn, raw):
    if raw["drip"] > 0:
        for i in range(len(raw["head"])):
            conn.sendall(raw["head"][i:i + 1])
            time.sleep(raw["drip"])
    else:
        conn.sendall(raw["head"])
    block = b"x" * 65536
    left = raw["fill"]
    while left > 0:
        conn.sendall(block[:min(left, len(block))])
        left -= len(block)
    while raw["endless"]:
        conn.sendall(block)
    conn.sendall(raw["tail"])


def serve_raw_connection(conn, context):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True)
        while True:
            record, raw, pending = read_raw_request(conn, pending)
            if record is None:
                return
            with STATE.lock:
                STATE.requests.append(record)
            send_raw_answer(conn, raw)
            if not raw["keep"]:
                return
    except OSError:
        pass  # the client gave up: expected for endless or refused answers
    finally:
        conn.close()


def start_raw_server(context=None):
    """The raw port; over TLS when given a context."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve_raw_connection, args=(conn, context), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


class QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gave up on a slow answer is expected here


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_tls_server():
    """The same handler over TLS with a fresh self-signed certificate for
    127.0.0.1, when openssl is there to make one; answers the port and the
    context, or 0 and None."""
    openssl = shutil.which("openssl")
    if not openssl:
        return 0, None
    folder = tempfile.mkdtemp(prefix="qxtr-peer-")
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    made = subprocess.run(
        [openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if made.returncode != 0:
        return 0, None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    shutil.rmtree(folder, ignore_errors=True)
    httpsd = QuietServer(("127.0.0.1", 0), Handler)
    httpsd.daemon_threads = True
    httpsd.socket = context.wrap_socket(httpsd.socket, server_side=True)
    threading.Thread(target=httpsd.serve_forever, daemon=True).start()
    return httpsd.server_address[1], context


def serve_control(conn, httpd):
    reader = conn.makefile("rb")
    for line in reader:
        try:
            cmd = json.loads(line.decode("utf-8"))
        except ValueError:
            conn.sendall(b'{"ok": false, "error": "not JSON"}\n')
            continue
        reply = {"ok": True}
        name = cmd.get("cmd")
        if name == "answer":
            with STATE.lock:
                STATE.answer = {
                    "status": int(cmd.get("status", 200)),
                    "body": bytes.fromhex(cmd.get("body_hex", "")),
                    "delay": float(cmd.get("delay", 0.0)),
                    "drop": cmd.get("drop", "none"),
                }
        elif name == "raw":
            with STATE.lock:
                STATE.raw = {
                    "head": bytes.fromhex(cmd.get("head_hex", "")),
                    "fill": int(cmd.get("fill", 0)),
                    "tail": bytes.fromhex(cmd.get("tail_hex", "")),
                    "endless": bool(cmd.get("endless", False)),
                    "drip": float(cmd.get("drip", 0.0)),
                    "read_body": bool(cmd.get("read_body", True)),
                    "keep": bool(cmd.get("keep", False)),
                }
        elif name == "take":
            with STATE.lock:
                reply["requests"] = STATE.requests
                STATE.requests = []
        elif name == "quit":
            conn.sendall((json.dumps(reply) + "\n").encode("utf-8"))
            break
        else:
            reply = {"ok": False, "error": "unknown command"}
        conn.sendall((json.dumps(reply) + "\n").encode("utf-8"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=900.0)
    args = parser.parse_args()

    # Never outlive a test program that hangs or vanished.
    watchdog = threading.Timer(args.lifetime, lambda: os._exit(2))
    watchdog.daemon = True
    watchdog.start()

    httpd = QuietServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()

    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.bind(("127.0.0.1", 0))
    control.listen(1)
    control.settimeout(30.0)

    tls_port, tls_context = start_tls_server()
    ports = {"http": httpd.server_address[1], "control": control.getsockname()[1], "closed": closed_port(),
             "tls": tls_port, "raw": start_raw_server(),
             "raw_tls": start_raw_server(tls_context) if tls_context else 0}
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, args.port_file)

    try:
        conn, _ = control.accept()
    except socket.timeout:
        sys.exit(3)
    conn.settimeout(None)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        serve_control(conn, httpd)
    finally:
        conn.close()
        # Handlers may still sleep in a delay: end at once.
        os._exit(0)


if __name__ == "__main__":
    main()
