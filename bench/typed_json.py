#!/usr/bin/env python3
"""Turns plain JSON into the typed format and writes it compactly.

Root members keep their plain form. Below the root, objects become params
typed objects, reals become double typed objects, integers outside the
signed 32-bit range become long typed objects, and null object members are
dropped (the typed format refuses them; null array elements stay).
"""
import json
import math
import sys

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def _real(value):
    if not math.isfinite(value):
        raise ValueError("a real that is not finite has no JSON form")
    return value


def nested(value):
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        if INT32_MIN <= value <= INT32_MAX:
            return value
        return {"type": "long", "value": value}
    if isinstance(value, float):
        return {"type": "double", "value": _real(value)}
    if isinstance(value, list):
        return [nested(v) for v in value]
    if isinstance(value, dict):
        return {"type": "params", "value": members(value)}
    raise TypeError(type(value))


def members(obj):
    return {k: nested(v) for k, v in obj.items() if v is not None}


def root(doc):
    if not isinstance(doc, dict):
        doc = {"root": doc}
    out = {}
    for k, v in doc.items():
        if isinstance(v, dict):
            out[k] = members(v)
        elif isinstance(v, list):
            out[k] = [nested(e) for e in v]
        else:
            out[k] = v
    return out


def dumps(doc):
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: typed_json.py PLAIN.json TYPED.json\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(dumps(root(doc)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
