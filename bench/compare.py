#!/usr/bin/env python3
"""Checks that two builds of velor (and of velor-explain) give the same
results, byte for byte.

  bench/compare.py REF_VELOR NEW_VELOR [--explain REF_EXPLAIN NEW_EXPLAIN]
                   [--corpora C,C] [--generated N] [--protocols N] [--seed S]
                   [--jobs N] [--quick] [--families F,F] [--show N]
                   [--drop-member NAME ...]

Each case runs the reference and the candidate program on one input (or
one set of inputs) with one option set, each in a fresh directory holding a
copy of the input under the same name, and compares everything the run
leaves: exit status, standard output, standard error and every file left in
the directory tree (the status files translator_status.txt, nbusers.txt,
statstrad.txt and VELOR_OUTPUT.txt, a --output directory, a --dot diagram,
and any file a run should not have left). Both programs are started with
the same argument 0 (velor, velor-explain), the same environment and a
limit of 300 s of processor time. Two masks apply to both sides alike:
"Translation: S seconds" in the status files, and velor-explain's seconds
(the "seconds" member of its JSON, the last column of its table of
outcomes), the only figures that change from run to run.

Corpora (--corpora, default all of them):
  examples    examples/*.if
  refused     examples/refused/*.if
  large       examples/large/*.if (velor only)
  regression  fuzz/regression/*.if
  seeds       every file under fuzz/seeds/ (the .timbuk ones are no IF: the
              runs compare velor's failure reports)
  fixtures    every .if file under a tests/**/fixtures/ directory
  generated   --generated N (default 300) specifications of bench/generate.py:
              its four families in turn, sizes drawn without repetition from
              a range per family by a generator seeded with --seed (default
              1), so the same N and seed always give the same files
  protocols   --protocols N (default 300) random protocols of
              tests/support/generate_protocols.py (roles, steps and features
              drawn with fixed seeds: the same N always gives the same files)
  bench       every benchmark size of bench/run.py (--quick: its quick
              sizes), velor without options only
--families restricts generated and bench to some families.

Option sets:
  velor          each of the 8 combinations of --2AgentsOnly,
                 --CoarserAbstractions and --prouve; "--output out" (the
                 status files go to a subdirectory); "stdin" (the empty word
                 "" as the specification, the text on standard input)
  velor-explain  the text account, --json, --full, --dot d.dot (the diagram
                 file compared), --dot - (the diagram on standard output);
                 --json with each of the 7 non-empty combinations of velor's
                 options; "-" (standard input); and per corpus one run over
                 all its files at once, as text and as --json (the table of
                 outcomes)
velor-explain is compared when --explain names both builds, or when a
velor-explain lies beside each velor (--no-explain: velor only).

The cases run in a pool of --jobs processes (default: 4). Prints one line
per difference, with the first differing line of each differing part (at
most --show cases in all, default 40), then the cases and differences per
corpus and per option set (--detail: per corpus and option set). The exit status is 1 when there is any difference, 2 when
the command line is wrong.
"""

import argparse
import concurrent.futures
import glob
import itertools
import json
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import run  # noqa: E402
import generate  # noqa: E402

VELOR_OPTIONS = ["--2AgentsOnly", "--CoarserAbstractions", "--prouve"]
# Every subset of VELOR_OPTIONS, in a fixed order, the empty one first.
COMBINATIONS = [list(c) for k in range(len(VELOR_OPTIONS) + 1)
                for c in itertools.combinations(VELOR_OPTIONS, k)]
CPU_SECONDS = 300
# Only a run that stopped using processor time (waiting on something) comes
# near this.
WALL_SECONDS = 3600

# The sizes of bench/generate.py's families that the generated corpus draws
# from: each range holds more sizes than a family gets of 300 cases.
GENERATED_RANGES = {
    "sessions": (1, 200),
    "chain": (1, 600),
    "types": (1, 6000),
    "longmsg": (1, 600),
}

SECONDS = re.compile(rb"Translation: [0-9]+\.[0-9][0-9] seconds")
JSON_SECONDS = re.compile(rb'"seconds":[0-9]+(\.[0-9]+)?')
TABLE_SECONDS = re.compile(rb"(?m)( +)[0-9]+\.[0-9][0-9]$")

# Members of velor-explain's JSON left out of the comparison (--drop-member):
# set before the worker processes are forked, so that they see it.
DROPPED_MEMBERS = ()


def without_members(value):
    """A JSON text (one document, or one per line) with the dropped members
    removed at every depth, written again in one canonical form; any other
    text, or line, as it is."""
    def strip(o):
        if isinstance(o, dict):
            return {k: strip(v) for k, v in o.items() if k not in DROPPED_MEMBERS}
        if isinstance(o, list):
            return [strip(v) for v in o]
        return o

    def rewritten(text):
        try:
            return json.dumps(strip(json.loads(text)), separators=(",", ":")).encode()
        except ValueError:
            return text
    whole = rewritten(value)
    if whole is not value:
        return whole
    return b"\n".join(rewritten(line) for line in value.split(b"\n"))


def velor_sets():
    """(name, arguments before the specification, how the input is given)."""
    sets = [(" ".join(c) or "(none)", c, "file") for c in COMBINATIONS]
    sets.append(("--output out", ["--output", "out"], "file"))
    sets.append(('"" (stdin)', [], "stdin"))
    return sets


def explain_sets():
    sets = [("text", [], "file"), ("--json", ["--json"], "file"),
            ("--full", ["--full"], "file"), ("--dot d.dot", ["--dot", "d.dot"], "file"),
            ("--dot -", ["--dot", "-"], "file")]
    sets += [("--json " + " ".join(c), ["--json"] + c, "file") for c in COMBINATIONS if c]
    sets.append(('"-" (stdin)', [], "stdin"))
    return sets


def limit():
    resource.setrlimit(resource.RLIMIT_CPU, (CPU_SECONDS, CPU_SECONDS + 1))


def read_tree(top, skip):
    """Every file under `top` but the inputs: relative name -> bytes."""
    found = {}
    for d, _, files in os.walk(top):
        for f in files:
            path = os.path.join(d, f)
            rel = os.path.relpath(path, top)
            if rel in skip:
                continue
            with open(path, "rb") as h:
                found["file " + rel] = h.read()
    return found


def outcome(tool, program, specs, options, how, scratch):
    """Everything one run leaves, the masks applied."""
    work = tempfile.mkdtemp(prefix="velor-compare-", dir=scratch)
    try:
        names = []
        for spec in specs:
            name = os.path.basename(spec)
            shutil.copy(spec, os.path.join(work, name))
            names.append(name)
        if "--output" in options:
            os.mkdir(os.path.join(work, options[options.index("--output") + 1]))
        stdin = subprocess.DEVNULL
        if how == "stdin":
            stdin = open(os.path.join(work, names[0]), "rb")
            names = [""] if tool == "velor" else ["-"]
        try:
            p = subprocess.run([tool] + options + names, executable=program, cwd=work,
                               stdin=stdin, capture_output=True, preexec_fn=limit,
                               timeout=WALL_SECONDS)
            result = {"status": p.returncode, "stdout": p.stdout, "stderr": p.stderr}
        except subprocess.TimeoutExpired:
            result = {"status": "stopped after %d s" % WALL_SECONDS}
        finally:
            if how == "stdin":
                stdin.close()
        result.update(read_tree(work, set(os.path.basename(s) for s in specs)))
        for key, value in result.items():
            if isinstance(value, bytes):
                value = SECONDS.sub(b"Translation: S seconds", value)
                if tool == "velor-explain":
                    if DROPPED_MEMBERS and key == "stdout":
                        value = without_members(value)
                    value = JSON_SECONDS.sub(b'"seconds":S', value)
                    value = TABLE_SECONDS.sub(rb"\1S", value)
                result[key] = value
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_difference(a, b):
    """The first line where two values differ, both sides shown briefly."""
    if not isinstance(a, bytes) or not isinstance(b, bytes):
        return "%r vs %r" % (a, b)
    la, lb = a.split(b"\n"), b.split(b"\n")
    for k in range(max(len(la), len(lb))):
        x = la[k] if k < len(la) else b"<end>"
        y = lb[k] if k < len(lb) else b"<end>"
        if x != y:
            return "line %d: %r vs %r" % (k + 1, x[:160], y[:160])
    return "same lines, different ends"


def compare_case(case):
    """Runs one case on both builds; returns (case, names of the differing
    parts, first difference of each)."""
    corpus, tool, set_name, options, how, specs, ref, new, scratch = case
    a = outcome(tool, ref, specs, options, how, scratch)
    b = outcome(tool, new, specs, options, how, scratch)
    parts = [k for k in sorted(set(a) | set(b)) if a.get(k) != b.get(k)]
    details = [(k, first_difference(a.get(k, b"<absent>"), b.get(k, b"<absent>")))
               for k in parts]
    return corpus, tool, set_name, specs, details


def listing(pattern, recursive=False):
    return sorted(p for p in glob.glob(os.path.join(ROOT, pattern), recursive=recursive)
                  if os.path.isfile(p))


def generated_specs(directory, count, seed, families):
    """`count` specifications of bench/generate.py, the families in turn."""
    rng = random.Random(seed)
    per_family = {f: [] for f in families}
    for k in range(count):
        per_family[families[k % len(families)]].append(None)
    paths = []
    for family in families:
        lo, hi = GENERATED_RANGES[family]
        sizes = sorted(rng.sample(range(lo, hi + 1), len(per_family[family])))
        for n in sizes:
            path = os.path.join(directory, "%s_%d.if" % (family, n))
            with open(path, "w") as f:
                f.write(generate.generate(family, n))
            paths.append(path)
    return paths


def protocol_specs(directory, count):
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "support", "generate_protocols.py"),
                    directory, str(count)], check=True, stdout=subprocess.DEVNULL)
    return sorted(os.path.join(directory, f) for f in os.listdir(directory))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("ref", help="the reference velor")
    ap.add_argument("new", help="the candidate velor")
    ap.add_argument("--explain", nargs=2, metavar=("REF_EXPLAIN", "NEW_EXPLAIN"))
    ap.add_argument("--no-explain", action="store_true")
    ap.add_argument("--corpora", default="examples,refused,large,regression,seeds,fixtures,"
                    "generated,protocols,bench")
    ap.add_argument("--generated", type=int, default=300)
    ap.add_argument("--protocols", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--quick", action="store_true", help="the bench corpus at its quick sizes")
    ap.add_argument("--families", default=",".join(generate.FAMILIES))
    ap.add_argument("--show", type=int, default=40, help="most difference lines printed")
    ap.add_argument("--detail", action="store_true", help="one line per corpus and option set")
    ap.add_argument("--drop-member", action="append", default=[], metavar="NAME",
                    help="leave this member of velor-explain's JSON out of the comparison, "
                         "at any depth (for a member added on purpose); repeatable")
    args = ap.parse_args()
    global DROPPED_MEMBERS
    DROPPED_MEMBERS = tuple(args.drop_member)
    ref, new = os.path.abspath(args.ref), os.path.abspath(args.new)
    explain = None
    if args.explain and not args.no_explain:
        explain = [os.path.abspath(p) for p in args.explain]
    elif not args.no_explain:
        beside = [os.path.join(os.path.dirname(p), "velor-explain") for p in (ref, new)]
        if all(os.access(p, os.X_OK) for p in beside):
            explain = beside
    corpora = [c for c in args.corpora.split(",") if c]
    families = [f for f in args.families.split(",") if f]
    unknown = [c for c in corpora if c not in ("examples", "refused", "large", "regression",
                                               "seeds", "fixtures", "generated", "protocols",
                                               "bench")]
    unknown += [f for f in families if f not in generate.FAMILIES]
    if unknown:
        ap.error("unknown corpus or family: " + ", ".join(unknown))

    scratch = run.SCRATCH
    spec_dir = tempfile.mkdtemp(prefix="velor-compare-specs-", dir=scratch)
    inputs = {}
    for c in corpora:
        if c == "examples":
            inputs[c] = listing("examples/*.if")
        elif c == "refused":
            inputs[c] = listing("examples/refused/*.if")
        elif c == "large":
            inputs[c] = listing("examples/large/*.if")
        elif c == "regression":
            inputs[c] = listing("fuzz/regression/*.if")
        elif c == "seeds":
            inputs[c] = listing("fuzz/seeds/**/*", recursive=True)
        elif c == "fixtures":
            inputs[c] = sorted(set(listing("tests/**/fixtures/*.if", recursive=True) +
                                   listing("tests/**/fixtures/**/*.if", recursive=True)))
        elif c == "generated":
            os.mkdir(os.path.join(spec_dir, "generated"))
            inputs[c] = generated_specs(os.path.join(spec_dir, "generated"), args.generated,
                                        args.seed, families)
        elif c == "protocols":
            inputs[c] = protocol_specs(os.path.join(spec_dir, "protocols"), args.protocols)
        elif c == "bench":
            os.mkdir(os.path.join(spec_dir, "bench"))
            sizes = run.QUICK_SIZES if args.quick else run.SIZES
            inputs[c] = []
            for family in families:
                for n in sizes[family]:
                    path = os.path.join(spec_dir, "bench", "%s_%d.if" % (family, n))
                    with open(path, "w") as f:
                        f.write(generate.generate(family, n))
                    inputs[c].append(path)
    empty = [c for c in corpora if not inputs[c]]
    if empty:
        # A corpus that finds nothing proves nothing: that is a fault of the
        # checkout or of this script, not a pass.
        print("compare: no input in corpus " + ", ".join(empty))
        return 2

    cases = []
    for c in corpora:
        sets = velor_sets() if c != "bench" else [("(none)", [], "file")]
        for spec in inputs[c]:
            for name, options, how in sets:
                cases.append((c, "velor", name, options, how, [spec], ref, new, scratch))
        if explain is None or c in ("large", "bench"):
            continue
        for spec in inputs[c]:
            for name, options, how in explain_sets():
                cases.append((c, "velor-explain", name, options, how, [spec], explain[0],
                              explain[1], scratch))
        names = [os.path.basename(s) for s in inputs[c]]
        if len(set(names)) == len(names):
            for name, options in (("all files, text", []), ("all files, --json", ["--json"])):
                cases.append((c, "velor-explain", name, options, "file", inputs[c], explain[0],
                              explain[1], scratch))

    print("comparing %s with %s%s: %d cases, %d processes" % (
        ref, new, "" if explain is None else " and %s with %s" % tuple(explain), len(cases),
        args.jobs))
    sys.stdout.flush()
    counts = {}   # (corpus, tool, set) -> [cases, different]
    different = 0
    shown = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for corpus, tool, set_name, specs, details in pool.map(compare_case, cases, chunksize=4):
            entry = counts.setdefault((corpus, tool, set_name), [0, 0])
            entry[0] += 1
            if not details:
                continue
            entry[1] += 1
            different += 1
            label = os.path.relpath(specs[0], ROOT) if specs[0].startswith(ROOT) else \
                os.path.basename(specs[0])
            if len(specs) > 1:
                label = "%d files of %s" % (len(specs), corpus)
            if shown < args.show:
                print("DIFFERENT %s %s [%s]: %s" % (tool, label, set_name,
                                                    ", ".join(k for k, _ in details)))
                for k, d in details:
                    print("    %s: %s" % (k, d))
                shown += 1
            sys.stdout.flush()
    shutil.rmtree(spec_dir, ignore_errors=True)

    print()
    by_corpus, by_set = {}, {}
    for (corpus, tool, set_name), (n, d) in counts.items():
        for table, key in ((by_corpus, (corpus, tool)), (by_set, (tool, set_name))):
            entry = table.setdefault(key, [0, 0])
            entry[0] += n
            entry[1] += d
    if args.detail:
        print("%-11s %-14s %-46s %6s %6s" % ("corpus", "program", "option set", "cases", "diff"))
        for (corpus, tool, set_name), (n, d) in counts.items():
            print("%-11s %-14s %-46s %6d %6d" % (corpus, tool, set_name, n, d))
        print()
    print("%-11s %-14s %7s %6s %6s" % ("corpus", "program", "inputs", "cases", "diff"))
    for (corpus, tool), (n, d) in by_corpus.items():
        print("%-11s %-14s %7d %6d %6d" % (corpus, tool, len(inputs[corpus]), n, d))
    print()
    print("%-14s %-46s %6s %6s" % ("program", "option set", "cases", "diff"))
    for (tool, set_name), (n, d) in by_set.items():
        print("%-14s %-46s %6d %6d" % (tool, set_name, n, d))
    print()
    print("%d cases, %d different" % (len(cases), different))
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
