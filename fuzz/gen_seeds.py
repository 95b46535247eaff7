#!/usr/bin/env python3
"""Writes generated seed specifications into fuzz/seeds/.

Each seed is a small protocol of R roles passing a message along a chain of
steps, with one combination of the features the translator handles (message
operators, exists clauses, abstractions, secrets and sets, one-sided
conditions, "-->" steps, a leading prelude, attack states, several sessions,
branching and cycling steps). The seeds are deterministic: the same script
writes the same files.
"""
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds")

ROLES = ["Alice", "Bob", "Srv", "Dave", "Eve"]


def message(rng, atoms, depth):
    if depth == 0 or rng.random() < 0.3:
        return rng.choice(atoms)
    op = rng.choice(["pair", "crypt", "scrypt", "apply", "inv", "h", "pair3"])
    a = message(rng, atoms, depth - 1)
    b = message(rng, atoms, depth - 1)
    if op == "inv":
        return "inv(%s)" % a
    if op == "h":
        return "h(%s)" % a
    if op == "pair3":
        # pair is binary: three messages are paired as pair(a,pair(b,c)).
        return "pair(%s,pair(%s,%s))" % (a, b, rng.choice(atoms))
    return "%s(%s,%s)" % (op, a, b)


def protocol(seed, roles, steps, features):
    rng = random.Random(seed)
    names = ROLES[:roles]
    agents = ["a", "b", "s", "d", "e"][:roles]
    lines = ["%% generated seed: roles=%d steps=%d features=%s"
             % (roles, steps, ",".join(sorted(features)) or "none")]
    if "prelude" in features:
        lines += ["section typeSymbols:", "agent, text, nat, message",
                  "section signature:", "message > agent",
                  "section types:", "X : message",
                  "section equations:", "pair(X,Y) = pair(X,Y)",
                  "section intruder:",
                  "step dec(K,M) := iknows(scrypt(K,M)).iknows(K) => iknows(M)"]
    lines.append("section signature:")
    for r in names:
        lines.append("state_%s : agent * agent * agent * text * text * nat * nat"
                     " -> fact" % r)
    lines.append("section types:")
    lines.append("Self, A, B : agent")
    lines.append("Na, Nb, Dummy_Na, Dummy_Nb, dummy : text")
    lines.append("kab : symmetric_key")
    lines.append("SID, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 : nat")
    lines.append("%s : agent" % ", ".join(agents))
    lines.append("sec_na, sec_nb : protocol_id")
    lines.append("h, fk : hash_func")
    if "sets" in features:
        lines.append("set_1 : set(agent)")
    lines.append("section inits:")
    sessions = 2 if "sessions" in features else 1
    for sess in range(sessions):
        facts = []
        pa, pb = (agents[0], agents[1]) if sess == 0 else (agents[1], agents[0])
        for k, r in enumerate(names):
            facts.append("state_%s(%s,%s,%s,dummy,dummy,0,%d)"
                         % (r, agents[k], pa, pb, sess + 1))
        facts += ["iknows(%s)" % a for a in agents] + ["iknows(i)"]
        if "sets" in features:
            facts += ["contains(%s,set_1)" % a for a in agents[:2]]
        lines.append("initial_state init%d := %s" % (sess + 1, ".".join(facts)))
    lines.append("section rules:")
    known = [set() for _ in range(roles)]
    stage = [0] * roles
    prev, prev_vars = "start", set()
    for n in range(steps):
        k = n % roles
        r = names[k]
        created = {"Na"} if n == 0 else ({"Nb"} if n == 1 else set())
        before = {v: (v if v in known[k] else "Dummy_" + v) for v in ("Na", "Nb")}
        known[k] |= prev_vars | created
        after = {v: (v if v in known[k] else "Dummy_" + v) for v in ("Na", "Nb")}
        atoms = ["A", "B", "kab"] + sorted(known[k])
        out = message(rng, atoms, 3 if "deep" in features else 2)
        used = set(re.findall(r"\bN[ab]\b", out))
        if not used and known[k]:
            out = "pair(%s,%s)" % (out, sorted(known[k])[0])
            used = set(re.findall(r"\bN[ab]\b", out))
        def st(vals, at):
            return "state_%s(Self,A,B,%s,%s,%d,SID)" % (r, vals["Na"], vals["Nb"], at)
        lhs = st(before, stage[k]) + ".iknows(%s)" % prev
        stage[k] += 1
        rhs = [st(after, stage[k])]
        # The honest run must use every message: the last step sends none,
        # unless a cycling step follows and takes it.
        if n < steps - 1 or "cycle" in features:
            rhs.append("iknows(%s)" % out)
        if "conditions" in features and n == 1:
            lhs += " & not(equal(A,B))"
        if n == 0:
            rhs.append("secret(Na,sec_na,%s)"
                       % ("set_1" if "sets" in features else "B"))
        if "witness" in features and n == 1:
            rhs.append("witness(Self,B,sec_nb,Na)")
            rhs.append("request(Self,A,sec_nb,Na,SID)")
        if "abstraction" in features and n == 0:
            arrow = "=[exists (Na=fk(B,Self))]=>"
        elif created:
            arrow = "=[exists %s]=>" % ",".join(sorted(created))
        elif "action" in features and n == steps - 1:
            arrow = "-->"
        else:
            arrow = "=>"
        lines.append("step step_%d (Self,A,B,Na,Nb,SID) := %s %s %s"
                     % (n, lhs, arrow, ".".join(rhs)))
        if "branching" in features and n == 2:
            alt = message(rng, atoms, 1)
            lines.append("step step_%db (Self,A,B,Na,Nb,SID) := %s => %s.iknows(%s)"
                         % (n, lhs, rhs[0], alt))
        prev, prev_vars = out, used
    if "cycle" in features:
        lines.append("step back (Self,A,B,Na,Nb,SID) := state_%s(Self,A,B,Na,Nb,%d,SID)"
                     ".iknows(%s) => state_%s(Self,A,B,Na,Nb,0,SID)"
                     % (names[k], stage[k], prev, names[k]))
    if "goals" in features:
        lines += ["section attack_states:",
                  "attack_state secrecy_of_na (M,AS) := secret(M,sec_na,AS)"
                  ".iknows(M) & not(contains(i,AS))"]
    else:
        lines += ["section properties:",
                  "property secrecy_of_na (M,AS) := [] ((secret(M,sec_na,AS) "
                  "/\\ iknows(M)) => contains(i,AS))"]
    return "\n".join(lines) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    feature_sets = [
        set(), {"sets"}, {"deep"}, {"conditions"}, {"witness"},
        {"abstraction"}, {"action"}, {"prelude"}, {"goals"}, {"sessions"},
        {"branching"}, {"cycle"}, {"sets", "sessions", "witness"},
        {"abstraction", "deep", "goals"}, {"branching", "cycle", "sessions"},
        {"prelude", "action", "conditions", "sets"},
    ]
    n = 0
    for roles, steps in [(2, 4), (3, 6)]:
        for features in feature_sets:
            name = "gen_r%d_s%d_%s.if" % (
                roles, steps, "_".join(sorted(features)) or "plain")
            with open(os.path.join(OUT, name), "w") as f:
                f.write(protocol(n, roles, steps, features))
            n += 1


if __name__ == "__main__":
    main()
