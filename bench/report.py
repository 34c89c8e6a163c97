#!/usr/bin/env python3
"""Tables, targets and the plot of one benchmark run.

usage: report.py OUTDIR RESULT.json [RESULT.json ...]

Reads Google Benchmark's JSON output of the benchmark programs (the fastest
repetition of each benchmark, and the fastest round of the self-timed
programs, which run one round per process), prints the tables of MB/s (1 MB =
10^6 bytes) and of the ratios between benchmarks of the same run, checks them
against the targets, writes report.txt and, when gnuplot is there, plot.png
into OUTDIR.
"""
import glob
import json
import math
import os
import shutil
import subprocess
import sys

MAIN = ["call", "answer_1mb", "answer_10mb", "twitter_typed", "citm_catalog_typed", "canada_typed"]
SIZES = [("size_1k", 1 << 10), ("size_64k", 64 << 10), ("size_1m", 1 << 20), ("size_16m", 16 << 20),
         ("size_64m", 64 << 20)]
READ = [("read/qxoapi", "full read"), ("parse/wrapper", "wrapper parse"), ("parse/rapidjson_sax", "RJ SAX (limit)"),
        ("parse/rapidjson_dom", "RJ DOM"), ("parse/nlohmann", "nlohmann"), ("parse/simdjson", "simdjson DOM")]
WRITE = [("write/qxoapi", "full write"), ("write/qxoapi_rewrite", "rewrite"), ("write/rapidjson", "RJ Writer"),
         ("write/nlohmann", "nlohmann dump")]
# The self-timed codec program: the same rows natively and under Wine.
TIMER = [("read", "full read"), ("write", "full write"), ("limit", "limit")]


class Run:
    """One benchmark's figures: seconds per iteration, bytes per second, counters."""

    def __init__(self, entry):
        self.error = entry.get("error_message") if entry.get("error_occurred") else None
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
        self.seconds = entry.get("real_time", 0.0) * unit
        self.cpu_seconds = entry.get("cpu_time", 0.0) * unit
        self.bps = entry.get("bytes_per_second")
        self.counters = entry


def load(paths):
    # The entries of one name, the repetitions of a benchmark or the rounds
    # of a self-timed program in several files, give their fastest: on a
    # shared machine interference only ever slows a repetition, and it comes
    # in spells that can take in most repetitions of one benchmark and none
    # of the next, so that the medians of one run still scatter and so do
    # their ratios. A file with aggregates only gives its medians.
    runs, context, plain, medians = {}, None, {}, {}
    for path in paths:
        # A program whose filter matched none of its benchmarks leaves an
        # empty file.
        if os.path.getsize(path) == 0:
            continue
        with open(path) as f:
            doc = json.load(f)
        context = context or doc.get("context", {}) or None
        for entry in doc.get("benchmarks", []):
            name = entry.get("run_name", entry["name"])
            name = name.replace("/real_time", "").replace("/manual_time", "").replace("/iterations:1", "")
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") == "median":
                    medians[name] = Run(entry)
            else:
                plain.setdefault(name, []).append(entry)
    for name, entries in plain.items():
        errors = [e for e in entries if e.get("error_occurred")]
        if errors:
            runs[name] = Run(errors[0])
            continue
        runs[name] = Run(min(entries, key=lambda e: e.get("real_time", 0.0)))
    for name, run in medians.items():
        runs.setdefault(name, run)
    return runs, context or {}


def mbs(run):
    if run is None:
        return "-"
    if run.error:
        return "error"
    return f"{run.bps / 1e6:.1f}" if run.bps else "-"


def ratio(a, b):
    if a is None or b is None or a.error or b.error or not a.bps or not b.bps:
        return None
    return a.bps / b.bps


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def table(title, head, rows):
    widths = [max(len(str(r[k])) for r in [head] + rows) for k in range(len(head))]
    lines = [title]
    for k, r in enumerate([head] + rows):
        lines.append("  ".join(str(c).rjust(w) if j else str(c).ljust(w) for j, (c, w) in enumerate(zip(r, widths))))
        if k == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines) + "\n"


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return model, os.cpu_count()


class Targets:
    def __init__(self):
        self.rows = []

    def check(self, what, value, good, limit_text):
        if value is None:
            self.rows.append([what, "-", limit_text, "not measured"])
        else:
            self.rows.append([what, fmt(value), limit_text, "met" if good(value) else "MISSED"])


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    outdir = argv[1]
    runs, context = load(argv[2:])
    get = runs.get
    out = []
    model, ncpu = machine()
    out.append(f"Machine: {model}, nproc {ncpu}; pinned to CPU {os.environ.get('QXOAPI_BENCH_CPU', '?')}; "
               f"load average at start {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}\n")
    targets = Targets()

    # Reading.
    rows, worst, over_dom, typed = [], {}, 0, 0
    for w in MAIN:
        r = {k: get(f"{k}/{w}") for k, _ in READ}
        if all(v is None for v in r.values()):
            continue
        lim = r["parse/rapidjson_sax"]
        wr, rd, dom = ratio(r["parse/wrapper"], lim), ratio(r["read/qxoapi"], lim), ratio(r["parse/rapidjson_dom"], lim)
        rn, rdom = ratio(r["read/qxoapi"], r["parse/nlohmann"]), ratio(r["read/qxoapi"], r["parse/rapidjson_dom"])
        rows.append([w] + [mbs(r[k]) for k, _ in READ] + [fmt(wr), fmt(rd), fmt(dom), fmt(rn), fmt(rdom)])
        for key, val in (("wrapper", wr), ("read", rd), ("read_nl", rn)):
            if val is not None:
                worst[key] = min(worst.get(key, val), val)
        if rdom is not None:
            typed += 1
            over_dom += rdom >= 1.0
    out.append(table("Reading, MB/s (same bytes, same run)",
                     ["workload"] + [t for _, t in READ] +
                     ["wrapper/limit", "read/limit", "DOM/limit", "read/nlohmann", "read/DOM"],
                     rows))
    targets.check("parse through the stream wrapper / limit (worst workload)", worst.get("wrapper"),
                  lambda v: v >= 0.75, ">= 0.75")
    targets.check("full read / limit (worst workload)", worst.get("read"), lambda v: v >= 0.6, ">= 0.60")
    targets.check("full read / nlohmann parse (worst workload)", worst.get("read_nl"), lambda v: v >= 3.0, ">= 3.00")
    targets.check(f"workloads where the full read is at least RapidJSON's DOM (of {typed})",
                  over_dom if typed else None, lambda v: v >= 4, ">= 4")

    # The limit of the benchmark against the same source built alone, both
    # from the rounds that ran them in turn (scripts/bench.sh: OUTDIR/check).
    check, _ = load(sorted(glob.glob(os.path.join(outdir, "check", "*.json"))))
    rows, worst = [], None
    for w in MAIN:
        bench, alone = check.get(f"parse/rapidjson_sax/{w}"), check.get(f"alone/limit/{w}")
        if bench is None and alone is None:
            continue
        r = ratio(bench, alone)
        rows.append([w, mbs(bench), mbs(alone), fmt(r, 3)])
        if r is not None:
            worst = max(worst or 0.0, abs(r - 1.0))
    if rows:
        code = os.environ.get("QXOAPI_BENCH_LIMIT_CODE", "?")
        out.append(table(f"The limit in the codec benchmark and built alone, MB/s (machine code: {code})",
                         ["workload", "in benchmark", "alone", "ratio"], rows))
        targets.check("limit in the benchmark / built alone, worst |ratio - 1|", worst, lambda v: v <= 0.05,
                      "<= 0.05")

    # Writing.
    rows, worst = [], {}
    for w in MAIN:
        r = {k: get(f"{k}/{w}") for k, _ in WRITE}
        if all(v is None for v in r.values()):
            continue
        qr, qn = ratio(r["write/qxoapi"], r["write/rapidjson"]), ratio(r["write/qxoapi"], r["write/nlohmann"])
        rr = ratio(r["write/qxoapi_rewrite"], r["write/rapidjson"])
        rows.append([w] + [mbs(r[k]) for k, _ in WRITE] + [fmt(qr), fmt(qn), fmt(rr)])
        for key, val in (("rj", qr), ("nl", qn)):
            if val is not None:
                worst[key] = min(worst.get(key, val), val)
    out.append(table("Writing, MB/s of the workload's size (same run; full write: a fresh tree each time)",
                     ["workload"] + [t for _, t in WRITE] + ["write/RJ", "write/nlohmann", "rewrite/RJ"], rows))
    targets.check("full write / RapidJSON Writer (worst workload)", worst.get("rj"), lambda v: v >= 0.8, ">= 0.80")
    targets.check("full write / nlohmann dump (worst workload)", worst.get("nl"), lambda v: v >= 1.5, ">= 1.50")

    # The shipped win32 build under Wine against the native build, same
    # self-timed program.
    rows, worst = [], {}
    for w in MAIN:
        r = [ratio(get(f"native/{k}/{w}"), get(f"win32/{k}/{w}")) for k, _ in TIMER]
        if all(v is None for v in r):
            continue
        rows.append([w] + [f"{mbs(get(f'native/{k}/{w}'))} / {mbs(get(f'win32/{k}/{w}'))}" for k, _ in TIMER] +
                    [fmt(v) for v in r])
        for (k, _), v in zip(TIMER, r):
            if v is not None:
                worst[k] = max(worst.get(k, v), v)
    if rows:
        out.append(table("win32 under Wine against native, MB/s native / win32, and time win32 / native",
                         ["workload"] + [t for _, t in TIMER] + [f"{t} win32/native" for _, t in TIMER], rows))
    targets.check("win32 under Wine / native, full read time (worst workload)", worst.get("read"),
                  lambda v: v <= 1.3, "<= 1.30")
    targets.check("win32 under Wine / native, full write time (worst workload)", worst.get("write"),
                  lambda v: v <= 1.3, "<= 1.30")

    # Calls.
    inproc, http, curl = get("call/inprocess_10x10"), get("call/http_10x10"), get("call/curl_post")
    def us(run, cpu=False):
        if run is None:
            return "-"
        if run.error:
            return "error: " + run.error
        return f"{(run.cpu_seconds if cpu else run.seconds) * 1e6:.1f}"
    hc = hc_cpu = None
    if http and curl and not http.error and not curl.error:
        hc = http.seconds / curl.seconds
        hc_cpu = http.cpu_seconds / curl.cpu_seconds if curl.cpu_seconds else None
    out.append(table("Calls of 10 in- and 10 out-parameters, microseconds per call (wall; CPU of this process)",
                     ["call", "wall us", "CPU us"],
                     [["in process", us(inproc), us(inproc, True)],
                      ["HTTP on loopback", us(http), us(http, True)],
                      ["plain libcurl POST, same body and peer", us(curl), us(curl, True)],
                      ["HTTP / libcurl", fmt(hc), fmt(hc_cpu)]]))
    targets.check("in-process call of 10 + 10 parameters, us", None if not inproc or inproc.error
                  else inproc.seconds * 1e6, lambda v: v < 10.0, "< 10")
    targets.check("HTTP call / plain libcurl POST (wall)", hc, lambda v: v <= 1.2, "<= 1.20")

    # Diagnosis: the layers of the read and the write, same run.
    rows = []
    for w in MAIN:
        lim = get(f"parse/rapidjson_sax/{w}")
        keys = ["parse/rapidjson_sax", "diag/read/sax_fullprec", "diag/read/sentinel_wrapper", "diag/read/lean_wrapper",
                "parse/wrapper", "diag/read/wrapper_utf16", "diag/read/direct_builder", "read/qxoapi"]
        vals = [ratio(get(f"{k}/{w}"), lim) for k in keys]
        if all(v is None for v in vals[1:]):
            continue
        rows.append([w, mbs(lim)] + [fmt(v) for v in vals[1:]])
    if rows:
        out.append(table("Reading taken apart: MB/s of the limit, and each layer as a fraction of it",
                         ["workload", "limit MB/s", "full-prec", "sentinel wr.", "lean wr.", "wrapper", "+UTF-16",
                          "direct build", "full read"], rows))
    rows = []
    for w in MAIN:
        rj = get(f"write/rapidjson/{w}")
        keys = ["diag/write/rj_writebuffer", "diag/write/tree_walk", "diag/write/walk_utf8", "write/qxoapi"]
        vals = [ratio(get(f"{k}/{w}"), rj) for k in keys]
        if all(v is None for v in vals):
            continue
        rows.append([w, mbs(rj)] + [fmt(v) for v in vals])
    if rows:
        out.append(table("Writing taken apart: MB/s of RapidJSON's Writer, and each as a fraction of it",
                         ["workload", "RJ Writer MB/s", "RJ->WriteBuffer", "tree walk", "walk+UTF-8", "full write"],
                         rows))
    # The same figures as time per input byte, split into the differences
    # of neighbouring layers (fastest repetitions of one run, so the parts are estimates).
    def nsb(name):
        run = get(name)
        return 1e9 / run.bps if run and not run.error and run.bps else None
    rows = []
    for w in MAIN:
        v = [nsb(f"{k}/{w}") for k in ("parse/rapidjson_sax", "parse/wrapper", "diag/read/wrapper_utf16",
                                        "diag/read/direct_builder", "read/qxoapi")]
        if any(x is None for x in v):
            continue
        rows.append([w, fmt(v[0]), fmt(v[1] - v[0]), fmt(v[2] - v[1]), fmt(v[3] - v[2]), fmt(v[4] - v[3]), fmt(v[4])])
    if rows:
        out.append(table("Where the full read's time goes, ns per input byte",
                         ["workload", "parser (limit)", "stream wrapper", "UTF-16 texts", "tree of containers",
                          "typed-object detour", "full read"], rows))
    rows = []
    for w in MAIN:
        v = [nsb(f"{k}/{w}") for k in ("write/rapidjson", "diag/write/rj_writebuffer", "diag/write/tree_walk",
                                        "diag/write/walk_utf8", "write/qxoapi")]
        if any(x is None for x in v):
            continue
        rest = v[4] - v[1] - v[3]
        rows.append([w, fmt(v[0]), fmt(v[1] - v[0]), fmt(v[2]), fmt(v[3] - v[2]), fmt(rest), fmt(v[4])])
    if rows:
        out.append(table("Where the full write's time goes, ns per input byte",
                         ["workload", "RJ Writer", "WriteBuffer", "tree walk", "UTF-8 texts", "serializer rest",
                          "full write"], rows))
    fixed = [get("diag/fixed/read_empty"), get("diag/fixed/write_empty")]
    if any(fixed):
        out.append(table("Fixed cost of one document, ns", ["", "ns"],
                         [["read chain made, {} read, released", "-" if not fixed[0] else f"{fixed[0].seconds * 1e9:.0f}"],
                          ["write chain made, {} written, released",
                           "-" if not fixed[1] else f"{fixed[1].seconds * 1e9:.0f}"]]))

    # Heap.
    rows, worst = [], None
    for w in MAIN:
        q, d, n = get(f"heap/qxoapi/{w}"), get(f"heap/rapidjson_dom/{w}"), get(f"heap/nlohmann/{w}")
        if q is None and d is None:
            continue
        def c(run, key):
            if run is None:
                return "-"
            return "error" if run.error else fmt(run.counters.get(key))
        rows.append([w, c(q, "peak_per_byte"), c(q, "held_per_byte"), c(q, "allocs_per_kb"),
                     c(d, "peak_per_byte"), c(n, "peak_per_byte")])
        if w in ("answer_1mb", "answer_10mb") and q and not q.error:
            worst = max(worst or 0.0, q.counters["peak_per_byte"])
    out.append(table("Heap of a full read, bytes per input byte (usable size of live blocks)",
                     ["workload", "peak", "held after read", "allocs/KB", "RJ DOM peak", "nlohmann peak"], rows))
    targets.check("peak heap of a full read, bytes per input byte (1 MB and 10 MB answers)", worst,
                  lambda v: v <= 4.0, "<= 4.00")

    # Size series.
    rows, series = [], {"size/read": [], "size/write": [], "size/limit": []}
    for w, size in SIZES:
        row = [w]
        for key in series:
            run = get(f"{key}/{w}")
            if run and not run.error and run.bps:
                nsb = 1e9 / run.bps
                series[key].append((size, nsb))
                row.append(f"{nsb:.2f}")
            else:
                row.append("error" if run else "-")
        rows.append(row)
    flat = {}
    for key, pts in series.items():
        vals = [v for s, v in pts if s >= (64 << 10)]
        if len(vals) >= 2:
            flat[key] = max(vals) / min(vals)
    rows.append(["max/min 64K..64M"] + [fmt(flat.get(k)) for k in series])
    # The limit drifts with size too on a given machine: the read is held to
    # its drift.
    drift = None
    if "size/read" in flat and "size/limit" in flat:
        drift = flat["size/read"] / flat["size/limit"]
    rows.append(["read drift / limit drift", fmt(drift), "", ""])
    out.append(table("Cost against size, ns per input byte", ["workload", "full read", "full write", "RJ SAX"], rows))
    targets.check("full read: max/min time per byte 64 KB..64 MB / the limit's own max/min", drift,
                  lambda v: v <= 1.25, "<= 1.25")
    targets.check("full write: max/min time per byte, 64 KB..64 MB", flat.get("size/write"), lambda v: v <= 1.25,
                  "<= 1.25")

    out.append(table("Targets", ["target", "measured", "wanted", ""], targets.rows))
    text = "\n".join(out)
    print(text)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "report.txt"), "w") as f:
        f.write(text)
    plot(outdir, runs, series)
    return 0


def plot(outdir, runs, series):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("gnuplot not found: no plot")
        return
    def bars(path, keys):
        with open(path, "w") as f:
            f.write("workload " + " ".join(f'"{t}"' for _, t in keys) + "\n")
            for w in MAIN:
                vals = []
                for k, _ in keys:
                    r = runs.get(f"{k}/{w}")
                    vals.append(f"{r.bps / 1e6:.2f}" if r and not r.error and r.bps else "NaN")
                f.write(w.replace("_", "\\\\_") + " " + " ".join(vals) + "\n")
    bars(os.path.join(outdir, "read.dat"), READ)
    bars(os.path.join(outdir, "write.dat"), WRITE)
    with open(os.path.join(outdir, "size.dat"), "w") as f:
        for key, pts in series.items():
            f.write(f"# {key}\n")
            for size, nsb in pts:
                f.write(f"{size} {nsb:.4f}\n")
            f.write("\n\n")
    script = f"""
set terminal pngcairo size 1400,1500 font "sans,10"
set output "{os.path.join(outdir, 'plot.png')}"
set multiplot layout 3,1
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key outside right top
set grid ytics
set ylabel "MB/s"
set yrange [0:*]
set title "Reading: full read and parse alone beside RapidJSON and nlohmann::json (higher is better)"
plot for [c=2:{len(READ) + 1}] "{os.path.join(outdir, 'read.dat')}" using c:xtic(1) title columnheader(c)
set title "Writing: full write beside RapidJSON Writer and nlohmann dump (higher is better)"
plot for [c=2:{len(WRITE) + 1}] "{os.path.join(outdir, 'write.dat')}" using c:xtic(1) title columnheader(c)
unset style
set style data linespoints
set logscale x 2
set xrange [700:100000000]
set xtics ("1K" 1024, "64K" 65536, "1M" 1048576, "16M" 16777216, "64M" 67108864)
set xlabel "document size, bytes"
set ylabel "ns per input byte"
set title "Cost against size (flat is the goal; lower is better)"
plot "{os.path.join(outdir, 'size.dat')}" index 0 using 1:2 title "full read" lw 2 pt 7, \\
     "" index 1 using 1:2 title "full write" lw 2 pt 5, \\
     "" index 2 using 1:2 title "RapidJSON SAX (limit)" lw 2 pt 9
unset multiplot
"""
    gp = os.path.join(outdir, "plot.gp")
    with open(gp, "w") as f:
        f.write(script)
    res = subprocess.run([gnuplot, gp], capture_output=True, text=True)
    if res.returncode != 0:
        print("gnuplot failed:\n" + res.stderr)
    else:
        print(f"plot: {os.path.join(outdir, 'plot.png')}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
