#!/usr/bin/env python3
"""Writes N generated specifications into a directory, for the tests that
read every output VELOR accepts.

  tests/support/generate_protocols.py OUTDIR [N] [--running]

Most are protocols of fuzz/gen_seeds.py with a random number of roles and
steps and a random set of its features; a third of them have their step
counters moved past 50, so that their numerals have no name in the numeral
table. The last few are benchmark specifications of bench/generate.py at
small sizes. The same N always gives the same files.

With --running, every file is a generated protocol whose model runs: the
intruder knows `start`, and the first initial state also holds a session of
the honest agents with the intruder in the second role (each role's state
fact again, its partner B being i).
"""
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "fuzz"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import gen_seeds  # noqa: E402
import generate  # noqa: E402

FEATURES = ["sets", "deep", "conditions", "witness", "abstraction", "action",
            "prelude", "goals", "sessions", "branching", "cycle"]
BENCH = [("sessions", 2), ("sessions", 5), ("chain", 3), ("chain", 9),
         ("chain", 17), ("types", 4), ("types", 33), ("longmsg", 3),
         ("longmsg", 12), ("longmsg", 40)]


def big_counters(text):
    """Moves the step counters of the state facts past 50 (0 becomes 51), in
    the rules and in the initial states."""
    text = re.sub(r",(\d+),SID\)", lambda m: ",%d,SID)" % (int(m.group(1)) + 51), text)
    return re.sub(r"dummy,dummy,(\d+),", lambda m: "dummy,dummy,%d," % (int(m.group(1)) + 51),
                  text)


def running(text):
    """The intruder learns `start` and gets a session with the honest agents
    (the second role played by i), in the first initial state."""
    lines = text.split("\n")
    for k, line in enumerate(lines):
        if not line.startswith("initial_state init1 := "):
            continue
        head, facts = line.split(" := ", 1)
        states = re.findall(r"state_(\w+)\((\w+),(\w+),(\w+),dummy,dummy,0,(\d+)\)", facts)
        extra = ["state_%s(%s,%s,i,dummy,dummy,0,%d)" % (r, me, pa, 90 + n)
                 for n, (r, me, pa, pb, sid) in enumerate(states) if n != 1]
        lines[k] = head + " := " + ".".join([facts] + extra + ["iknows(start)"])
        break
    return "\n".join(lines)


def main(argv):
    flags = [a for a in argv[1:] if a.startswith("--")]
    argv = [argv[0]] + [a for a in argv[1:] if not a.startswith("--")]
    out = argv[1]
    n = int(argv[2]) if len(argv) > 2 else 500
    if "--running" in flags:
        os.makedirs(out, exist_ok=True)
        for k in range(n):
            rng = random.Random(7919 * k + 1)
            roles = rng.randint(2, 5)
            steps = rng.randint(roles, 3 * roles)
            features = set(rng.sample(FEATURES, rng.randint(0, 4)))
            text = running(gen_seeds.protocol(100 + k, roles, steps, features))
            with open(os.path.join(out, "run_%03d.if" % k), "w") as f:
                f.write(text)
        return
    os.makedirs(out, exist_ok=True)
    generated = max(0, n - len(BENCH))
    for k in range(generated):
        rng = random.Random(7919 * k + 1)
        roles = rng.randint(2, 5)
        steps = rng.randint(roles, 3 * roles)
        features = set(rng.sample(FEATURES, rng.randint(0, 4)))
        text = gen_seeds.protocol(100 + k, roles, steps, features)
        if rng.random() < 1 / 3:
            text = big_counters(text)
        with open(os.path.join(out, "gen_%03d.if" % k), "w") as f:
            f.write(text)
    for family, size in BENCH[:n - generated]:
        with open(os.path.join(out, "bench_%s_%d.if" % (family, size)), "w") as f:
            f.write(generate.generate(family, size))


if __name__ == "__main__":
    main(sys.argv)
