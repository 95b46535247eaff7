// find_rules_runnable passes over the rules that cannot fit and cannot
// register anything, and examines copies of a rule (same left state and
// message) once while no type answer changes; these tests hold it to the
// plain walk over every rule, registrations included (a copy's repeated
// registrations change no type answer, so with copies the type answers of
// every term are compared instead of the table's entries).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/render.h"
#include "core/run_context.h"
#include "simulator/sim_matching.h"
#include "simulator/simulator.h"

namespace velor {
namespace {

// Builds the same pseudo-random terms in any context for a given seed.
struct Builder {
  Builder(RunContext& c, uint32_t seed) : ctx(c), s(c.terms), rng(seed) {
    // A message entry first: registering a typed constant under message then
    // changes its type answer, in the middle of a step.
    if (seed % 2 == 0) ctx.type_table.add(ctx.message, s.cst("m1"));
    ctx.type_table.add(s.cst("agent"), s.var("A"));
    ctx.type_table.add(s.cst("agent"), s.cst("a"));
    ctx.type_table.add(s.cst("text"), s.var("N"));
    ctx.type_table.add(s.cst("text"), s.cst("na"));
  }
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  Term leaf(bool vars) {
    static const char* consts[] = {"a", "na", "start", "nil", "m1"};
    static const char* var_names[] = {"A", "N", "M", "X"};
    if (vars && pick(3) == 0) return s.var(var_names[pick(4)]);
    return s.cst(consts[pick(5)]);
  }
  Term term(int depth, bool vars) {
    if (depth == 0 || pick(3) == 0) return leaf(vars);
    switch (pick(4)) {
      case 0: return s.pair({term(depth - 1, vars), term(depth - 1, vars)});
      case 1: return s.crypt(term(depth - 1, vars), term(depth - 1, vars));
      case 2: return s.unary(Kind::Pk, term(depth - 1, vars));
      default: return s.pair({term(depth - 1, vars)});
    }
  }
  // Two or three arguments; often a constant among them, so that the
  // search can tell rules apart by it.
  Term state(bool vars) {
    std::vector<Term> args = {term(1, vars), term(1, vars)};
    static const char* typed[] = {"A", "N", "a", "na", "c0", "c1"};
    if (pick(2) == 0) args.push_back(pick(4) == 0 ? term(1, vars) : s.cst("c" + std::to_string(pick(3))));
    // Typed variables of the states face constants of their type in rules.
    if (pick(2) == 0) {
      const std::string n = typed[pick(vars ? 6 : 4) + (vars ? 0 : 2)];
      args.insert(args.begin(), std::isupper(static_cast<unsigned char>(n[0])) ? s.var(n) : s.cst(n));
    }
    return s.state_fact(s.cst("h" + std::to_string(pick(3))), args);
  }
  // A left message: a bare variable, a term without variables, or any term.
  Term message() {
    static const char* var_names[] = {"A", "N", "M", "X"};
    switch (pick(3)) {
      case 0: return s.iknows(s.var(var_names[pick(4)]));
      case 1: return s.iknows(pick(2) == 0 ? s.cst(pick(2) == 0 ? "a" : "na") : term(2, false));
      default: return s.iknows(term(2, true));
    }
  }
  std::vector<SessionRule> rules() {
    std::vector<SessionRule> r(3 + pick(6));
    for (SessionRule& x : r) {
      x.lstate = state(true);
      x.lmsg = message();
      x.rstate = x.lstate;
      x.rmsg = s.iknows(s.cst("nil"));
    }
    // Copies of some rules, anywhere in the sequence.
    if (pick(2) == 0) {
      for (uint32_t n = 1 + pick(4); n > 0; --n) {
        const SessionRule copy = r[pick(static_cast<uint32_t>(r.size()))];
        r.insert(r.begin() + pick(static_cast<uint32_t>(r.size()) + 1), copy);
      }
    }
    return r;
  }
  // The knowledge of a step: sometimes one rule's left message itself.
  std::vector<Term> knowledge(const std::vector<SessionRule>& rules, bool vars) {
    if (pick(3) == 0) return {rules[pick(static_cast<uint32_t>(rules.size()))].lmsg};
    std::vector<Term> k = {s.iknows(pick(4) == 0 ? s.var(pick(2) == 0 ? "A" : "N") : term(2, vars))};
    if (pick(4) == 0) k.insert(k.begin(), s.iknows(s.cst("start")));
    return k;
  }
  std::vector<Term> states() {
    std::vector<Term> st(1 + pick(3));
    for (Term& t : st) t = pick(8) == 0 ? s.var("M") : state(pick(2) == 0);
    return st;
  }

  RunContext& ctx;
  TermStore& s;
  std::mt19937 rng;
};

// The plain walk: every rule, last to first.
RunnableRules every_rule(RunContext& ctx, const std::vector<SessionRule>& rules,
                         const std::vector<Term>& knowledge, const std::vector<Term>& states,
                         Term excluded) {
  RunnableRules out;
  for (size_t i = rules.size(); i-- > 0;) {
    Subst s1 = find_a_term_unifiable(ctx, rules[i].lstate, states);
    Subst s2 = find_a_term_unifiable(ctx, rules[i].lmsg, knowledge);
    if (ctx.terms.head(rules[i].lstate) == excluded || s1.empty() || s2.empty()) continue;
    out.state_substs.insert(out.state_substs.begin(), s1);
    out.message_substs.insert(out.message_substs.begin(), s2);
    out.rules.insert(out.rules.begin(), i);
  }
  return out;
}

bool has_copies(const std::vector<SessionRule>& rules) {
  for (size_t i = 0; i < rules.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (rules[i].lstate == rules[j].lstate && rules[i].lmsg == rules[j].lmsg) return true;
    }
  }
  return false;
}

// A store-independent picture of a search result and of the type table: its
// entries, or with `answers_only` the type of every term of the store.
std::string picture(RunContext& ctx, const RunnableRules& r, bool answers_only = false) {
  std::string p;
  for (size_t i = 0; i < r.rules.size(); ++i) {
    p += std::to_string(r.rules[i]) + ":";
    for (const Subst* sub : {&r.state_substs[i], &r.message_substs[i]}) {
      for (const auto& [x, t] : *sub) p += "(" + str_term(ctx.terms, x) + "," + str_term(ctx.terms, t) + ")";
      p += ";";
    }
  }
  p += " table:";
  if (answers_only) {
    for (uint32_t id = 0; id < ctx.terms.size(); ++id) {
      p += str_term(ctx.terms, Term{id}) + ":" + str_term(ctx.terms, ctx.type_table.type_of(Term{id})) + " ";
    }
    return p;
  }
  for (const TypeEntry& e : ctx.type_table.entries()) {
    p += "[" + str_list(ctx.terms, e.members, ",") + "]" + str_term(ctx.terms, e.type);
  }
  return p;
}

TEST(RunnableRules, SameResultsAndRegistrationsAsThePlainWalk) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    RunContext fast_ctx, plain_ctx;
    Builder fast(fast_ctx, seed), plain(plain_ctx, seed);
    std::vector<SessionRule> fast_rules = fast.rules(), plain_rules = plain.rules();
    // Several steps on one table, so that earlier registrations matter.
    for (int step = 0; step < 4; ++step) {
      bool vars = fast.pick(2) == 0;
      plain.pick(2);
      std::vector<Term> fk = fast.knowledge(fast_rules, vars);
      std::vector<Term> pk = plain.knowledge(plain_rules, vars);
      std::vector<Term> fs = fast.states(), ps = plain.states();
      Term fx = fast_ctx.terms.cst("h" + std::to_string(fast.pick(4)));
      Term px = plain_ctx.terms.cst("h" + std::to_string(plain.pick(4)));
      RunnableRules a = find_rules_runnable(fast_ctx, fast_rules, fk, fs, fx);
      RunnableRules b = every_rule(plain_ctx, plain_rules, pk, ps, px);
      const bool copies = has_copies(fast_rules);
      ASSERT_EQ(picture(fast_ctx, a, copies), picture(plain_ctx, b, copies))
          << "seed " << seed << " step " << step;
    }
  }
}

// Typed variables of the states and of the knowledge fit constants of their
// type: the search must not pass over the rules they make runnable.
TEST(RunnableRules, TypedVariablesFitConstantsOfTheirType) {
  struct Case {
    const char* what;
    // Rules as (left state arguments, left message); the states and the
    // knowledge of the step ("x,y" is a pair).
    std::vector<std::pair<std::vector<const char*>, const char*>> rules;
    std::vector<std::vector<const char*>> states;
    const char* knowledge;
  };
  const Case cases[] = {
      {"a state variable faces the rule's first constant",
       {{{"a", "c0"}, "X"}}, {{"A", "c0"}}, "m1"},
      {"the same, found from the rule's message",
       {{{"a", "c0"}, "m1"}, {{"a", "c1"}, "m2"}, {{"a", "c2"}, "m3"}}, {{"A", "c0"}}, "m1"},
      {"a knowledge variable faces the rule's message",
       {{{"a", "c0"}, "a"}, {{"na", "c0"}, "m2"}}, {{"a", "c0"}}, "A"},
      {"a message with typed variables only",
       {{{"c0", "a"}, "A,na"}, {{"c1", "a"}, "A,na"}, {{"c2", "a"}, "A,na"}},
       {{"c0", "a"}}, "a,na"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RunnableRules got[2];
    std::string pictures[2];
    for (int plain = 0; plain < 2; ++plain) {
      RunContext ctx;
      TermStore& s = ctx.terms;
      auto atom = [&](const std::string& n) {
        return std::isupper(static_cast<unsigned char>(n[0])) ? s.var(n) : s.cst(n);
      };
      // "x,y" is the pair of two atoms.
      auto term = [&](const std::string& n) {
        const size_t comma = n.find(',');
        return comma == std::string::npos
                   ? atom(n)
                   : s.pair({atom(n.substr(0, comma)), atom(n.substr(comma + 1))});
      };
      ctx.type_table.add(s.cst("agent"), s.var("A"));
      ctx.type_table.add(s.cst("agent"), s.cst("a"));
      ctx.type_table.add(s.cst("text"), s.cst("na"));
      auto state = [&](const std::vector<const char*>& args) {
        std::vector<Term> a;
        for (const char* n : args) a.push_back(term(n));
        return s.state_fact(s.cst("h"), a);
      };
      std::vector<SessionRule> rules;
      for (const auto& [args, m] : k.rules) {
        rules.push_back(SessionRule{state(args), s.iknows(term(m)), {}, state(args),
                                    s.iknows(s.cst("nil")), {}});
      }
      std::vector<Term> states;
      for (const auto& args : k.states) states.push_back(state(args));
      const std::vector<Term> knowledge = {s.iknows(term(k.knowledge))};
      got[plain] = plain ? every_rule(ctx, rules, knowledge, states, s.cst("tavio"))
                         : find_rules_runnable(ctx, rules, knowledge, states, s.cst("tavio"));
      pictures[plain] = picture(ctx, got[plain]);
    }
    EXPECT_EQ(got[1].rules, std::vector<size_t>{0});
    EXPECT_EQ(pictures[0], pictures[1]);
  }
}

// Copies of a rule share their class's result only while no type answer
// changes: here rule 1 registers the constant a under message between the
// two copies, so the first copy no longer fits.
TEST(RunnableRules, CopiesAfterATypeChangeAreExaminedAlone) {
  for (bool second_copy : {false, true}) {
    std::string pictures[2];
    for (int plain = 0; plain < 2; ++plain) {
      RunContext ctx;
      TermStore& s = ctx.terms;
      ctx.type_table.add(ctx.message, s.cst("m1"));
      ctx.type_table.add(s.cst("agent"), s.var("A"));
      ctx.type_table.add(s.cst("agent"), s.cst("a"));
      const Term h = s.cst("h"), m = s.iknows(s.cst("m"));
      const Term typed = s.state_fact(h, std::vector<Term>{s.var("A")});
      const Term open = s.state_fact(h, std::vector<Term>{s.var("X")});
      std::vector<SessionRule> rules = {
          {typed, m, {}, typed, m, {}}, {open, m, {}, open, m, {}}, {typed, m, {}, typed, m, {}}};
      if (second_copy) rules.insert(rules.begin(), rules[0]);
      const std::vector<Term> states = {s.state_fact(h, std::vector<Term>{s.cst("a")})};
      RunnableRules got = plain ? every_rule(ctx, rules, {m}, states, s.cst("tavio"))
                                : find_rules_runnable(ctx, rules, {m}, states, s.cst("tavio"));
      EXPECT_EQ(got.rules, (std::vector<size_t>{rules.size() - 2, rules.size() - 1}));
      pictures[plain] = picture(ctx, got, true);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
  }
}

}  // namespace
}  // namespace velor
