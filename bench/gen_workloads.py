#!/usr/bin/env python3
"""Generates the benchmark documents in the typed format from a fixed seed.

call.json      the parameters of one call: about ten members of mixed types
answer_1mb     an answer of about 1 MB mixing every value type
answer_10mb    the same at about 10 MB
size_N         answers of N bytes for the cost-against-size series
plus typed versions of the public documents given as arguments, made by
`qxoapi fmt --from-plain --nulls=drop` (the tool named by QXOAPI_TOOL).
"""
import base64
import json
import os
import random
import subprocess
import sys

SEED = 20261222
WORDS = ["alpha", "beta", "gamma", "delta", "Zürich", "naïve", "日本語", "Ωmega", "café", "x"]


def text(rng, long_text=False):
    n = rng.randint(40, 400) if long_text else rng.randint(1, 12)
    return " ".join(rng.choice(WORDS) for _ in range(max(1, n // 5)))[:n] or "a"


def datetime_text(rng):
    s = rng.randint(0, 2**31 - 1)
    import time
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(s))


def typed(kind, value):
    return {"type": kind, "value": value}


def nested_value(rng, depth):
    r = rng.random()
    if depth > 0 and r < 0.12:
        return typed("params", nested_params(rng, depth - 1))
    if depth > 0 and r < 0.2:
        return [nested_value(rng, depth - 1) for _ in range(rng.randint(0, 6))]
    pick = rng.randrange(10)
    if pick == 0:
        return text(rng)
    if pick == 1:
        return text(rng, long_text=True)
    if pick == 2:
        return rng.random() < 0.5
    if pick == 3:
        return rng.randint(-2**31, 2**31 - 1)
    if pick == 4:
        return typed("long", rng.randint(-2**63, 2**63 - 1))
    if pick == 5:
        return typed("datetime", datetime_text(rng))
    if pick == 6:
        return typed("binary", base64.b64encode(rng.randbytes(rng.randint(0, 48))).decode())
    if pick == 7:
        return typed("double", rng.uniform(-1e6, 1e6))
    if pick == 8:
        return typed("float", float(f"{rng.uniform(-100, 100):.3f}"))
    return typed("date", datetime_text(rng)[:10])


def nested_params(rng, depth):
    return {f"m{i}": nested_value(rng, depth) for i in range(rng.randint(1, 8))}


def call_params(rng):
    return {
        "name": text(rng), "enabled": True, "count": 42, "size": 5000000000,
        "ratio": 0.25, "when": datetime_text(rng),
        "blob": base64.b64encode(rng.randbytes(16)).decode(),
        "comment": text(rng, long_text=True),
        "opts": nested_params(rng, 2), "items": [nested_value(rng, 1) for _ in range(4)],
    }


def dumps(doc):
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def to_typed(plain, typed):
    tool = os.environ.get("QXOAPI_TOOL", "qxoapi")
    with open(typed, "wb") as f:
        subprocess.run([tool, "fmt", "--from-plain", "--nulls=drop", plain], stdout=f, check=True)


def answer(rng, size):
    doc, total, i = {}, 2, 0
    while total < size:
        item = nested_params(rng, 3)
        chunk = dumps(item)
        doc[f"item{i}"] = item
        total += len(chunk.encode()) + len(f'"item{i}":,')
        i += 1
    return doc


def write(path, doc):
    with open(path, "w", encoding="utf-8") as f:
        f.write(dumps(doc))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: gen_workloads.py OUTDIR [PLAIN.json ...]\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(SEED)
    write(os.path.join(out, "call.json"), call_params(rng))
    write(os.path.join(out, "answer_1mb.json"), answer(rng, 1 << 20))
    write(os.path.join(out, "answer_10mb.json"), answer(rng, 10 << 20))
    for label, size in (("1k", 1 << 10), ("64k", 64 << 10), ("1m", 1 << 20), ("16m", 16 << 20), ("64m", 64 << 20)):
        write(os.path.join(out, f"size_{label}.json"), answer(rng, size))
    for plain in argv[2:]:
        name = os.path.splitext(os.path.basename(plain))[0]
        to_typed(plain, os.path.join(out, f"{name}_typed.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
