#!/usr/bin/env python3
"""Checks that two velor builds give the same results, byte for byte.

  bench/compare.py OLD_VELOR NEW_VELOR [--quick] [--families F,F]

Runs both on every specification of examples/, examples/refused/ and
examples/large/ in the four modes (no option, --2AgentsOnly,
--CoarserAbstractions, --prouve) and
on every benchmark size of generate.py (no option), and compares standard
output, standard error, exit status and the status files (the seconds of the
translation statistics masked). Prints one line per difference; the exit
status is 1 when there is any.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import run  # noqa: E402
import generate  # noqa: E402

MODES = [[], ["--2AgentsOnly"], ["--CoarserAbstractions"], ["--prouve"]]
STATUS_FILES = ["translator_status.txt", "nbusers.txt", "statstrad.txt", "VELOR_OUTPUT.txt"]
SECONDS = re.compile(rb"Translation: [0-9]+\.[0-9][0-9] seconds")


def outcome(velor, spec, options):
    """Everything a run leaves: exit status, streams and status files."""
    work = tempfile.mkdtemp(prefix="velor-compare-", dir=run.SCRATCH)
    try:
        name = os.path.basename(spec)
        shutil.copy(spec, os.path.join(work, name))
        p = subprocess.run([velor] + options + [name], cwd=work, capture_output=True)
        result = {"status": p.returncode, "stdout": p.stdout, "stderr": p.stderr}
        for f in STATUS_FILES:
            path = os.path.join(work, f)
            if os.path.exists(path):
                with open(path, "rb") as h:
                    result[f] = SECONDS.sub(b"Translation: S seconds", h.read())
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--quick", action="store_true", help="smaller benchmark sizes")
    ap.add_argument("--families", default=",".join(generate.FAMILIES))
    args = ap.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    cases = []
    for d in ("examples", os.path.join("examples", "refused"), os.path.join("examples", "large")):
        for f in sorted(os.listdir(os.path.join(ROOT, d))):
            if f.endswith(".if"):
                for m in MODES:
                    cases.append((os.path.join(ROOT, d, f), m))
    spec_dir = tempfile.mkdtemp(prefix="velor-compare-specs-", dir=run.SCRATCH)
    sizes = run.QUICK_SIZES if args.quick else run.SIZES
    for family in [f for f in args.families.split(",") if f]:
        for n in sizes[family]:
            path = os.path.join(spec_dir, "%s_%d.if" % (family, n))
            with open(path, "w") as f:
                f.write(generate.generate(family, n))
            cases.append((path, []))
    differences = 0
    for spec, options in cases:
        a = outcome(args.old, spec, options)
        b = outcome(args.new, spec, options)
        label = " ".join(options + [os.path.relpath(spec, ROOT) if spec.startswith(ROOT)
                                    else os.path.basename(spec)])
        diff = [k for k in sorted(set(a) | set(b)) if a.get(k) != b.get(k)]
        if diff:
            differences += 1
            print("DIFFERENT %s: %s" % (label, ", ".join(diff)))
        sys.stdout.flush()
    shutil.rmtree(spec_dir, ignore_errors=True)
    print("%d cases, %d different" % (len(cases), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
