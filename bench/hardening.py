#!/usr/bin/env python3
"""The hardening benchmark: hostile and careless inputs that once took
minutes or gigabytes. Every run must end within 10 s of processor time and
2 GiB of memory, whatever its outcome ("OK", "NO" with a report, or a
refusal).

  bench/hardening.py [--velor PATH] [--families F,F] [--guard SECONDS]
                     [--write DIR]

Families (the size each one is run at is in SIZES):

  twins      an honest session of two roles taking turns, with two equal
             rules at every step and states of 300 arguments: the executions
             double at every step (about 700 KB of input).
  doubling   a session of 22 steps whose every step sends pair(X,X) of the
             message X it received: the messages double as trees at every
             step (2.7 KB).
  copies     the second rule of a two-role protocol written 5,000 times.
  contains   40,000 identical contains facts in the initial state.
  initstates 100,000 initial states, each with its contains facts.
  longchain  the benchmark's chain family (generate.py) at 200,000 rules: two
             roles whose rules fire one after the other.
  blowup     700 agents of 20,000-character names over which a fresh value
             of two agent parameters is abstracted (gen_prior_output_blowup.py
             2 705 20000): a 28 MB file whose text would be 40 GB.
  names      24,000,000 distinct unused agents declared in the types section
             of a two-role protocol (250 MB).
  devzero    /dev/zero as the specification file.
  stdin      a never-ending standard input (the file name "").

For each family it prints the outcome, the processor time (user plus system)
and the peak memory (maximum resident set) of the run, and checks the
promise. A run still going after --guard seconds of wall time (default 120),
or holding more than --memory-guard GiB (default 4), is killed and reported,
so that the benchmark cannot take a shared machine's memory. The peak memory
is GNU time's figure (Debian package time) when it is installed, else the
wait4 figure of the child, which also counts the runner's own memory. The exit status is 1 when any run breaks the
promise. --write DIR writes the generated specifications into DIR and runs
nothing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402
import gen_prior_output_blowup  # noqa: E402

CPU_SECONDS = 10.0
PEAK_BYTES = 2 * 2**30
SCRATCH = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None


def turns(steps, width, twins, send):
    """Two roles R and Q that take turns for `steps` rules after the first.
    Every state holds `width` extra text arguments V1..Vwidth that the rules
    pass on unchanged. Each rule receives any message X and sends send(X);
    with `twins` every rule is written twice. The last rule sends nothing."""
    vs = ["V%d" % k for k in range(1, width + 1)]
    extra = "".join("," + v for v in vs)
    dummies = ",d" * width
    sig = "agent * agent * nat * nat" + " * text" * width + " -> fact"
    lines = [
        "section signature:",
        "state_R : " + sig,
        "state_Q : " + sig,
        "section types:",
        "A, B : agent",
        "a, b : agent",
        "X : message",
        "SID, 1 : nat",
        "d, Na : text",
        "sec : protocol_id",
    ]
    if vs:
        lines.append(", ".join(vs) + " : text")
    lines += [
        "section inits:",
        "initial_state init1 := state_R(a,b,s0,1%s).state_Q(b,a,s0,1%s)"
        ".iknows(a).iknows(i)" % (dummies, dummies),
        "section rules:",
        "step r0 (A,B,SID%s) := state_R(A,B,s0,SID%s).iknows(start) =[exists Na]=> "
        "state_R(A,B,s1,SID%s).iknows(Na).secret(Na,sec,b)" % (extra, extra, extra),
    ]
    for k in range(1, steps + 1):
        role = "Q" if k % 2 else "R"
        at = (k - 1) // 2 if k % 2 else k // 2
        lhs = "state_%s(A,B,s%d,SID%s).iknows(X)" % (role, at, extra)
        rhs = "state_%s(A,B,s%d,SID%s)" % (role, at + 1, extra)
        if k < steps:
            rhs += ".iknows(%s)" % send("X")
        rule = "step t%d (A,B,SID,X%s) := %s => %s" % (k, extra, lhs, rhs)
        lines += [rule, rule] if twins else [rule]
    lines += ["section properties:", "property p (A) := x"]
    return "\n".join(lines) + "\n"


def twins(n):
    return turns(n, 300, True, lambda x: "f(%s)" % x)


def doubling(n):
    return turns(n, 0, False, lambda x: "pair(%s,%s)" % (x, x))


def example(name):
    path = os.path.join(ROOT, "examples", name)
    if not os.path.exists(path):
        path = os.path.join(ROOT, "examples", "refused", name)
    with open(path) as f:
        return f.read()


def copies(n):
    """pk_two_roles with its second rule written n times."""
    s = example("pk_two_roles.if")
    start = s.index("step step_1 ")
    end = s.index("step step_2 ")
    return s[:end] + s[start:end] * (n - 1) + s[end:]


def contains(n):
    """pk_two_roles with n more copies of contains(a,set_1)."""
    s = example("pk_two_roles.if")
    at = s.index(".contains(a,set_1)")
    return s[:at] + ".contains(a,set_1)" * n + s[at:]


def initstates(n):
    """pk_two_roles with n more initial states, each like the first."""
    s = example("pk_two_roles.if")
    start = s.index("initial_state init1 := ")
    end = s.index("section rules:")
    first = s[start:end]
    more = "".join(first.replace("init1", "init%d" % (k + 2), 1) for k in range(n))
    return s[:end] + more + s[end:]


def longchain(n):
    """The chain family of the benchmark (generate.py) at n rules."""
    return generate.chain(n)


def blowup(n):
    """Agents of n characters under a fresh value of two agent parameters."""
    return gen_prior_output_blowup.generate(2, 705, n)


def names(n):
    """n distinct unused agents declared in the types section."""
    s = example("pk_two_roles.if")
    at = s.index("a, b : agent\n") + len("a, b : agent\n")
    return s[:at] + ", ".join("c%d" % k for k in range(n)) + " : agent\n" + s[at:]


# family: (generator or None, size, options, how the specification is given)
SIZES = {
    "twins": (twins, 80, [], "file"),
    "doubling": (doubling, 22, [], "file"),
    "copies": (copies, 5000, [], "file"),
    "contains": (contains, 40000, [], "file"),
    "initstates": (initstates, 100000, [], "file"),
    "longchain": (longchain, 200000, [], "file"),
    "blowup": (blowup, 20000, [], "file"),
    "names": (names, 24000000, [], "file"),
    "devzero": (None, 0, [], "/dev/zero"),
    "stdin": (None, 0, [], "stdin"),
}
FAMILIES = list(SIZES)



# GNU time reports the peak memory of velor alone; without it the wait4
# figure is used, which is at least the runner's own memory (Linux keeps the
# peak of the forked runner across the exec).
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def resident_bytes(pid):
    """The resident set of a running process and its children, 0 when it
    cannot be read."""
    total = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) * 1024
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            for child in f.read().split():
                total += resident_bytes(int(child))
    except (OSError, ValueError):
        pass
    return total


def endless_input(fd):
    """Writes zeros to fd until the reader goes away."""
    block = b"\0" * (1 << 16)
    try:
        while True:
            os.write(fd, block)
    except OSError:
        pass
    finally:
        os.close(fd)


def run_one(velor, family, guard, memory_guard, work):
    gen, n, options, source = SIZES[family]
    stdin = subprocess.DEVNULL
    feeder = None
    if source == "file":
        spec = gen(n)
        path = os.path.join(work, "spec.if")
        with open(path, "w") as f:
            f.write(spec)
        size = "%d bytes" % len(spec)
        target = "spec.if"
    elif source == "/dev/zero":
        size, target = "endless", "/dev/zero"
    else:
        size, target = "endless", ""
    cmd = [velor] + options + ["--output", work, target]
    rss_path = os.path.join(work, "rss")
    if GNU_TIME:
        cmd = [GNU_TIME, "-f", "%M", "-o", rss_path] + cmd
    if source == "stdin":
        r, w = os.pipe()
        stdin = r
    with open(os.devnull, "wb") as out, open(os.path.join(work, "stderr"), "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=stdin, stdout=out, stderr=err, cwd=work,
                                start_new_session=True)
        if source == "stdin":
            os.close(r)
            feeder = threading.Thread(target=endless_input, args=(w,), daemon=True)
            feeder.start()
        killed = None
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            if time.perf_counter() - start > guard:
                killed = "killed after %.0f s" % guard
            elif resident_bytes(proc.pid) > memory_guard:
                killed = "killed at %d MiB" % (memory_guard // 2**20)
            if killed:
                os.killpg(proc.pid, signal.SIGKILL)
                _, status, usage = os.wait4(proc.pid, 0)
                break
            time.sleep(0.01)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    peak = usage.ru_maxrss * 1024
    if GNU_TIME and not killed and os.path.exists(rss_path):
        with open(rss_path) as f:
            words = f.read().split()
        if words and words[-1].isdigit():
            peak = int(words[-1]) * 1024
    status_file = os.path.join(work, "translator_status.txt")
    state = None
    if os.path.exists(status_file):
        with open(status_file) as f:
            state = f.read()
    comment = ""
    report = os.path.join(work, "VELOR_OUTPUT.txt")
    if os.path.exists(report):
        with open(report) as f:
            text = f.read()
        at = text.find("COMMENTS\n   ")
        if at >= 0:
            comment = text[at + 12:].split("\n")[0].strip()
    if killed:
        outcome = killed
    elif proc.returncode != 0:
        outcome = "exit status %d" % proc.returncode
    else:
        outcome = state or "no status file"
    return size, outcome, comment, cpu, wall, peak, killed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--velor", default=os.path.join(ROOT, "build", "velor"))
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--guard", type=float, default=120.0)
    ap.add_argument("--memory-guard", type=float, default=4.0,
                    help="GiB of resident memory at which a run is killed")
    ap.add_argument("--write", default=None)
    ap.add_argument("--size", type=int, default=None,
                    help="run the families at this n instead of their own")
    args = ap.parse_args()
    families = [f for f in args.families.split(",") if f]
    for f in families:
        if f not in SIZES:
            sys.exit("unknown family %s (known: %s)" % (f, ", ".join(FAMILIES)))
        if args.size is not None and SIZES[f][0]:
            SIZES[f] = (SIZES[f][0], args.size) + SIZES[f][2:]
    if args.write:
        os.makedirs(args.write, exist_ok=True)
        for f in families:
            gen, n, _, source = SIZES[f]
            if gen:
                with open(os.path.join(args.write, "%s_%d.if" % (f, n)), "w") as h:
                    h.write(gen(n))
        return 0
    velor = os.path.abspath(args.velor)
    if not os.access(velor, os.X_OK):
        sys.exit("velor not found at %s (build it, or give --velor)" % velor)
    print("## VELOR hardening benchmark\n")
    print("velor: %s  " % velor)
    print("promise: at most %.0f s of processor time and %d MiB per run\n"
          % (CPU_SECONDS, PEAK_BYTES // 2**20))
    print("| family | n | input | outcome | CPU s | wall s | peak RSS MB | promise |")
    print("|---|---:|---:|---|---:|---:|---:|---|")
    broken = []
    for family in families:
        work = tempfile.mkdtemp(prefix="velor-hardening-", dir=SCRATCH)
        try:
            size, outcome, comment, cpu, wall, peak, killed = run_one(
                velor, family, args.guard, int(args.memory_guard * 2**30), work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        kept = not killed and cpu <= CPU_SECONDS and peak <= PEAK_BYTES
        if not kept:
            broken.append(family)
        print("| %s | %d | %s | %s | %.2f | %.2f | %.1f | %s |" % (
            family, SIZES[family][1], size, outcome, cpu, wall, peak / 2**20,
            "kept" if kept else "**broken**"))
        if comment:
            print("|  |  |  | %s |  |  |  |  |" % comment[:90])
        sys.stdout.flush()
    if broken:
        sys.stderr.write("the promise is broken for: %s\n" % ", ".join(broken))
        return 1
    print("\nevery run ended within %.0f s of processor time and %d MiB"
          % (CPU_SECONDS, PEAK_BYTES // 2**20))
    return 0


if __name__ == "__main__":
    sys.exit(main())
