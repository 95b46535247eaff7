#!/usr/bin/env python3
"""The VELOR benchmark: runs velor on the synthetic specifications of
generate.py and prints, per family and size, the median wall time, the peak
memory and the output size, with the slope of log time against log n over
the largest 16x range of sizes.

  bench/run.py [--velor PATH] [--stages PATH] [--repeat R]
               [--families F,F] [--quick] [--examples]
               [--save DIR] [--compare DIR]

Every run must translate: exit status 0 and "OK" in translator_status.txt;
the outputs of the repeated runs of one size must be equal. Any failure is
reported on standard error and makes the exit status 1.

--stages runs velor_stage_times (bench/CMakeLists.txt) on the largest
sessions specification (lexing and parsing throughput) and on every chain
size (the share of the session simulation, and the slope of everything
else). By default it is looked for next to velor, in bench/ below velor's
build directory.

--examples times velor on every specification of examples/ (not
examples/large), start-up included, with hyperfine when it is installed and
with a loop otherwise.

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


def fail(message):
    failures.append(message)
    sys.stderr.write("FAILED: %s\n" % message)
    sys.stderr.flush()


# GNU time reports the peak memory of velor alone. Without it, wait4 is used,
# whose figure is at least the runner's own memory: Linux keeps the peak of
# the forked runner across the exec.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_velor(velor, spec_path, work_dir):
    """One run in work_dir. Returns (wall seconds, processor seconds, peak RSS
    bytes, output, exit status, text of translator_status.txt or None)."""
    status_file = os.path.join(work_dir, "translator_status.txt")
    if os.path.exists(status_file):
        os.remove(status_file)
    out_path = os.path.join(work_dir, "stdout")
    rss_path = os.path.join(work_dir, "rss")
    cmd = [velor, "--output", work_dir, spec_path]
    if GNU_TIME:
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
    if GNU_TIME:
        with open(rss_path) as f:
            peak = int(f.read().split()[-1]) * 1024
    with open(out_path, "rb") as f:
        output = f.read()
    state = None
    if os.path.exists(status_file):
        with open(status_file) as f:
            state = f.read()
    return wall, cpu, peak, output, code, state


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


def bench_family(args, family, sizes, spec_dir):
    print("\n### %s\n" % family)
    print("| n | input bytes | median wall ms | median CPU ms | runs | peak RSS MB "
          "| output bytes | memory budget MB |")
    print("|---:|---:|---:|---:|---:|---:|---:|---|")
    points, cpu_points = [], []
    for n in sizes:
        spec = generate.generate(family, n)
        spec_path = os.path.join(spec_dir, "%s_%d.if" % (family, n))
        with open(spec_path, "w") as f:
            f.write(spec)
        work = tempfile.mkdtemp(prefix="velor-bench-", dir=SCRATCH)
        walls, cpus, rss, digest, size, ok = [], [], 0, None, 0, True
        spent = 0.0
        while len(walls) < args.repeat and (len(walls) < 3 or spent < SIZE_BUDGET_SECONDS):
            wall, cpu, peak, output, code, state = run_velor(args.velor, spec_path, work)
            spent += wall
            if code != 0 or state != "OK" or not output:
                fail("%s n=%d: exit status %s, translator_status.txt %r, %d output bytes"
                     % (family, n, code, state, len(output)))
                ok = False
                break
            d = hashlib.sha256(output).hexdigest()
            if digest is not None and d != digest:
                fail("%s n=%d: the output differs between two runs" % (family, n))
                ok = False
            digest, size = d, len(output)
            walls.append(wall)
            cpus.append(cpu)
            rss = max(rss, peak)
            last_output = output
        shutil.rmtree(work, ignore_errors=True)
        if not ok:
            continue
        name = "%s_%d.out" % (family, n)
        if args.save:
            with open(os.path.join(args.save, name), "wb") as f:
                f.write(last_output)
        if args.compare:
            ref = os.path.join(args.compare, name)
            if not os.path.exists(ref):
                fail("%s: no saved output to compare with" % ref)
            else:
                with open(ref, "rb") as f:
                    if f.read() != last_output:
                        fail("%s n=%d: output differs from %s" % (family, n, ref))
        med = statistics.median(walls)
        points.append((n, med))
        cpu_points.append((n, statistics.median(cpus)))
        budget = 10 * (len(spec) + size) + 20 * 2**20
        print("| %d | %d | %.1f | %.1f | %d | %.1f | %d | %.1f %s |" % (
            n, len(spec), med * 1e3, cpu_points[-1][1] * 1e3, len(walls), rss / 2**20,
            size, budget / 2**20,
            "ok" if rss <= budget else "**over**"))
        if rss > budget:
            fail("%s n=%d: peak memory %.1f MB over the budget %.1f MB"
                 % (family, n, rss / 2**20, budget / 2**20))
        sys.stdout.flush()
    s = slope(points)
    print("\nslope of log time against log n (n >= %d): **%.2f**; over the last "
          "doubling: %.2f" % (max(n for n, _ in points) // 16 if points else 0, s,
                               last_doubling(points)))
    print("(processor time: %.2f; over the last doubling: %.2f)"
          % (slope(cpu_points), last_doubling(cpu_points)))
    return s


def run_stages(args, spec_dir, families):
    if not args.stages or not os.path.exists(args.stages):
        print("\n(velor_stage_times not found; the stage timings are skipped)")
        return
    rows = []
    if "sessions" in families:
        n = max(args.sizes["sessions"])
        rows.append(("sessions", n, os.path.join(spec_dir, "sessions_%d.if" % n)))
    if "chain" in families:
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
    examples = sorted(f for f in os.listdir(os.path.join(ROOT, "examples")) if f.endswith(".if"))
    print("\n### examples/ (start-up included)\n")
    hyperfine = shutil.which("hyperfine")
    print("timed with %s\n" % ("hyperfine" if hyperfine else "a loop of 50 runs"))
    print("| example | median wall ms | mean CPU ms | under 5 ms |")
    print("|---|---:|---:|---|")
    work = tempfile.mkdtemp(prefix="velor-bench-", dir=SCRATCH)
    for ex in examples:
        spec = os.path.join(work, ex)
        shutil.copy(os.path.join(ROOT, "examples", ex), spec)
        if hyperfine:
            js = os.path.join(work, "h.json")
            subprocess.run([hyperfine, "-N", "-i", "--warmup", "5", "--runs", "50",
                            "--export-json", js, "--style", "none",
                            "%s --output %s %s" % (args.velor, work, spec)],
                           capture_output=True, check=True, cwd=work)
            with open(js) as f:
                r = json.load(f)["results"][0]
            med, cpu = r["median"], r["user"] + r["system"]
        else:
            walls = []
            before = os.times()
            for _ in range(50):
                start = time.perf_counter()
                subprocess.run([args.velor, "--output", work, spec], cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                walls.append(time.perf_counter() - start)
            after = os.times()
            med = statistics.median(walls)
            cpu = (after.children_user + after.children_system
                   - before.children_user - before.children_system) / 50
        print("| %s | %.2f | %.2f | %s |" % (ex, med * 1e3, cpu * 1e3,
                                             "yes" if med < 0.005 else "**no**"))
        if med >= 0.005:
            fail("%s: median %.2f ms, not under 5 ms" % (ex, med * 1e3))
        sys.stdout.flush()
    shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--velor", default=os.path.join(ROOT, "build", "velor"))
    ap.add_argument("--stages", default=None)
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
    args.sizes = QUICK_SIZES if args.quick else SIZES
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
    print("runs per size: %d (fewer past %.0f s per size), wall time from fork to exit"
          % (args.repeat, SIZE_BUDGET_SECONDS) + ("" if GNU_TIME else
          "; no GNU time: the peak memory includes the runner's own"))
    spec_dir = tempfile.mkdtemp(prefix="velor-bench-specs-", dir=SCRATCH)
    slopes = {}
    for family in families:
        slopes[family] = bench_family(args, family, args.sizes[family], spec_dir)
    run_stages(args, spec_dir, families)
    if args.examples:
        time_examples(args)
    shutil.rmtree(spec_dir, ignore_errors=True)

    print("\n### Slopes\n")
    for family in families:
        print("- %s: %.2f" % (family, slopes[family]))
    if failures:
        sys.stderr.write("\n%d FAILURE(S):\n" % len(failures))
        for m in failures:
            sys.stderr.write("  %s\n" % m)
        return 1
    print("\nall runs translated (OK)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
