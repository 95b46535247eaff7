#!/usr/bin/env python3
"""Completion benchmark for velor-check.

Times velor-check's completion on inputs that grow one dimension at a time,
and on every example of examples/, examples/refused/ and examples/large/
that velor translates:

  sessions  n parallel sessions of bench/generate.py's three-role protocol
            (rules and symbols fixed, states and transitions growing with n)
  chain     one session of two roles whose n rules chain message by message
            (the number of rewrite rules grows with n)

The first step of every translated role waits for iknows(msg(start)), and
the initial states of bench/generate.py's families do not give the intruder
start, so velor-check finds that their models do not run: no protocol step
fires in the completion. To time completions where the protocol runs, the
family inputs are velor's output with that first message read as
text(start), a term the initial automaton holds; the examples (whose
initial states give the intruder start) are checked as they are, through
the specification.

For each case: the completion time (velor-check's own figure), the time of
the search for attacks (velor-check's totals.search_seconds; from a
velor-check that does not give it, its whole time less the completion's,
marked *, which also counts the translation and the reading), the wall
time, the peak memory (the maximum resident set velor-check reports),
states, transitions and completion steps, and how many secrets get each
verdict (proved, attack, not proved, model does not run); per family the
slope of log time against
log n (least squares over all sizes, over 8..64, and over the last
doubling). Every example of examples/ must complete within 1 s and 256 MiB,
every one of examples/large/ within 10 s and 1 GiB, and the sessions
family's slope over 8..64 must be at most 2.5, or the run fails (exit 1).

Each figure is the median of --repeat runs. With --baseline PATH, the runs
of that velor-check and of --check alternate (so that a slow spell of a
shared machine falls on both), and each case gets a second line with the
baseline's medians.

Usage: bench/completion.py [--quick] [--families sessions,chain]
                           [--check PATH] [--velor PATH] [--repeat N]
                           [--baseline PATH]
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402

SIZES = {"sessions": [4, 8, 16, 32, 64], "chain": [4, 8, 16, 32, 48]}
QUICK = {"sessions": [4, 8, 16], "chain": [4, 8, 16]}
EXAMPLE_SECONDS = 1.0
EXAMPLE_BYTES = 256 << 20
LARGE_SECONDS = 10.0
LARGE_BYTES = 1 << 30
SESSIONS_SLOPE = 2.5


def run_once(check, args):
    start = time.monotonic()
    proc = subprocess.run([check, "--json"] + args, capture_output=True)
    wall = time.monotonic() - start
    try:
        report = json.loads(proc.stdout.decode())
    except ValueError:
        report = None
    peak = report.get("totals", {}).get("peak_memory_bytes", 0) if report else 0
    return {"status": proc.returncode, "wall": wall, "peak": peak, "report": report}


def search_seconds(totals):
    """(seconds of the attack search, whether it is only the whole run less
    the completion), or (None, False) when neither is known."""
    if "search_seconds" in totals:
        return totals["search_seconds"], False
    if "seconds" in totals and "completion_seconds" in totals:
        return max(0.0, totals["seconds"] - totals["completion_seconds"]), True
    return None, False


def median_row(rows):
    """The run of median wall time, with the median completion and search
    times."""
    rows = sorted(rows, key=lambda r: r["wall"])
    row = dict(rows[len(rows) // 2])
    if row["report"] is not None:
        reports = [r["report"] for r in rows if r["report"] is not None]
        times = sorted(r.get("totals", {}).get("completion_seconds", 0.0) for r in reports)
        row["report"] = dict(row["report"])
        row["report"]["totals"] = dict(row["report"].get("totals", {}))
        row["report"]["totals"]["completion_seconds"] = times[len(times) // 2]
        searches = sorted(search_seconds(r.get("totals", {}))[0] for r in reports
                          if search_seconds(r.get("totals", {}))[0] is not None)
        if searches:
            row["search"] = (searches[len(searches) // 2],
                             search_seconds(row["report"]["totals"])[1])
    return row


def measure(check, args, repeat, baseline=None):
    """The medians of `repeat` runs (exit status, wall time, the peak memory
    velor-check reports for itself, its JSON account: None when it gives
    none); with a baseline, its runs alternate with those of `check` and its
    medians come second (else None)."""
    mine, theirs = [], []
    for _ in range(repeat):
        if baseline:
            theirs.append(run_once(baseline, args))
        mine.append(run_once(check, args))
    return median_row(mine), (median_row(theirs) if baseline else None)


def slope(points):
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(max(t, 1e-6)) for _, t in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


VERDICTS = ("proved", "attack", "not proved", "model does not run")


def verdict_counts(report):
    """How many secrets get each of VERDICTS ("proved (vacuously)" is
    proved)."""
    counts = dict((v, 0) for v in VERDICTS)
    for secret in report.get("secrets", []):
        for v in VERDICTS:
            if secret.get("verdict", "").startswith(v):
                counts[v] += 1
                break
    return [counts[v] for v in VERDICTS]


def row_text(name, row):
    rep = row["report"]
    tot = rep.get("totals", {})
    search, estimated = row.get("search", (None, False))
    search_text = "" if search is None else "%.3f%s" % (search, "*" if estimated else "")
    return "%-36s %8.3f %9s %8.3f %8.1f %7s %8s %7s %6d %6d %6d %6d" % ((
        name, tot.get("completion_seconds", 0.0), search_text, row["wall"], row["peak"] / 1e6,
        tot.get("states", "-"), tot.get("transitions", "-"), tot.get("completion_steps", "-")) +
        tuple(verdict_counts(rep)))


HEADER = "%-36s %8s %9s %8s %8s %7s %8s %7s %6s %6s %6s %6s" % (
    "case", "compl. s", "search s", "wall s", "peak MB", "states", "trans.", "steps",
    "proved", "attack", "not p.", "no run")


def show(name, row, base):
    print(row_text(name, row))
    if base is not None and base["report"] is not None:
        print(row_text("  (baseline)", base))


def family(args, name, sizes, work):
    print("\nfamily %s" % name)
    print(HEADER)
    points = []
    for n in sizes:
        spec = os.path.join(work, "%s_%d.if" % (name, n))
        with open(spec, "w") as f:
            f.write(getattr(generate, name)(n))
        tr = subprocess.run([args.velor, spec], capture_output=True, cwd=work)
        text = tr.stdout.decode().replace("iknows(msg(start))", "iknows(text(start))")
        timbuk = os.path.join(work, "%s_%d.timbuk" % (name, n))
        with open(timbuk, "w") as f:
            f.write(text)
        row, base = measure(args.check, ["--timeout", str(args.timeout), "--input", timbuk], args.repeat,
                            args.baseline)
        if row["report"] is None:
            print("%-40s not readable: velor's output is ill formed at this size" % ("%s %d" % (name, n)))
            continue
        show("%s %d" % (name, n), row, base)
        points.append((n, row["report"]["totals"]["completion_seconds"]))
    failures = 0
    if len(points) >= 2:
        middle = [p for p in points if 8 <= p[0] <= 64]
        mid = slope(middle) if len(middle) >= 2 else 0.0
        print("slope (all sizes): %.2f   slope (8..64): %.2f   slope (last doubling): %.2f" %
              (slope(points), mid, slope(points[-2:])))
        if name == "sessions" and len(middle) >= 2 and mid > SESSIONS_SLOPE:
            print("  FAILURE: the slope over 8..64 is above %.1f" % SESSIONS_SLOPE)
            failures += 1
    return failures


def examples(args):
    print("\nexamples (each within %.0f s and %d MiB; examples/large within %.0f s and %d MiB)" %
          (EXAMPLE_SECONDS, EXAMPLE_BYTES >> 20, LARGE_SECONDS, LARGE_BYTES >> 20))
    print(HEADER)
    failures = 0
    ex = os.path.join(ROOT, "examples")
    names = sorted(n for n in os.listdir(ex) if n.endswith(".if"))
    for sub in ("refused", "large"):
        d = os.path.join(ex, sub)
        if os.path.isdir(d):
            names += sorted(os.path.join(sub, n) for n in os.listdir(d) if n.endswith(".if"))
    for name in names:
        row, base = measure(args.check, ["--timeout", str(args.timeout), os.path.join(ex, name)], args.repeat,
                            args.baseline)
        if row["report"] is None or not row["report"].get("translated", False):
            continue
        show(name, row, base)
        large = name.startswith("large")
        if row["wall"] > (LARGE_SECONDS if large else EXAMPLE_SECONDS) or \
                row["peak"] > (LARGE_BYTES if large else EXAMPLE_BYTES) or \
                row["report"].get("outcome") != "fixpoint":
            print("  FAILURE: over the bound or not complete")
            failures += 1
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", default=os.path.join(ROOT, "build", "velor-check"))
    ap.add_argument("--velor", default=os.path.join(ROOT, "build", "velor"))
    ap.add_argument("--families", default="sessions,chain")
    ap.add_argument("--quick", action="store_true", help="smaller sizes")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--baseline", help="another velor-check whose runs alternate with --check's")
    args = ap.parse_args()
    sizes = QUICK if args.quick else SIZES
    failures = 0
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as work:
        for fam in [f for f in args.families.split(",") if f]:
            if fam not in sizes:
                raise SystemExit("unknown family %s" % fam)
            failures += family(args, fam, sizes[fam], work)
    failures += examples(args)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
