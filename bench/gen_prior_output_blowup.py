#!/usr/bin/env python3
"""Writes a specification whose completion-tool input is huge for its size:
the fresh value of a role of ARITY agent parameters is abstracted over
every combination of AGENTS agents, each named by NAME_LENGTH characters,
so the Prior section (and the Transitions section, which repeats it) holds
AGENTS**ARITY instances of about ARITY*NAME_LENGTH bytes each.

  bench/gen_prior_output_blowup.py ARITY AGENTS NAME_LENGTH > spec.if

For example 2 705 20000 is a 42 MB specification of about 500,000 instances
of 40 KB each (some 40 GB of text), and 2 300 1000 a 1 MB one of 90,000
instances (about 180 MB of text).
"""
import sys


def generate(arity, agents, name_length):
    names = ["a%d_%s" % (k, "x" * max(0, name_length - len("a%d_" % k))) for k in range(agents)]
    params = ["P%d" % k for k in range(arity)]
    p = ",".join(params)
    sig = " * ".join(["agent"] * arity + ["text", "nat", "nat"])
    first = ",".join(names[k % agents] for k in range(arity))
    out = ["section signature:\n",
           "state_A : %s -> fact\n" % sig,
           "state_B : %s -> fact\n" % sig,
           "section types:\n",
           "%s : agent\n" % p.replace(",", ", "),
           "Na, dummy_nonce : text\n",
           "SID, 0, 1, 2 : nat\n",
           "sec : protocol_id\n",
           "%s : agent\n" % ", ".join(names),
           "section inits:\n",
           "initial_state init1 := state_A(%s,dummy_nonce,0,1).state_B(%s,dummy_nonce,0,1)"
           % (first, first)]
    out += [".iknows(%s)" % n for n in names]
    out += [".iknows(i)\n",
            "section rules:\n",
            "step step_0 (%s,Na,SID) := state_A(%s,dummy_nonce,0,SID).iknows(start) "
            "=[exists Na]=> state_A(%s,Na,1,SID).iknows(Na).secret(Na,sec,%s)\n"
            % (p, p, p, params[0]),
            "step step_1 (%s,Na,SID) := state_B(%s,dummy_nonce,0,SID).iknows(Na) "
            "=> state_B(%s,Na,1,SID)\n" % (p, p, p),
            "section properties:\n",
            "property secrecy_of_na (%s) := [] (secret(Na,sec,%s) => false)\n"
            % (params[0], params[0])]
    return "".join(out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    arity, agents, name_length = (int(a) for a in sys.argv[1:])
    sys.stdout.write(generate(arity, agents, name_length))


if __name__ == "__main__":
    main()
