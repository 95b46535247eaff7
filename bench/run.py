#!/usr/bin/env python3
"""The VELOR benchmark: runs velor on the synthetic specifications of
generate.py and prints, per family and size, the median wall time, the peak
memory and the output size, with the slope of log time against log n over
the largest 16x range of sizes.

  bench/run.py [--velor PATH] [--floor PATH] [--stages PATH] [--repeat R]
               [--families F,F] [--quick] [--largest-times K] [--examples]
               [--example-repeat R] [--save DIR] [--compare DIR]

Every case is also run through the floor program (velor_floor, bench/floor.cpp:
it reads the specification and writes an output of the same size and the
three status files, nothing else), alternately with velor, and velor's median
wall time is reported as a multiple of the floor's. By default the floor is
looked for next to velor, in bench/ below velor's build directory.

Every run must translate: exit status 0 and "OK" in translator_status.txt;
the outputs of the repeated runs of one size must be equal. Any failure is
reported on standard error and makes the exit status 1.

--stages runs velor_stage_times (bench/CMakeLists.txt) on the largest
sessions and types specifications (lexing and parsing throughput) and on
every chain size (the share of the session simulation, and the slope of everything
else). By default it is looked for next to velor, in bench/ below velor's
build directory.

--examples times velor on every specification of examples/large (peak
memory at most 20 MiB plus 1.5 times the output) and on every one of
examples/ and examples/refused/, start-up included.

--largest-times K runs every family at K times its largest size only (the
memory budget at larger sizes); a size past the translator's limits (status
NO) is reported as refused, with its peak memory against the budget.

--save DIR writes every output into DIR; --compare DIR checks every output
against the ones saved there, byte for byte.
"""

import argparse
import hashlib
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402

SIZES = {
    "sessions": [16, 32, 64, 128, 256, 512, 1024],
    "chain": [64, 128, 256, 512, 1024, 2048, 4096],
    "types": [1024, 2048, 4096, 8192, 16384, 32768, 65536],
    "longmsg": [31, 62, 125, 250, 500, 1000],
}
QUICK_SIZES = {
    "sessions": [16, 32, 64, 128, 256],
    "chain": [16, 32, 64, 128, 256],
    "types": [256, 512, 1024, 2048, 4096],
    "longmsg": [16, 31, 62, 125, 250],
}
# Scratch directories (status files, outputs) go to memory when possible, so
# that the disk traffic of other processes does not enter the timings.
SCRATCH = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
# Repeats stop early once a size has used this much wall time (at least 3).
SIZE_BUDGET_SECONDS = 60.0

failures = []
# (case, velor's time as a multiple of the floor's) of the largest size of
# every family and of examples/large, for the summary.
ratios = []


def fail(message):
    failures.append(message)
    sys.stderr.write("FAILED: %s\n" % message)
    sys.stderr.flush()


# GNU time reports the peak memory of velor alone. Without it, wait4 is used,
# whose figure is at least the runner's own memory: Linux keeps the peak of
# the forked runner across the exec.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_velor(velor, spec_path, work_dir, floor_bytes=None, options=(), peak_run=False):
    """One run in work_dir. Returns (wall seconds, processor seconds, peak RSS
    bytes, output, exit status, text of translator_status.txt or None).
    With floor_bytes, `velor` is the floor program (bench/floor.cpp), told to
    write that many bytes. A peak_run runs under GNU time, when there is one,
    for the peak memory; the others are timed without it (its own start-up
    would be added to both velor and the floor)."""
    status_file = os.path.join(work_dir, "translator_status.txt")
    if os.path.exists(status_file):
        os.remove(status_file)
    out_path = os.path.join(work_dir, "stdout")
    rss_path = os.path.join(work_dir, "rss")
    cmd = [velor] + list(options) + ["--output", work_dir, spec_path]
    if floor_bytes is not None:
        cmd = [velor, "--bytes", str(floor_bytes), "--output", work_dir, spec_path]
    wrapped = peak_run and GNU_TIME
    if wrapped:
        cmd = [GNU_TIME, "-f", "%M", "-o", rss_path] + cmd
    with open(out_path, "wb") as out, open(os.path.join(work_dir, "stderr"), "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, cwd=work_dir)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        proc.returncode = code
    cpu = usage.ru_utime + usage.ru_stime  # includes the waited-for velor
    peak = usage.ru_maxrss * 1024
    if wrapped:
        with open(rss_path) as f:
            peak = int(f.read().split()[-1]) * 1024
    with open(out_path, "rb") as f:
        output = f.read()
    state = None
    if os.path.exists(status_file):
        with open(status_file) as f:
            state = f.read()
    return wall, cpu, peak, output, code, state


def run_floor(args, spec_path, work_dir, size):
    """One run of the floor program: (wall seconds, processor seconds)."""
    wall, cpu, _, output, code, _ = run_velor(args.floor, spec_path, work_dir, size)
    if code != 0 or len(output) != size:
        fail("velor_floor %s: exit status %s, %d output bytes instead of %d"
             % (spec_path, code, len(output), size))
    return wall, cpu


def slope(points):
    """Least-squares slope of log t against log n over the sizes within 16x
    of the largest."""
    if not points:
        return float("nan")
    n_max = max(n for n, _ in points)
    sel = [(math.log(n), math.log(t)) for n, t in points if n >= n_max // 16 and t > 0]
    if len(sel) < 2:
        return float("nan")
    mx = statistics.fmean(x for x, _ in sel)
    my = statistics.fmean(y for _, y in sel)
    sxx = sum((x - mx) ** 2 for x, _ in sel)
    sxy = sum((x - mx) * (y - my) for x, y in sel)
    return sxy / sxx


def last_doubling(points):
    """The slope between the two largest sizes."""
    if len(points) < 2:
        return float("nan")
    (n1, t1), (n2, t2) = sorted(points)[-2:]
    return math.log(t2 / t1) / math.log(n2 / n1)


def machine():
    cpu = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d logical cores, %s %s" % (cpu, os.cpu_count() or 0,
                                             platform.system(), platform.release())


def measure(args, spec_path, label, options=(), repeat=None):
    """Runs velor and the floor program alternately on one specification,
    `repeat` times each (fewer past SIZE_BUDGET_SECONDS, at least 3). Returns
    a dict: walls, cpus, floor_walls, floor_cpus, peak, output, status, state;
    or None after reporting a failure (repeated runs whose outputs differ)."""
    repeat = repeat or args.repeat
    work = tempfile.mkdtemp(prefix="velor-bench-", dir=SCRATCH)
    r = {"walls": [], "cpus": [], "floor_walls": [], "floor_cpus": [], "peak": 0,
         "output": b"", "status": None, "state": None}
    digest, spent = None, 0.0
    try:
        while len(r["walls"]) < repeat and (len(r["walls"]) < 3 or spent < SIZE_BUDGET_SECONDS):
            wall, cpu, _, output, code, state = run_velor(args.velor, spec_path, work,
                                                          options=options)
            spent += wall
            d = hashlib.sha256(output).hexdigest()
            if digest is not None and (d != digest or code != r["status"]):
                fail("%s: the output differs between two runs" % label)
                return None
            digest = d
            r.update(output=output, status=code, state=state)
            r["walls"].append(wall)
            r["cpus"].append(cpu)
            if args.floor:
                fwall, fcpu = run_floor(args, spec_path, work, len(output))
                spent += fwall
                r["floor_walls"].append(fwall)
                r["floor_cpus"].append(fcpu)
        r["peak"] = run_velor(args.velor, spec_path, work, options=options, peak_run=True)[2]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return r


def floor_ratio(r):
    """velor's median wall time as a multiple of the floor's, as text."""
    if not r["floor_walls"]:
        return "-", "-", None
    f = statistics.median(r["floor_walls"])
    x = statistics.median(r["walls"]) / f if f > 0 else float("nan")
    return "%.2f" % (f * 1e3), "%.2f" % x, x


def bench_family(args, family, sizes, spec_dir):
    print("\n### %s\n" % family)
    print("| n | input bytes | median wall ms | median CPU ms | runs | floor ms | x floor "
          "| peak RSS MB | output bytes | memory budget MB |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    points, cpu_points = [], []
    for n in sizes:
        spec = generate.generate(family, n)
        spec_path = os.path.join(spec_dir, "%s_%d.if" % (family, n))
        with open(spec_path, "w") as f:
            f.write(spec)
        label = "%s n=%d" % (family, n)
        r = measure(args, spec_path, label)
        if r is None:
            continue
        output = r["output"]
        if args.largest_times and r["status"] == 0 and r["state"] == "NO":
            # Past the translator's own limits the run ends with an
            # inconclusive report: its memory is still measured.
            budget = 10 * len(spec) + 20 * 2**20
            print("| %d | %d | %.1f | %.1f | %d | - | - | %.1f | refused (status NO) | "
                  "%.1f %s |" % (n, len(spec), statistics.median(r["walls"]) * 1e3,
                                 statistics.median(r["cpus"]) * 1e3, len(r["walls"]),
                                 r["peak"] / 2**20, budget / 2**20,
                                 "ok" if r["peak"] <= budget else "**over**"))
            if r["peak"] > budget:
                fail("%s: peak memory %.1f MB over the budget %.1f MB"
                     % (label, r["peak"] / 2**20, budget / 2**20))
            continue
        if r["status"] != 0 or r["state"] != "OK" or not output:
            fail("%s: exit status %s, translator_status.txt %r, %d output bytes"
                 % (label, r["status"], r["state"], len(output)))
            continue
        size, rss = len(output), r["peak"]
        name = "%s_%d.out" % (family, n)
        if args.save:
            with open(os.path.join(args.save, name), "wb") as f:
                f.write(output)
        if args.compare:
            ref = os.path.join(args.compare, name)
            if not os.path.exists(ref):
                fail("%s: no saved output to compare with" % ref)
            else:
                with open(ref, "rb") as f:
                    if f.read() != output:
                        fail("%s: output differs from %s" % (label, ref))
        med = statistics.median(r["walls"])
        points.append((n, med))
        cpu_points.append((n, statistics.median(r["cpus"])))
        budget = 10 * (len(spec) + size) + 20 * 2**20
        floor_ms, times, x = floor_ratio(r)
        if n == max(sizes):
            ratios.append(("%s %d" % (family, n), x))
        print("| %d | %d | %.1f | %.1f | %d | %s | %s | %.1f | %d | %.1f %s |" % (
            n, len(spec), med * 1e3, cpu_points[-1][1] * 1e3, len(r["walls"]), floor_ms,
            times, rss / 2**20, size, budget / 2**20,
            "ok" if rss <= budget else "**over**"))
        if rss > budget:
            fail("%s: peak memory %.1f MB over the budget %.1f MB"
                 % (label, rss / 2**20, budget / 2**20))
        sys.stdout.flush()
    s = slope(points)
    if len(sizes) > 1:
        print("\nslope of log time against log n (n >= %d): **%.2f**; over the last "
              "doubling: %.2f" % (max(n for n, _ in points) // 16 if points else 0, s,
                                   last_doubling(points)))
        print("(processor time: %.2f; over the last doubling: %.2f)"
              % (slope(cpu_points), last_doubling(cpu_points)))
    return s


def bench_large(args):
    """Every specification of examples/large: time against the floor and the
    peak memory against 20 MiB plus 1.5 times the output."""
    large = os.path.join(ROOT, "examples", "large")
    names = sorted(f for f in os.listdir(large) if f.endswith(".if"))
    if not names:
        return
    print("\n### examples/large/\n")
    print("| specification | median wall ms | median CPU ms | runs | floor ms | x floor "
          "| peak RSS MB | output bytes | 20 MiB + 1.5 x output |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for name in names:
        r = measure(args, os.path.join(large, name), name)
        if r is None:
            continue
        size, rss = len(r["output"]), r["peak"]
        if r["status"] != 0 or r["state"] != "OK":
            fail("%s: exit status %s, translator_status.txt %r"
                 % (name, r["status"], r["state"]))
            continue
        limit = 20 * 2**20 + 1.5 * size
        floor_ms, times, x = floor_ratio(r)
        ratios.append((name, x))
        print("| %s | %.1f | %.1f | %d | %s | %s | %.1f | %d | %.1f %s |" % (
            name, statistics.median(r["walls"]) * 1e3, statistics.median(r["cpus"]) * 1e3,
            len(r["walls"]), floor_ms, times, rss / 2**20, size, limit / 2**20,
            "ok" if rss <= limit else "**over**"))
        if rss > limit:
            fail("%s: peak memory %.1f MB over 20 MiB + 1.5 x output (%.1f MB)"
                 % (name, rss / 2**20, limit / 2**20))
        sys.stdout.flush()


def run_stages(args, spec_dir, families):
    if not args.stages or not os.path.exists(args.stages):
        print("\n(velor_stage_times not found; the stage timings are skipped)")
        return
    rows = []
    if "sessions" in families:
        n = max(args.sizes["sessions"])
        rows.append(("sessions", n, os.path.join(spec_dir, "sessions_%d.if" % n)))
    if "types" in families:
        n = max(args.sizes["types"])
        rows.append(("types", n, os.path.join(spec_dir, "types_%d.if" % n)))
    if "chain" in families and not args.largest_times:
        for n in args.sizes["chain"]:
            rows.append(("chain", n, os.path.join(spec_dir, "chain_%d.if" % n)))
    if not rows:
        return
    print("\n### Stages in process (velor_stage_times, medians)\n")
    print("| family | n | parse ms | parse MB/s | pipeline ms | of which simulation ms "
          "| output ms | total ms | simulation share | outside simulation ms "
          "| output check ms | check share |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    outside = []
    for family, n, path in rows:
        repeat = "3" if family == "chain" and n >= 2048 else str(args.repeat)
        p = subprocess.run([args.stages, "--repeat", repeat, path],
                           capture_output=True, text=True)
        if p.returncode != 0:
            fail("velor_stage_times %s: %s" % (path, p.stderr.strip()))
            continue
        f = p.stdout.strip().splitlines()[-1].split()
        parse, mbps, pipe, sim, out, total, check = (float(x) for x in f[2:9])
        rest = total - sim
        if family == "chain":
            outside.append((n, rest))
        print("| %s | %d | %.2f | %.0f | %.1f | %.1f | %.1f | %.1f | %.0f%% | %.1f | %.1f | %.1f%% |"
              % (family, n, parse, mbps, pipe, sim, out, total, 100 * sim / total, rest, check,
                 100 * check / (total + check)))
        sys.stdout.flush()
    if outside:
        print("\nchain, slope of everything outside the simulation (n >= %d): **%.2f**"
              % (max(n for n, _ in outside) // 16, slope(outside)))


def time_examples(args):
    examples = sorted(os.path.join(d, f) for d in ("", "refused")
                      for f in os.listdir(os.path.join(ROOT, "examples", d)) if f.endswith(".if"))
    print("\n### examples/ (start-up included)\n")
    print("velor and the floor alternately, %d runs each, medians\n" % args.example_repeat)
    print("| example | median wall ms | median CPU ms | floor ms | x floor | under 5 ms |")
    print("|---|---:|---:|---:|---:|---|")
    work = tempfile.mkdtemp(prefix="velor-bench-", dir=SCRATCH)
    worst = None
    for ex in examples:
        spec = os.path.join(work, os.path.basename(ex))
        shutil.copy(os.path.join(ROOT, "examples", ex), spec)
        r = measure(args, spec, ex, repeat=args.example_repeat)
        if r is None:
            continue
        med = statistics.median(r["walls"])
        floor_ms, times, x = floor_ratio(r)
        if x is not None and (worst is None or x > worst[1]):
            worst = (ex, x)
        print("| %s | %.2f | %.2f | %s | %s | %s |" % (
            ex, med * 1e3, statistics.median(r["cpus"]) * 1e3, floor_ms, times,
            "yes" if med < 0.005 else "**no**"))
        if med >= 0.005:
            fail("%s: median %.2f ms, not under 5 ms" % (ex, med * 1e3))
        sys.stdout.flush()
    if worst:
        ratios.append(("examples (largest: %s)" % worst[0], worst[1]))
    shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--velor", default=os.path.join(ROOT, "build", "velor"))
    ap.add_argument("--stages", default=None)
    ap.add_argument("--floor", default=None,
                    help="the floor program (default: bench/velor_floor beside velor)")
    ap.add_argument("--example-repeat", type=int, default=25,
                    help="runs of velor and of the floor per example")
    ap.add_argument("--largest-times", type=int, default=None, metavar="K",
                    help="run each family at K times its largest size only")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--families", default=",".join(generate.FAMILIES))
    ap.add_argument("--quick", action="store_true", help="smaller sizes")
    ap.add_argument("--examples", action="store_true", help="time examples/ too")
    ap.add_argument("--save", default=None)
    ap.add_argument("--compare", default=None)
    args = ap.parse_args()
    args.velor = os.path.abspath(args.velor)
    if not os.access(args.velor, os.X_OK):
        sys.exit("velor not found at %s (build it, or give --velor)" % args.velor)
    if args.stages is None:
        args.stages = os.path.join(os.path.dirname(args.velor), "bench", "velor_stage_times")
    if args.floor is None:
        args.floor = os.path.join(os.path.dirname(args.velor), "bench", "velor_floor")
    args.floor = os.path.abspath(args.floor) if os.access(args.floor, os.X_OK) else None
    args.sizes = QUICK_SIZES if args.quick else SIZES
    if args.largest_times:
        args.sizes = {f: [args.largest_times * max(v)] for f, v in args.sizes.items()}
    if args.save:
        os.makedirs(args.save, exist_ok=True)
    families = [f for f in args.families.split(",") if f]
    for f in families:
        if f not in generate.GENERATORS:
            sys.exit("unknown family %s" % f)

    print("## VELOR benchmark\n")
    print("machine: %s  " % machine())
    print("velor: %s  " % args.velor)
    print("scratch directory: %s  " % (SCRATCH or tempfile.gettempdir()))
    print("floor: %s  " % (args.floor or "not found (no multiples of the floor)"))
    print("runs per size: %d of velor and %d of the floor, alternately (fewer past %.0f s "
          "per size), wall time from fork to exit; the peak memory from one more run"
          % (args.repeat, args.repeat if args.floor else 0, SIZE_BUDGET_SECONDS)
          + (" under GNU time" if GNU_TIME else
             "; no GNU time: the peak memory includes the runner's own"))
    spec_dir = tempfile.mkdtemp(prefix="velor-bench-specs-", dir=SCRATCH)
    slopes = {}
    for family in families:
        slopes[family] = bench_family(args, family, args.sizes[family], spec_dir)
    if args.examples:
        bench_large(args)
    run_stages(args, spec_dir, families)
    if args.examples:
        time_examples(args)
    shutil.rmtree(spec_dir, ignore_errors=True)

    print("\n### Slopes\n")
    for family in families:
        print("- %s: %.2f" % (family, slopes[family]))
    if ratios:
        print("\n### Multiples of the floor\n")
        for case, x in ratios:
            print("- %s: %s" % (case, "-" if x is None else "%.2f" % x))
    if failures:
        sys.stderr.write("\n%d FAILURE(S):\n" % len(failures))
        for m in failures:
            sys.stderr.write("  %s\n" % m)
        return 1
    print("\nall runs translated (OK)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
