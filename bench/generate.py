#!/usr/bin/env python3
"""Synthetic IF specifications for the VELOR benchmark.

Each family grows one dimension of the input with a size n while the rest of
the protocol stays small, and every specification it writes translates
successfully:

  sessions  n parallel sessions of a three-role protocol (initiator, server,
            responder): the initial state holds n instances of each role's
            state fact, each session with its own agents and keys.
  chain     one session of two roles whose n rules chain message by message:
            rule k receives the message that rule k-1 sent.
  types     a small two-role protocol whose types section holds n entries.
  longmsg   a small two-role protocol whose message is a pair nested n deep.

Usage: generate.py FAMILY N  (the specification is written on standard output)
"""

import sys

FAMILIES = ("sessions", "chain", "types", "longmsg")


def sessions(n):
    """n sessions of: A -> S: {Na}Kas ; S -> B: {A, Na}Kbs.

    Every role's state holds one agent only (its own), so the abstraction of
    the nonce ranges over one agent and the instantiated prior terms grow with
    the number of agents, not with a power of it.
    """
    agents = []
    keys = []
    for k in range(1, n + 1):
        agents += ["a%d" % k, "s%d" % k, "b%d" % k]
        keys += ["kas%d" % k, "kbs%d" % k]
    facts = []
    for k in range(1, n + 1):
        facts.append("state_Alice(a%d,kas%d,dummy_nonce,0,%d)" % (k, k, k))
        facts.append("state_Server(s%d,kas%d,kbs%d,dummy_nonce,0,%d)" % (k, k, k, k))
        facts.append("state_Bob(b%d,kbs%d,dummy_agent_b,dummy_nonce,0,%d)" % (k, k, k))
    facts += ["iknows(i)", "iknows(ki)", "iknows(inv(ki))"]
    facts += ["iknows(a%d)" % k for k in range(1, n + 1)]
    lines = [
        "%% Benchmark family sessions, n=%d" % n,
        "section signature:",
        "state_Alice : agent * symmetric_key * text * nat * nat -> fact",
        "state_Server : agent * symmetric_key * symmetric_key * text * nat * nat -> fact",
        "state_Bob : agent * symmetric_key * agent * text * nat * nat -> fact",
        "section types:",
        "A, S, B, X : agent",
        "Kas, Kbs : symmetric_key",
        "Na, dummy_nonce : text",
        "SID, %s : nat" % ", ".join(str(k) for k in sorted(set([0, 1] + list(range(1, n + 1))))),
        "ki : public_key",
        "sec_na : protocol_id",
        "dummy_agent_b, " + ", ".join(agents) + " : agent",
        ", ".join(keys) + " : symmetric_key",
        "section inits:",
        "initial_state init1 := " + ".\n ".join(facts),
        "section rules:",
        "step step_0 (A,Kas,Na,SID) :=\n"
        " state_Alice(A,Kas,dummy_nonce,0,SID).iknows(start)\n"
        " =[exists Na]=>\n"
        " state_Alice(A,Kas,Na,1,SID).iknows(pair(A,scrypt(Kas,pair(A,Na))))",
        "step step_1 (S,Kas,Kbs,X,Na,SID) :=\n"
        " state_Server(S,Kas,Kbs,dummy_nonce,0,SID).iknows(pair(X,scrypt(Kas,pair(X,Na))))\n"
        " =>\n"
        " state_Server(S,Kas,Kbs,Na,1,SID).iknows(scrypt(Kbs,pair(X,Na)))",
        "step step_2 (B,Kbs,X,Na,SID) :=\n"
        " state_Bob(B,Kbs,dummy_agent_b,dummy_nonce,0,SID).iknows(scrypt(Kbs,pair(X,Na)))\n"
        " =>\n"
        " state_Bob(B,Kbs,X,Na,1,SID).secret(Na,sec_na,B)",
        "section properties:",
        "property secrecy_of_na (A,B) := [] (secret(Na,sec_na,B) => false)",
    ]
    return "\n".join(lines) + "\n"


def chain(n):
    """One session of two roles, n rules: rule 0 (Alice) creates Na and sends
    {t1, Na}K; rule k (Bob when k is odd, Alice when even) receives {tk, Na}K
    and sends {t(k+1), Na}K; the last rule sends nothing."""
    assert n >= 2
    lines = [
        "%% Benchmark family chain, n=%d" % n,
        "section signature:",
        "state_Alice : agent * agent * symmetric_key * text * nat * nat -> fact",
        "state_Bob : agent * agent * symmetric_key * text * nat * nat -> fact",
        "section types:",
        "A, B : agent",
        "K : symmetric_key",
        "Na, dummy_nonce : text",
        "SID, %s : nat" % ", ".join(str(k) for k in range(0, n + 2)),
        "a, b : agent",
        "k : symmetric_key",
        "sec_na : protocol_id",
        ", ".join("t%d" % k for k in range(1, n + 1)) + " : protocol_id",
        "section inits:",
        "initial_state init1 := state_Alice(a,b,k,dummy_nonce,0,1)."
        "state_Bob(b,a,k,dummy_nonce,1,1).iknows(a).iknows(b).iknows(i)",
        "section rules:",
        "step step_0 (A,B,K,Na,SID) :=\n"
        " state_Alice(A,B,K,dummy_nonce,0,SID).iknows(start)\n"
        " =[exists Na]=>\n"
        " state_Alice(A,B,K,Na,2,SID).iknows(scrypt(K,pair(t1,Na))).secret(Na,sec_na,b)",
    ]
    for k in range(1, n):
        role, me, peer = ("Bob", "B", "A") if k % 2 else ("Alice", "A", "B")
        before = "dummy_nonce" if k == 1 else "Na"
        send = ".iknows(scrypt(K,pair(t%d,Na)))" % (k + 1) if k < n - 1 else ""
        lines.append(
            "step step_%d (%s,%s,K,Na,SID) :=\n"
            " state_%s(%s,%s,K,%s,%d,SID).iknows(scrypt(K,pair(t%d,Na)))\n"
            " =>\n"
            " state_%s(%s,%s,K,Na,%d,SID)%s"
            % (k, me, peer, role, me, peer, before, k, k, role, me, peer, k + 2, send))
    lines += [
        "section properties:",
        "property secrecy_of_na (A,B) := [] (secret(Na,sec_na,b) => false)",
    ]
    return "\n".join(lines) + "\n"


def types(n):
    """The two-role protocol of the chain family with two rules, after a
    types section of n entries of several shapes: declared constants and
    variables of basic types, of new type names and of compound types."""
    entries = []
    for k in range(n):
        shape = k % 6
        if shape == 0:
            entries.append("u%d, w%d : text" % (k, k))
        elif shape == 1:
            entries.append("U%d : agent" % k)
        elif shape == 2:
            entries.append("h%d : ty%d" % (k, k))
        elif shape == 3:
            entries.append("K%d, k%d : symmetric_key" % (k, k))
        elif shape == 4:
            entries.append("C%d : scrypt(symmetric_key, text)" % k)
        else:
            entries.append("P%d : pair(agent, text)" % k)
    lines = [
        "%% Benchmark family types, n=%d" % n,
        "section signature:",
        "state_Alice : agent * agent * symmetric_key * text * nat * nat -> fact",
        "state_Bob : agent * agent * symmetric_key * text * nat * nat -> fact",
        "section types:",
        "A, B : agent",
        "K : symmetric_key",
        "Na, dummy_nonce : text",
        "SID, 0, 1, 2, 3 : nat",
        "a, b : agent",
        "k : symmetric_key",
        "sec_na : protocol_id",
    ] + entries + [
        "section inits:",
        "initial_state init1 := state_Alice(a,b,k,dummy_nonce,0,1)."
        "state_Bob(b,a,k,dummy_nonce,1,1).iknows(a).iknows(b).iknows(i)",
        "section rules:",
        "step step_0 (A,B,K,Na,SID) :=\n"
        " state_Alice(A,B,K,dummy_nonce,0,SID).iknows(start)\n"
        " =[exists Na]=>\n"
        " state_Alice(A,B,K,Na,2,SID).iknows(scrypt(K,pair(A,Na))).secret(Na,sec_na,b)",
        "step step_1 (B,A,K,Na,SID) :=\n"
        " state_Bob(B,A,K,dummy_nonce,1,SID).iknows(scrypt(K,pair(A,Na)))\n"
        " =>\n"
        " state_Bob(B,A,K,Na,3,SID)",
        "section properties:",
        "property secrecy_of_na (A,B) := [] (secret(Na,sec_na,b) => false)",
    ]
    return "\n".join(lines) + "\n"


def nested(n, leaf):
    """pair(c1,pair(c2,...pair(cn,leaf)...)), n pairs deep."""
    return "".join("pair(c%d," % k for k in range(1, n + 1)) + leaf + ")" * n


def longmsg(n):
    """Two roles; Alice sends {c1, {c2, ... {cn, Na}...}}K, pairs nested n
    deep, which Bob receives."""
    msg = "scrypt(K,%s)" % nested(n, "Na")
    lines = [
        "%% Benchmark family longmsg, n=%d" % n,
        "section signature:",
        "state_Alice : agent * agent * symmetric_key * text * nat * nat -> fact",
        "state_Bob : agent * agent * symmetric_key * text * nat * nat -> fact",
        "section types:",
        "A, B : agent",
        "K : symmetric_key",
        "Na, dummy_nonce : text",
        "SID, 0, 1, 2, 3 : nat",
        "a, b : agent",
        "k : symmetric_key",
        "sec_na : protocol_id",
        ", ".join("c%d" % k for k in range(1, n + 1)) + " : text",
        "section inits:",
        "initial_state init1 := state_Alice(a,b,k,dummy_nonce,0,1)."
        "state_Bob(b,a,k,dummy_nonce,1,1).iknows(a).iknows(b).iknows(i)",
        "section rules:",
        "step step_0 (A,B,K,Na,SID) :=\n"
        " state_Alice(A,B,K,dummy_nonce,0,SID).iknows(start)\n"
        " =[exists Na]=>\n"
        " state_Alice(A,B,K,Na,2,SID).iknows(%s).secret(Na,sec_na,b)" % msg,
        "step step_1 (B,A,K,Na,SID) :=\n"
        " state_Bob(B,A,K,dummy_nonce,1,SID).iknows(%s)\n"
        " =>\n"
        " state_Bob(B,A,K,Na,3,SID)" % msg,
        "section properties:",
        "property secrecy_of_na (A,B) := [] (secret(Na,sec_na,b) => false)",
    ]
    return "\n".join(lines) + "\n"


GENERATORS = {"sessions": sessions, "chain": chain, "types": types, "longmsg": longmsg}


def generate(family, n):
    return GENERATORS[family](n)


def main(argv):
    if len(argv) != 3 or argv[1] not in GENERATORS or not argv[2].isdigit():
        sys.stderr.write("usage: generate.py {%s} N\n" % "|".join(FAMILIES))
        return 2
    sys.stdout.write(generate(argv[1], int(argv[2])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
