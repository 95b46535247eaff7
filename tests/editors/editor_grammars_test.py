#!/usr/bin/env python3
"""Checks the editor grammars of IF under editors/.

The TextMate grammar must be valid JSON with the keys an editor needs, every
include must name a rule of its repository, every capture a group of its
pattern, and every pattern must compile. Editors read TextMate patterns as
Oniguruma regular expressions; the grammar keeps to what Oniguruma and
Python's re read alike, and the few Oniguruma spellings with a Python
equivalent are translated before compiling (see ONIGURUMA_ONLY), while those
without one are refused.

Both grammars are then run on one sample specification, and each token of
the PROBES table must get its scope (TextMate, by a small tokenizer that
follows the grammar's rules) and its syntax group (Vim, by Vim itself when it
is installed; otherwise the Vim file is checked for its structure only).

Usage: editor_grammars_test.py [SOURCE_DIR]  (default: the tree this file is in)
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(
    sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
TEXTMATE = os.path.join(SOURCE, "editors", "textmate", "if.tmLanguage.json")
VIM_SYNTAX = os.path.join(SOURCE, "editors", "vim", "syntax", "if.vim")
VIM_FTDETECT = os.path.join(SOURCE, "editors", "vim", "ftdetect", "if.vim")

# Oniguruma spellings that Python's re reads otherwise: (pattern, Python
# equivalent or None when there is none).
ONIGURUMA_ONLY = [
    (r"\\h", "[0-9A-Fa-f]"),     # hexadecimal digit
    (r"\\H", "[^0-9A-Fa-f]"),
    (r"\\z", r"\Z"),             # end of the subject
    (r"\(\?<(?=[A-Za-z])", "(?P<"),  # named group
    (r"\\G", None),              # where the last match ended
    (r"\\K", None),              # keep what was matched so far out
    (r"\\[pP]\{", None),         # Unicode properties
]


def to_python(pattern):
    for onig, python in ONIGURUMA_ONLY:
        if re.search(r"(?<!\\)(?:\\\\)*" + onig, pattern):
            if python is None:
                raise ValueError("Oniguruma-only construct %s in %r" % (onig, pattern))
            pattern = re.sub(r"(?<!\\)((?:\\\\)*)" + onig, lambda m: m.group(1) + python, pattern)
    return pattern


SAMPLE = """\
% A comment: step and Na are not read here
section types:
A, Na : agent
section rules:
step step_0 (A,Na) := state_alice(A,0).iknows(start) =[exists Na]=> state_alice(A,1).iknows(crypt(k,pair(Na,h(i)))).secret(Na,na,s) & not(equal(A,b))
step step_1 (A,X) := state_bob(A,0).iknows(xor(X,X)) --> state_bob(A,1)
section properties:
property secrecy_of_na (A) := [] secret(Na,na,s)
anything here is not read either
"""

# (line, token, occurrence of the token on the line, TextMate scope, Vim group)
PROBES = [
    (0, "%", 1, "comment.line.percentage.if", "ifComment"),
    (0, "step", 1, "comment.line.percentage.if", "ifComment"),
    (1, "section types:", 1, "keyword.control.section.if", "ifSection"),
    (2, "agent", 1, "storage.type.if", "ifType"),
    (2, "Na", 1, "variable.other.if", "ifVariable"),
    (4, "step", 1, "keyword.other.declaration.if", "ifDeclaration"),
    (4, "step_0", 1, "entity.name.function.if", "ifDeclName"),
    (4, ":=", 1, "keyword.operator.if", "ifSymbol"),
    (4, "state_alice", 1, "entity.name.type.state.if", "ifState"),
    (4, "0)", 1, "constant.numeric.if", "ifNumber"),
    (4, "iknows", 1, "support.function.fact.if", "ifFact"),
    (4, "start", 1, "constant.language.if", "ifSpecial"),
    (4, "=[exists", 1, "keyword.other.exists.if", "ifExists"),
    (4, "=>", 1, "keyword.operator.if", "ifSymbol"),
    (4, "crypt", 1, "support.function.operator.if", "ifOperator"),
    (4, "k,pair", 1, "constant.other.if", "ifConstant"),
    (4, "pair", 1, "support.function.operator.if", "ifOperator"),
    (4, "h(", 1, "entity.name.function.call.if", "ifFunction"),
    (4, "i)", 1, "constant.language.if", "ifSpecial"),
    (4, "secret", 1, "support.function.fact.if", "ifFact"),
    (4, "na", 1, "constant.other.if", "ifConstant"),
    (4, "&", 1, "keyword.operator.if", "ifSymbol"),
    (4, "not", 1, "keyword.control.condition.if", "ifCondition"),
    (4, "equal", 1, "keyword.control.condition.if", "ifCondition"),
    (5, "xor", 1, "invalid.illegal.unsupported.if", "ifUnsupported"),
    (5, "X", 1, "variable.other.if", "ifVariable"),
    (5, "-->", 1, "keyword.operator.if", "ifSymbol"),
    (6, "section properties:", 1, "keyword.control.section.if", "ifSection"),
    (7, "property", 1, "comment.block.unread.if", "ifUnread"),
    (7, "secret", 1, "comment.block.unread.if", "ifUnread"),
    (8, "anything", 1, "comment.block.unread.if", "ifUnread"),
]


def probe_column(line, token, occurrence):
    """The 0-based column of the occurrence-th token on the line."""
    at = -1
    for _ in range(occurrence):
        at = line.index(token, at + 1)
    return at


class TextMateTokenizer:
    """Enough of a TextMate engine for this grammar: match rules, begin/end
    rules with inner patterns, includes of the repository, nested pattern
    lists and captures. At each place the rule whose match starts first wins,
    the first listed on a tie; an open region's end is tried before its
    inner patterns."""

    def __init__(self, grammar):
        self.repo = grammar.get("repository", {})
        self.top = grammar["patterns"]

    def flatten(self, patterns):
        out = []
        for p in patterns:
            if "include" in p:
                out.extend(self.flatten([self.repo[p["include"][1:]]]))
            elif "match" in p or "begin" in p:
                out.append(p)
            else:
                out.extend(self.flatten(p.get("patterns", [])))
        return out

    def scopes(self, text):
        """For each line, the innermost scope of each character (or None)."""
        result, stack = [], []  # stack of open begin/end rules
        for line in text.split("\n"):
            scope = [stack[-1]["name"] if stack else None] * len(line)
            pos = 0
            while pos <= len(line):
                rules = self.flatten(stack[-1].get("patterns", []) if stack else self.top)
                best = None
                if stack:
                    m = re.compile(to_python(stack[-1]["end"])).search(line, pos)
                    if m:
                        best = (m.start(), -1, m, None)
                for k, r in enumerate(rules):
                    m = re.compile(to_python(r.get("match", r.get("begin")))).search(line, pos)
                    if m and (best is None or m.start() < best[0]):
                        best = (m.start(), k, m, r)
                if best is None:
                    break
                _, _, m, rule = best
                if rule is None:
                    stack.pop()
                elif "begin" in rule:
                    stack.append(rule)
                    for c in range(m.start(), len(line)):
                        scope[c] = rule.get("name", scope[c])
                else:
                    for c in range(m.start(), m.end()):
                        scope[c] = rule.get("name", scope[c])
                    for group, cap in rule.get("captures", {}).items():
                        if m.group(int(group)) is not None:
                            for c in range(m.start(int(group)), m.end(int(group))):
                                scope[c] = cap["name"]
                pos = m.end() if m.end() > pos else pos + 1
            result.append(scope)
        return result


class TextMateGrammar(unittest.TestCase):
    def setUp(self):
        with open(TEXTMATE, encoding="utf-8") as f:
            self.grammar = json.load(f)

    def rules(self):
        """Every rule of the grammar, wherever it is."""
        todo = list(self.grammar["patterns"]) + list(self.grammar["repository"].values())
        while todo:
            r = todo.pop()
            yield r
            todo.extend(r.get("patterns", []))

    def test_has_the_keys_an_editor_needs(self):
        for key, kind in [("name", str), ("scopeName", str), ("fileTypes", list),
                          ("patterns", list), ("repository", dict)]:
            self.assertIsInstance(self.grammar.get(key), kind, key)
        self.assertEqual(self.grammar["scopeName"], "source.if")
        self.assertIn("if", self.grammar["fileTypes"])

    def test_every_pattern_compiles_and_every_reference_resolves(self):
        for rule in self.rules():
            with self.subTest(rule=rule.get("name", rule.get("include", rule.get("match")))):
                if "include" in rule:
                    ref = rule["include"]
                    self.assertTrue(ref in ("$self", "$base") or
                                    (ref.startswith("#") and ref[1:] in self.grammar["repository"]),
                                    "include of an unknown rule " + ref)
                    continue
                compiled = {}
                for key in ("match", "begin", "end", "while"):
                    if key in rule:
                        compiled[key] = re.compile(to_python(rule[key]))
                if "begin" in rule:
                    self.assertIn("end", rule, "a begin rule needs its end")
                for key, pattern in [("captures", "match"), ("beginCaptures", "begin"),
                                     ("endCaptures", "end")]:
                    for group in rule.get(key, {}):
                        regex = compiled.get(pattern) or compiled.get("match")
                        self.assertIsNotNone(regex, key + " without its pattern")
                        self.assertLessEqual(int(group), regex.groups, key + " " + group)
                for name in [rule.get("name")] + [c.get("name") for c in rule.get("captures", {}).values()]:
                    if name:
                        self.assertTrue(name.endswith(".if"), name)
                self.assertTrue(compiled or rule.get("patterns"), "a rule that matches nothing")

    def test_oniguruma_spellings_are_translated_or_refused(self):
        self.assertEqual(to_python(r"\h+\z"), r"[0-9A-Fa-f]+\Z")
        self.assertEqual(to_python(r"(?<word>\w+)"), r"(?P<word>\w+)")
        self.assertEqual(to_python(r"\\h"), r"\\h")  # an escaped backslash and h
        for only in (r"\Gx", r"a\Kb", r"\p{L}"):
            with self.assertRaises(ValueError):
                to_python(only)

    def test_sample_tokens_get_their_scopes(self):
        lines = SAMPLE.split("\n")
        scopes = TextMateTokenizer(self.grammar).scopes(SAMPLE)
        for line, token, occurrence, scope, _ in PROBES:
            col = probe_column(lines[line], token, occurrence)
            with self.subTest(line=line + 1, token=token):
                self.assertEqual(scopes[line][col], scope)


def vim_items(text):
    """The groups the Vim file defines, those it links, and its regions."""
    defined, linked, regions, keywords = set(), set(), [], {}
    for raw in text.split("\n"):
        line = raw.strip()
        m = re.match(r"syn(?:tax)?\s+(keyword|match|region)\s+(\w+)\s*(.*)", line)
        if m:
            kind, group, rest = m.groups()
            defined.add(group)
            if kind == "region":
                regions.append((group, rest))
            if kind == "keyword":
                words = [w for w in rest.split() if "=" not in w and w not in ("contained", "skipwhite")]
                keywords.setdefault(group, set()).update(words)
        m = re.match(r"hi(?:ghlight)?\s+def(?:ault)?\s+link\s+(\w+)\s+\w+", line)
        if m:
            linked.add(m.group(1))
    return defined, linked, regions, keywords


class VimSyntax(unittest.TestCase):
    def setUp(self):
        with open(VIM_SYNTAX, encoding="utf-8") as f:
            self.text = f.read()

    def test_structure(self):
        defined, linked, regions, keywords = vim_items(self.text)
        self.assertEqual(defined, linked, "every group is linked to a highlight group, and only those")
        for group, rest in regions:
            self.assertRegex(rest, r'\bstart="', group)
            self.assertRegex(rest, r'\bend="', group)
        self.assertIn('let b:current_syntax = "if"', self.text)
        # The keywords the lexer knows, each in its group.
        for group, words in [
                ("ifDeclaration", {"step", "initial_state", "attack_state"}),
                ("ifFact", {"iknows", "secret", "witness", "request", "srequest", "wrequest",
                            "gives", "contains"}),
                ("ifCondition", {"not", "leq"}),
                ("ifOperator", {"crypt", "scrypt", "pair", "inv", "apply", "exp"}),
                ("ifUnsupported", {"xor"})]:
            self.assertEqual(keywords.get(group), words, group)
        for group in {g for _, _, _, _, g in PROBES}:
            self.assertIn(group, defined)

    @unittest.skipUnless(shutil.which("vim"), "vim is not installed")
    def test_sample_tokens_get_their_groups(self):
        lines = SAMPLE.split("\n")
        with tempfile.TemporaryDirectory() as d:
            sample = os.path.join(d, "sample.if")
            with open(sample, "w", encoding="utf-8") as f:
                f.write(SAMPLE)
            out = os.path.join(d, "groups.txt")
            script = os.path.join(d, "probe.vim")
            calls = ["let g:out = []"]
            for line, token, occurrence, _, _ in PROBES:
                col = probe_column(lines[line], token, occurrence) + 1
                calls.append("call add(g:out, synIDattr(synID(%d, %d, 1), 'name'))" % (line + 1, col))
            calls += ["call add(g:out, &filetype)", "call writefile(g:out, %s)" % json.dumps(out), "qa!"]
            with open(script, "w", encoding="utf-8") as f:
                f.write("\n".join(calls) + "\n")
            subprocess.run(["vim", "-Es", "-u", "NONE", "-i", "NONE", "-N",
                            "-c", "filetype on", "-c", "source " + VIM_FTDETECT,
                            "-c", "edit " + sample, "-c", "source " + VIM_SYNTAX,
                            "-c", "source " + script],
                           check=False, timeout=60, stdin=subprocess.DEVNULL)
            with open(out, encoding="utf-8") as f:
                got = f.read().split("\n")
        for k, (line, token, _, _, group) in enumerate(PROBES):
            with self.subTest(line=line + 1, token=token):
                self.assertEqual(got[k], group)
        self.assertEqual(got[len(PROBES)], "if", "the ftdetect file makes a .if file an IF file")


if __name__ == "__main__":
    unittest.main(verbosity=1)
