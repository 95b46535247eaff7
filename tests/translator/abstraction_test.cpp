/*
 * Checks how propagate_function_symbols replaces the variable of an exists clause by a term over
 * the agents and numbers of the rule's left state, and what it registers in the RunContext on the
 * way. The fixture tests build small rules and state the exact terms, names, type entries and
 * failures they expect. The last test generates random rule lists and compares the function with
 * reference(), a plain rule-by-rule version kept here. The counter, type table and signature live
 * in the context and carry over between calls. Terms belong to the store of one context, so
 * results from two contexts are compared as text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "core/run_context.h"
#include "translator/abstraction.h"
#include "translator/substitution.h"
#include "translator/term_normalisation.h"

namespace velor {
namespace {

// ctx has to stay the first member: s refers into it, and the term fields below are built through
// s in declaration order.
struct AbstractionTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term st = s.cst("state_r"), agent = s.cst("agent"), text = s.cst("text");
  Term nat = s.cst("nat"), pkey = s.cst("public_key"), skey = s.cst("symmetric_key");
  Term A = s.var("A"), B = s.var("B"), Ka = s.var("Ka"), Na = s.var("Na"), Nb = s.var("Nb");
  Term one = s.cst("1"), c = s.cst("c");

  // c is left without a type on purpose, so the expected abstractions can show that an untyped
  // state argument is passed over.
  void SetUp() override {
    ctx.type_table.assign({{{Na, Nb}, text}, {{A, B}, agent}, {{Ka}, pkey}, {{one}, nat}});
  }
  // Binds x to a fresh constant named after it, nonceNa for Na. An Equal clause like this asks for
  // a default abstraction, whereas an AbstractedBy clause brings its own.
  Condition plain(Term x) {
    return Condition{CondKind::Equal, x, s.fresh("nonce" + s.name(x)), {}};
  }
  // Callers list the state arguments without the symbol, which is put in front here. Both sides
  // get the same state, so a difference between left and right after the call comes from the
  // substitution.
  StepRule rule(std::vector<Term> left_args, std::vector<Condition> exists,
                std::vector<Term> sent) {
    left_args.insert(left_args.begin(), st);
    StepRule r;
    r.left.states = {WFact{0, s.pair(left_args)}};
    r.left.exists = std::move(exists);
    r.right.states = {WFact{0, s.pair(left_args)}};
    r.right.sent = std::move(sent);
    return r;
  }
  // Builds the bare abstraction; the wrapper that depends on the variable's type (nonce, pk or sk)
  // is added by the caller.
  Term abs(const std::string& name, std::vector<Term> args) {
    return s.abstraction(s.cst(name), args);
  }
  Term nonce(Term t) { return s.unary(Kind::Nonce, t); }
  Term sent_of(const std::vector<StepRule>& rules, size_t i) { return rules[i].right.sent[0]; }
};

// A default name ends in the number of arguments followed by the counter. Of the state arguments
// A, c, B, Ka and 1, the untyped c and the public key Ka drop out, which leaves three with the
// counter at 0: default30.
TEST_F(AbstractionTest, DefaultAbstractionWithAndWithoutCoarser) {
  const StepRule r = rule({A, c, B, Ka, one}, {plain(Na)}, {Na});
  std::vector<StepRule> out = propagate_function_symbols(ctx, {r});
  const Term bare = abs("default30", {A, B, one});
  EXPECT_EQ(sent_of(out, 0), nonce(bare));
  EXPECT_EQ(out[0].left, r.left);  // exists clause and left side untouched
  EXPECT_EQ(ctx.translation.abstraction_counter, 1);
  // Registered under text: name(D), the nonce, the normalised nonce (1 has
  // the letter name un), the name; each goes in front of the text entry.
  const Term normalised = nonce(abs("default30", {A, B, s.cst("un")}));
  EXPECT_EQ(ctx.type_table.entries()[0],
            (TypeEntry{{s.cst("default30"), normalised, nonce(bare), bare, Na, Nb}, text}));
  EXPECT_TRUE(ctx.translation.operator_signature.contains({"default30", 3}));
  EXPECT_TRUE(ctx.translation.operator_signature.contains({"nonce", 1}));
  // The initial terms receive the normalised form, in which 1 has become un, so looking up the
  // term as sent would be the wrong check.
  EXPECT_TRUE(ctx.translation.initial_terms.contains(normalised));

  RunContext coarse;
  coarse.options.coarser_abstractions = true;
  // abs() and nonce() build in the fixture's store, so the terms of this second context have to be
  // made through t.
  TermStore& t = coarse.terms;
  coarse.type_table.assign({{{t.var("Na")}, t.cst("text")},
                            {{t.var("A"), t.var("B")}, t.cst("agent")},
                            {{t.cst("1")}, t.cst("nat")}});
  StepRule rc;
  const std::vector<Term> args = {t.cst("state_r"), t.var("A"), t.cst("1"), t.var("B")};
  rc.left.states = rc.right.states = {WFact{0, t.pair(args)}};
  rc.left.exists = {Condition{CondKind::Equal, t.var("Na"), t.fresh("nonceNa"), {}}};
  rc.right.sent = {t.var("Na")};
  out = propagate_function_symbols(coarse, {rc});
  const std::vector<Term> agents = {t.var("A"), t.var("B")};
  // The coarser choice also drops the number 1. Two agents and the number 0 give default20.
  EXPECT_EQ(out[0].right.sent[0],
            t.unary(Kind::Nonce, t.abstraction(t.cst("default20"), agents)));
  // The counter does not advance in this mode, which is why the number in the name stays 0.
  EXPECT_EQ(coarse.translation.abstraction_counter, 0);
}

// The type of the variable picks both prefix and wrapper: text gives default under nonce, a
// symmetric key sdefault under sk, a public key pdefault under pk, and the untyped M a bare
// default.
TEST_F(AbstractionTest, NamesCountersAndWrappersByType) {
  const Term S = s.var("S"), P = s.var("P"), M = s.var("M"), F = s.var("F");
  ctx.type_table.assign({{{Na, Nb}, text}, {{A, B}, agent}, {{S}, skey}, {{P}, pkey}});
  const Term declared = abs("f", {A, B});
  // F's clause stands between S and P to show that a declared abstraction takes no number: S gets
  // 21 and P gets 22, not 23.
  const StepRule r =
      rule({A, B},
           {plain(Na), plain(S), Condition{CondKind::AbstractedBy, F, declared, {}}, plain(P),
            plain(M), plain(Nb)},
           {s.pair({Na, S, F, P, M, Nb})});
  const std::vector<StepRule> out = propagate_function_symbols(ctx, {r});
  const Term sk = s.unary(Kind::Sk, abs("sdefault21", {A, B}));
  EXPECT_EQ(sent_of(out, 0),
            s.pair({nonce(abs("default20", {A, B})), sk, declared,
                    s.unary(Kind::Pk, abs("pdefault22", {A, B})), abs("default23", {A, B}),
                    nonce(abs("default24", {A, B}))}));
  EXPECT_EQ(ctx.translation.abstraction_counter, 5);  // the declared abstraction counts nothing
  EXPECT_EQ(ctx.type_table.type_of(declared), ctx.message);  // F has no declared type
  EXPECT_EQ(ctx.type_table.type_of(sk), skey);
  // Symmetric keys register the wrapped term first, then name(D); the
  // normalised term equals the wrapped one, which its entry already holds, so
  // it opens a new entry; the name goes in front of the first entry.
  const std::vector<TypeEntry> entries = ctx.type_table.entries();
  const std::vector<TypeEntry> keys = {
      {{s.cst("sdefault21"), abs("sdefault21", {A, B}), sk, S}, skey}, {{sk}, skey}};
  // Collected in table order, so the comparison below also fixes which of the two key entries
  // comes first.
  std::vector<TypeEntry> found;
  for (const TypeEntry& e : entries) {
    if (e.type == skey) found.push_back(e);
  }
  EXPECT_EQ(found, keys);

  // With coarser abstractions every default of one length is numbered 0.
  RunContext coarse;
  coarse.options.coarser_abstractions = true;
  TermStore& t = coarse.terms;
  coarse.type_table.assign({{{t.var("Na"), t.var("Nb")}, t.cst("text")}});
  StepRule rc;
  rc.left.states = rc.right.states = {WFact{0, t.pair({t.cst("state_r")})}};
  rc.left.exists = {Condition{CondKind::Equal, t.var("Na"), t.fresh("nonceNa"), {}},
                    Condition{CondKind::Equal, t.var("Nb"), t.fresh("nonceNb"), {}}};
  rc.right.sent = {t.var("Na"), t.var("Nb")};
  const std::vector<StepRule> cout = propagate_function_symbols(coarse, {rc});
  // The state has no arguments, so the abstraction is empty: length 0 and number 0 make default00.
  // With equal names and arguments, Na and Nb collapse into one term.
  const Term same = t.unary(Kind::Nonce, t.abstraction(t.cst("default00"), std::vector<Term>{}));
  EXPECT_EQ(cout[0].right.sent, (std::vector<Term>{same, same}));
}

// Rule 0 sends Na before any clause binds it and stays as it was. Rule 1 binds Na, so its right
// side changes and its left side keeps the variable. Rule 2 comes later and is rewritten on both
// sides.
TEST_F(AbstractionTest, OnlyTheRuleItselfAndLaterRulesAreSubstituted) {
  const StepRule r0 = rule({A}, {}, {Na});
  const StepRule r1 = rule({A, Na}, {plain(Na)}, {Na});
  const StepRule r2 = rule({A, Na}, {}, {Na});
  const std::vector<StepRule> out = propagate_function_symbols(ctx, {r0, r1, r2});
  // Na is itself an argument of rule 1's state, but its type is text, so the abstraction ranges
  // over A alone: one argument, number 0.
  const Term n = nonce(abs("default10", {A}));
  EXPECT_EQ(out[0], r0);
  EXPECT_EQ(out[1].left, r1.left);
  EXPECT_EQ(out[1].right.states[0].term, s.pair({st, A, n}));
  EXPECT_EQ(sent_of(out, 1), n);
  EXPECT_EQ(out[2].left.states[0].term, s.pair({st, A, n}));
  EXPECT_EQ(sent_of(out, 2), n);
}

TEST_F(AbstractionTest, LaterSubstitutionsReachEarlierAbstractionsWhereSearched) {
  // Rule 0 abstracts Na over A and a key K (not searched inside sk); rule 1
  // abstracts the agent A itself; rule 2 repeats an exists clause over Na.
  const Term K = s.var("K");
  ctx.type_table.assign({{{Na}, text}, {{A, B}, agent}, {{K}, skey}});
  const StepRule r0 = rule({A, B}, {plain(Na), plain(K)}, {Na});
  const StepRule r1 = rule({A, B}, {plain(A)}, {A});
  const StepRule r2 = rule({A, B}, {plain(Na)}, {s.pair({Na, K, A})});
  const std::vector<StepRule> out = propagate_function_symbols(ctx, {r0, r1, r2});
  // The A inside this term stays a variable, because a replacement is not applied again to its own
  // result.
  const Term a = abs("default22", {A, B});  // A's abstraction, over A itself
  EXPECT_EQ(sent_of(out, 0), nonce(abs("default20", {A, B})));
  EXPECT_EQ(sent_of(out, 1), a);
  EXPECT_EQ(out[2].left.states[0].term, s.pair({st, a, B}));
  // Two steps lead here: rule 0 turns Na into nonce(default20(A,B)), then rule 1 replaces the A
  // inside it by a.
  EXPECT_EQ(out[2].left.exists[0].a, nonce(abs("default20", {a, B})));
  // K's replacement was also made over A and B, but rule 1's substitution does not enter sk, so
  // the A in there survives while the one under nonce changes.
  EXPECT_EQ(sent_of(out, 2), s.pair({nonce(abs("default20", {a, B})),
                                     s.unary(Kind::Sk, abs("sdefault21", {A, B})), a}));
  // Rule 2's clause no longer binds a variable but still counts; a, being
  // registered under agent, is one of rule 2's agents; the substituted
  // clause term has no type of its own, so its abstraction is bare.
  EXPECT_EQ(ctx.translation.abstraction_counter, 4);
  EXPECT_TRUE(ctx.translation.operator_signature.contains({"default23", 2}));
  EXPECT_EQ(ctx.type_table.type_of(abs("default23", {a, B})), ctx.message);
}

// State order is kept. N has type nat but is a variable, and c has no type, so both are passed
// over, while the numbers 1 and 2 stay.
TEST_F(AbstractionTest, DefaultAbstractionSelection) {
  const Term C = s.var("C"), D = s.var("D"), two = s.cst("2"), N = s.var("N");
  ctx.type_table.assign({{{A, B, C, D}, agent}, {{one, two, N}, nat}});
  const std::vector<WFact> states = {WFact{0, s.pair({st, one, A, N, B, c, C, two, D})}};
  EXPECT_EQ(construct_a_default_abstraction(ctx, states),
            (std::vector<Term>{one, A, B, C, two, D}));
  // The limit of 2 counts agents and numbers together and takes them from the left: 1, then A.
  EXPECT_EQ(extract_agents_plus_nat(ctx, 2, s.children(states[0].term)),
            (std::vector<Term>{one, A}));
  ctx.options.coarser_abstractions = true;
  // The coarser choice drops the numbers and stops after three agents, so D is left out.
  EXPECT_EQ(construct_a_default_abstraction(ctx, states), (std::vector<Term>{A, B, C}));

  // Two inputs without a usable state: no fact at all, and a fact whose term is a lone variable
  // instead of a pair.
  for (const std::vector<WFact>& bad : {std::vector<WFact>{}, std::vector<WFact>{WFact{0, A}}}) {
    try {
      construct_a_default_abstraction(ctx, bad);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::NoAbstractionDefined);
    }
  }
}

TEST_F(AbstractionTest, FailuresComeInTheOrderOfTheRuleByRuleWork) {
  StepRule no_pair = rule({A}, {plain(Na)}, {Na});
  no_pair.left.states = {WFact{0, A}};
  StepRule no_right = rule({A}, {}, {Na});
  no_right.right.states.clear();
  // When nothing is thrown, the Generic failure returned at the end matches none of the
  // expectations, so a missing failure shows up as a mismatch. The context is shared by the calls,
  // which is harmless since just kind and text are compared.
  auto failure_of = [&](const std::vector<StepRule>& rules) {
    try {
      propagate_function_symbols(ctx, rules);
    } catch (const Failure& f) {
      return f;
    }
    return Failure(FailureKind::Generic, "no failure");
  };
  // Substituting rule 0's bindings into the later rules meets rule 2's
  // missing state fact before rule 1 is processed.
  EXPECT_EQ(failure_of({rule({A}, {}, {}), no_pair, no_right}).text(), "Error: Empty State");
  EXPECT_EQ(failure_of({rule({A}, {}, {}), no_pair}).kind(), FailureKind::NoAbstractionDefined);
  // Here no_pair comes first, so its own abstraction fails before a substitution can reach the
  // missing state of no_right.
  EXPECT_EQ(failure_of({no_pair, no_right}).kind(), FailureKind::NoAbstractionDefined);
  EXPECT_EQ(failure_of({no_right}).text(), "Error: Empty State");
}

// A readable form of step rules, for failure messages.
std::string text(const TermStore& s, const std::vector<StepRule>& rules) {
  // Reads the first state fact of both sides without a check, so it suits rules that have one on
  // each side, as the generated ones do.
  std::string out;
  for (const StepRule& r : rules) {
    out += str_term(s, r.left.states[0].term) + " [" + str_list(s, r.left.received, ",") + "]";
    for (const Condition& c : r.left.exists) {
      out += " " + str_term(s, c.a) + (c.kind == CondKind::Equal ? "=" : "~") + str_term(s, c.b);
    }
    out += " => " + str_term(s, r.right.states[0].term) + " [" + str_list(s, r.right.sent, ",") + "]";
    for (const Secret& x : r.right.secrets) {
      out += " secret(" + str_term(s, x.term) + "," + str_term(s, x.label) + "," +
             str_term(s, x.set) + "," +
             str_list(s, x.members, ",") + ")";
    }
    out += "\n";
  }
  return out;
}

// Entries and members are printed in table order, so two equal texts also mean that terms were
// registered in the same order.
std::string text(const TermStore& s, const std::vector<TypeEntry>& entries) {
  std::string out;
  for (const TypeEntry& e : entries) out += str_term(s, e.type) + ": " + str_list(s, e.members, " ") + "\n";
  return out;
}

// The algorithm read literally: each rule's substitution applied to all
// later rules before the next rule is processed.
std::vector<StepRule> reference(RunContext& ctx, std::vector<StepRule> rules) {
  TermStore& s = ctx.terms;
  for (size_t j = 0; j < rules.size(); ++j) {
    // The bindings of all clauses are gathered before any is applied, so clauses of one rule do
    // not see each other's replacements.
    Subst m;
    for (const Condition& c : rules[j].left.exists) {
      if (c.kind == CondKind::AbstractedBy) {
        ctx.type_table.add(ctx.type_table.type_of(c.a), c.b);
        m.emplace_back(c.a, c.b);
        continue;
      }
      const long k = ctx.translation.abstraction_counter;
      // The left state read here has already been rewritten by the rules before j, so an agent may
      // by now be an abstraction.
      const std::vector<Term> d = construct_a_default_abstraction(ctx, rules[j].left.states);
      const std::string suffix = std::to_string(d.size()) + std::to_string(k);
      if (!ctx.options.coarser_abstractions) ++ctx.translation.abstraction_counter;
      const Term ty = ctx.type_table.type_of(c.a);
      std::string name = "default" + suffix;
      if (ty == s.cst("public_key")) name = "pdefault" + suffix;
      if (ty == s.cst("symmetric_key")) name = "sdefault" + suffix;
      const Term bare = s.abstraction(s.cst(name), d);
      Term term = bare;
      if (ty == s.cst("public_key")) term = s.unary(Kind::Pk, bare);
      if (ty == s.cst("symmetric_key")) term = s.unary(Kind::Sk, bare);
      if (ty == s.cst("text")) term = s.unary(Kind::Nonce, bare);
      // Called for its effect on ctx as well as its result: the caller compares registrations that
      // this function never writes directly.
      const Term normalised = normalise_term(ctx, term, {});
      // New members go to the front of an entry, so the order of these calls is visible in the
      // table and differs for symmetric keys.
      if (ty == s.cst("symmetric_key")) {
        ctx.type_table.add(ty, term);
        ctx.type_table.add(ty, bare);
      } else {
        ctx.type_table.add(ty, bare);
        // For an untyped variable term and bare are the same, and adding a term its entry already
        // holds would open another entry.
        if (term != bare) ctx.type_table.add(ty, term);
      }
      ctx.type_table.add(ty, normalised);
      ctx.type_table.add(ty, s.cst(name));
      m.emplace_back(c.a, term);
    }
    const SubstIndex idx(m);
    StepRule& r = rules[j];
    // The rule's own left side is left alone; it was last changed by the rules before it.
    r.right.states = apply_state(s, idx, r.right.states);
    r.right.sent = apply_terms(s, idx, r.right.sent);
    for (Secret& sec : r.right.secrets) sec = apply_secret(s, idx, sec);
    for (size_t i = j + 1; i < rules.size(); ++i) rules[i] = apply_rule(s, idx, rules[i]);
  }
  return rules;
}

// The round number is the seed, so a reported round can be repeated alone. Rounds divisible by 3
// use the coarser mode, 100 of the 300.
TEST(AbstractionComposition, MatchesTheRuleByRuleSubstitution) {
  for (int round = 0; round < 300; ++round) {
    RunContext fast, slow;
    const bool coarse = round % 3 == 0;
    fast.options.coarser_abstractions = slow.options.coarser_abstractions = coarse;
    // Both contexts build the same terms in the same order, so handles agree.
    std::vector<StepRule> rules[2];
    for (int side = 0; side < 2; ++side) {
      RunContext& ctx = side == 0 ? fast : slow;
      TermStore& s = ctx.terms;
      std::mt19937 g(static_cast<unsigned>(round));
      const std::vector<Term> vars = {s.var("A"), s.var("B"), s.var("N"), s.var("K"),
                                      s.var("P"), s.var("M")};
      ctx.type_table.assign({{{vars[0], vars[1], s.cst("a")}, s.cst("agent")},
                             {{vars[2]}, s.cst("text")},
                             {{vars[3]}, s.cst("symmetric_key")},
                             {{vars[4]}, s.cst("public_key")},
                             {{s.cst("1")}, s.cst("nat")}});
      auto pick = [&](size_t n) { return static_cast<size_t>(g() % n); };
      std::function<Term(int)> term = [&](int depth) -> Term {
        // Beyond depth 2 a variable is forced, which ends the recursion: term(0) has at most three
        // constructors above a leaf, term(2) at most one.
        const size_t what = depth > 2 ? 0 : pick(6);
        if (what <= 1) return vars[pick(vars.size())];
        if (what == 2) return s.cst(pick(2) ? "a" : "1");
        if (what == 3) return s.pair({term(depth + 1), term(depth + 1)});
        if (what == 4) return s.unary(pick(2) ? Kind::Sk : Kind::Nonce, term(depth + 1));
        return s.abstraction(s.cst("f"), std::vector<Term>{term(depth + 1)});
      };
      const size_t n = 1 + pick(6);
      for (size_t i = 0; i < n; ++i) {
        std::vector<Term> args = {s.cst("state_r")};
        for (size_t a = pick(4); a-- > 0;) args.push_back(term(2));
        StepRule r;
        r.left.states = r.right.states = {WFact{0, s.pair(args)}};
        for (size_t e = pick(3); e-- > 0;) {
          // Variables are drawn with repetition, so one rule may bind the same variable twice and
          // later rules may bind it again.
          const Term x = vars[pick(vars.size())];
          if (pick(4) == 0) {
            r.left.exists.push_back(Condition{CondKind::AbstractedBy, x,
                                              s.abstraction(s.cst("g"), std::vector<Term>{term(1)}), {}});
          } else {
            r.left.exists.push_back(Condition{CondKind::Equal, x, s.fresh("nonce" + s.name(x)), {}});
          }
        }
        r.left.received = {term(0)};
        r.right.sent = {term(0), term(1)};
        r.right.secrets = {Secret{term(1), s.cst("l"), term(2), {term(2)}}};
        rules[side].push_back(std::move(r));
      }
    }
    // Confirms that both sides generated equal input, so a later mismatch points at the algorithms
    // and not at the generator.
    ASSERT_EQ(rules[0], rules[1]);
    const std::vector<StepRule> got = propagate_function_symbols(fast, rules[0]);
    const std::vector<StepRule> want = reference(slow, rules[1]);
    // The two stores intern terms in different orders: compare texts.
    ASSERT_EQ(text(fast.terms, got), text(slow.terms, want)) << "round " << round;
    ASSERT_EQ(text(fast.terms, fast.type_table.entries()), text(slow.terms, slow.type_table.entries()))
        << "round " << round;
    ASSERT_EQ(fast.translation.abstraction_counter, slow.translation.abstraction_counter);
    ASSERT_EQ(str_list(fast.terms, fast.translation.initial_terms.items(), " "),
              str_list(slow.terms, slow.translation.initial_terms.items(), " "));
    // The signature holds strings and numbers, not handles, so it can be compared without
    // rendering.
    ASSERT_EQ(fast.translation.operator_signature.items(), slow.translation.operator_signature.items());
  }
}

}  // namespace
}  // namespace velor
