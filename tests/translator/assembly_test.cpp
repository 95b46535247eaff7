/*
 * Checks the stage that turns step rules into session rules, where state and message stand side by
 * side, and into final rules, where the message is the last argument of the state. One rule is
 * followed through update_and_transform_trs, protect_trs and transform_for_timbuk; the other tests
 * take single properties such as empty messages, rule order, normalisation and failures. These
 * calls also register symbols, constants and variables in the context, so many checks read
 * ctx.translation afterwards. The last test compares assemble_session_rules, which does not fold,
 * with the folding version.
 */
#include "translator/assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "translator/additional_rules.h"
#include "translator/protection.h"

namespace velor {
namespace {

using Signature = std::vector<std::pair<std::string, int>>;

// ctx comes first because s refers into it and the term fields are made through s. Tests add the
// types they need with type().
struct AssemblyTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term A = s.var("A"), B = s.var("B"), nil = s.cst("nil");

  // nil stands in for a missing message. Its type text is what makes protect_trs write it as
  // text(nil).
  AssemblyTest() { type("text", nil); }
  void type(const char* name, Term x) { ctx.type_table.add(s.cst(name), x); }
  std::string str(Term t) { return str_term(s, t); }
  std::string str(const FinalRule& r) { return str(r.left) + " -> " + str(r.right); }
  // Shows a session rule with a dot between state and message and a double arrow, so that it
  // cannot be mistaken for a final rule in an expected string.
  std::string str(const SessionRule& r) {
    return str(r.lstate) + " . " + str(r.lmsg) + " => " + str(r.rstate) + " . " + str(r.rmsg);
  }
  // The symbol becomes the first element of the pair, and registered arities count it: three
  // arguments give arity 4.
  WFact fact(const char* symbol, std::vector<Term> args) {
    args.insert(args.begin(), s.cst(symbol));
    return WFact{0, s.pair(args)};
  }
  StepRule rule(WFact l, std::vector<Term> received, WFact r, std::vector<Term> sent) {
    StepRule sr;
    sr.left.states = {l};
    sr.left.received = std::move(received);
    sr.right.states = {r};
    sr.right.sent = std::move(sent);
    return sr;
  }
  Signature sig() { return ctx.translation.operator_signature.items(); }
};

// The rule receives a message and sends none, so one pass covers both a real message and the nil
// that fills an empty side.
TEST_F(AssemblyTest, OneRuleFromStepRuleToFinalRule) {
  Term Kb = s.var("Kb");
  type("agent", A);
  type("agent", B);
  type("public_key", Kb);
  StepRule step = rule(fact("state_bob", {B, A, Kb}), {s.crypt(Kb, A)},
                       fact("state_bob", {B, A, Kb}), {});

  const AssembledRules assembled = update_and_transform_trs(ctx, {step}, {});
  const std::vector<FinalRule>& folded = assembled.folded;
  ASSERT_EQ(assembled.session_rules.size(), 1u);
  const SessionRule& session = assembled.session_rules[0];
  EXPECT_EQ(str(session), "state_bob(B, A, Kb) . iknows(crypt(Kb,A)) => "
                          "state_bob(B, A, Kb) . iknows(nil)");
  EXPECT_EQ(s.kind(session.lstate), Kind::StateFact);
  // state_bob has arity 4: its symbol and three arguments. The folded fact also takes four
  // arguments, the three and the message.
  EXPECT_EQ(sig(), (Signature{{"nil", 0}, {"state_bob", 4}, {"iknows", 1}, {"pair", 2},
                              {"crypt", 2}}));
  EXPECT_EQ(ctx.translation.used_constants.items(), std::vector<Term>{nil});
  EXPECT_EQ(ctx.translation.initial_terms.items(), std::vector<Term>{nil});
  // A newly registered variable goes in front, so the left state's B, A, Kb come out reversed.
  EXPECT_EQ(ctx.translation.used_variables.items(), (std::vector<Term>{Kb, A, B}));
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_EQ(str(folded[0]), "state_bob(B, A, Kb, iknows(crypt(Kb,A))) -> "
                            "state_bob(B, A, Kb, iknows(msg(nil)))");

  std::vector<SessionRule> protected_rules = protect_trs(ctx, assembled.session_rules);
  EXPECT_EQ(str(protected_rules[0]),
            "state_bob(agt(B), agt(A), pk(Kb)) . iknows(crypt(pk(Kb),agt(A))) => "
            "state_bob(agt(B), agt(A), pk(Kb)) . iknows(text(nil))");
  // Protection adds one symbol, text, at the front. The wrappers agt and pk are not registered by
  // it, hence six entries after five.
  EXPECT_EQ(sig().front(), (std::pair<std::string, int>{"text", 1}));
  EXPECT_EQ(sig().size(), 6u);

  std::vector<FinalRule> final_rules = transform_for_timbuk(ctx, protected_rules);
  ASSERT_EQ(final_rules.size(), 1u);
  EXPECT_EQ(str(final_rules[0]),
            "state_bob(agt(B), agt(A), pk(Kb), iknows(crypt(pk(Kb),agt(A)))) -> "
            "state_bob(agt(B), agt(A), pk(Kb), iknows(text(nil)))");
  EXPECT_TRUE(final_rules[0].conditions.empty());
  EXPECT_TRUE(final_rules[0].secrets.empty());

  // inner() strips iknows from the left message, leaving crypt(pk(Kb),agt(A)). The extra rule
  // generalises it: key and content become x and z, and pairing the message with the inverse key
  // yields the content.
  Term received = s.inner(protected_rules[0].lmsg);
  std::vector<FinalRule> extra = construct_additional_rules(ctx, s.pair({received}));
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(str(extra[0]), "pair(inv(pk(x)),crypt(pk(x),z)) -> z");
}

// A side without messages becomes nil, one message stays as it is, and two are joined in a pair.
// nil is registered exactly when one side is empty, which is why the last case expects none.
TEST_F(AssemblyTest, MessagesOfEachSide) {
  struct Case {
    std::vector<const char*> received, sent;
    const char* session;
    const char* folded;
    bool registers_nil;
  };
  const std::vector<Case> cases = {
      {{}, {"M1"}, "s(A) . iknows(nil) => s2(B) . iknows(M1)",
       "s(A, iknows(msg(nil))) -> s2(B, iknows(M1))", true},
      {{}, {"M1", "M2"}, "s(A) . iknows(nil) => s2(B) . iknows(pair(M1,M2))",
       "s(A, iknows(msg(nil))) -> s2(B, iknows(pair(M1,M2)))", true},
      {{"M1"}, {}, "s(A) . iknows(M1) => s2(B) . iknows(nil)",
       "s(A, iknows(M1)) -> s2(B, iknows(msg(nil)))", true},
      {{"M1"}, {"M2"}, "s(A) . iknows(M1) => s2(B) . iknows(M2)",
       "s(A, iknows(M1)) -> s2(B, iknows(M2))", false},
  };
  for (const Case& c : cases) {
    // A new context for each case keeps the registrations of one from satisfying the checks of the
    // next.
    RunContext local;
    TermStore& ls = local.terms;
    StepRule step;
    step.left.states = {WFact{0, ls.pair({ls.cst("s"), ls.var("A")})}};
    step.right.states = {WFact{0, ls.pair({ls.cst("s2"), ls.var("B")})}};
    for (const char* m : c.received) step.left.received.push_back(ls.var(m));
    for (const char* m : c.sent) step.right.sent.push_back(ls.var(m));
    const AssembledRules assembled = update_and_transform_trs(local, {step}, {});
    const std::vector<FinalRule>& folded = assembled.folded;
    SCOPED_TRACE(c.session);
    const SessionRule& r = assembled.session_rules.at(0);
    EXPECT_EQ(str_term(ls, r.lstate) + " . " + str_term(ls, r.lmsg) + " => " +
                  str_term(ls, r.rstate) + " . " + str_term(ls, r.rmsg),
              c.session);
    EXPECT_EQ(str_term(ls, folded.at(0).left) + " -> " + str_term(ls, folded.at(0).right),
              c.folded);
    Term lnil = ls.cst("nil");
    EXPECT_EQ(local.translation.operator_signature.contains({"nil", 0}), c.registers_nil);
    EXPECT_EQ(local.translation.used_constants.contains(lnil), c.registers_nil);
    EXPECT_EQ(local.translation.initial_terms.contains(lnil), c.registers_nil);
    EXPECT_TRUE(local.translation.operator_signature.contains({"iknows", 1}));
    EXPECT_TRUE(local.translation.operator_signature.contains({"s", 2}));
    // The right state's symbol is not registered by these calls; s/2 comes from the left side.
    EXPECT_FALSE(local.translation.operator_signature.contains({"s2", 2}));
    // The sent terms are always normalised as a pair: the empty one and a
    // longer one register it, a single term does not.
    EXPECT_EQ(local.translation.operator_signature.contains({"pair", 2}), c.sent.size() != 1);
  }
}

// Session rules come out reversed while folded rules keep the input order, so with three rules
// session[0] belongs to folded[2]. Code that pairs the two lists by index has to allow for this.
TEST_F(AssemblyTest, SessionRulesEndInReverseRuleOrderAndArityCountsTheSymbol) {
  std::vector<StepRule> steps;
  for (const char* name : {"first", "second", "third"}) {
    steps.push_back(rule(fact(name, {A, B}), {A}, fact(name, {A, B}), {B}));
  }
  const AssembledRules assembled = update_and_transform_trs(ctx, steps, {});
  const std::vector<SessionRule>& session = assembled.session_rules;
  const std::vector<FinalRule>& folded = assembled.folded;
  ASSERT_EQ(session.size(), 3u);
  EXPECT_EQ(s.name(s.head(session[0].lstate)), "third");
  EXPECT_EQ(s.name(s.head(session[1].lstate)), "second");
  EXPECT_EQ(s.name(s.head(session[2].lstate)), "first");
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(s.name(s.head(folded[0].left)), "first");
  EXPECT_EQ(s.name(s.head(folded[2].left)), "third");
  EXPECT_TRUE(ctx.translation.operator_signature.contains({"first", 3}));
  // Each rule receives and sends something, so nil is not needed.
  EXPECT_FALSE(ctx.translation.operator_signature.contains({"nil", 0}));
}

TEST_F(AssemblyTest, StatesAndSecretsAreNormalised) {
  Term one = s.cst("1");
  type("nat", one);
  Term M1 = s.var("M1"), M2 = s.var("M2"), S = s.var("S"), T = s.var("T");
  StepRule step = rule(fact("1", {one, A}), {}, fact("st", {B}), {});
  // A second state fact on one side is ignored. Its variable D is used nowhere else, so its
  // absence from the used variables below proves that the fact was not even normalised.
  step.left.states.push_back(fact("dropped", {s.var("D")}));
  step.right.secrets = {Secret{T, s.cst("lab"), S, {M1, M2}}};
  step.left.exists = {Condition{CondKind::Equal, A, s.fresh("nonceA"), {}}};

  const AssembledRules assembled = update_and_transform_trs(ctx, {step}, {});
  const std::vector<FinalRule>& folded = assembled.folded;
  const SessionRule& r = assembled.session_rules.at(0);
  // The state symbol keeps its digits; its arguments get letter names.
  EXPECT_EQ(str(r.lstate), "1(un, A)");
  EXPECT_TRUE(ctx.translation.operator_signature.contains({"1", 3}));
  // The clause passes unchanged into the session rule and becomes the condition of the folded one.
  EXPECT_EQ(r.exists, step.left.exists);
  EXPECT_EQ(folded[0].conditions, step.left.exists);
  ASSERT_EQ(r.secrets.size(), 1u);
  EXPECT_EQ(r.secrets[0], (Secret{T, s.cst("lab"), S, {M1, M2}}));
  EXPECT_EQ(folded[0].secrets, r.secrets);
  // Left state, right state, then the members, the set, the label, the term.
  EXPECT_EQ(ctx.translation.used_variables.items(), (std::vector<Term>{T, S, M2, M1, B, A}));
  EXPECT_FALSE(ctx.translation.used_variables.contains(s.var("D")));

  // Two facts go in and one comes out.
  EXPECT_EQ(update_states(ctx, {fact("s", {A}), fact("t", {B})}, {}).size(), 1u);
  try {
    update_states(ctx, {}, {});
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Error: Empty State");
  }
  // An empty pair has no state symbol, and a lone variable is no pair; both are refused.
  EXPECT_THROW(update_states(ctx, {WFact{0, s.pair(std::vector<Term>{})}}, {}), Failure);
  EXPECT_THROW(update_states(ctx, {WFact{0, A}}, {}), Failure);
}

// A state without arguments still gets the message as its sole argument. Messages are appended as
// given: nil stays nil here, while the folded rules of update_and_transform_trs contain msg(nil).
TEST_F(AssemblyTest, FoldingNeedsStateTerms) {
  SessionRule r;
  r.lstate = s.state_fact(s.cst("s"), {});
  r.lmsg = s.iknows(nil);
  r.rstate = s.state_fact(s.cst("t"), std::vector<Term>{A});
  r.rmsg = s.iknows(A);
  r.secrets = {Secret{A, s.cst("l"), B, {}}};
  std::vector<FinalRule> out = transform_for_timbuk(ctx, {r});
  EXPECT_EQ(str(out.at(0)), "s(iknows(nil)) -> t(A, iknows(A))");
  EXPECT_EQ(out[0].secrets, r.secrets);
  // A pair prints much like a state but has another kind, and folding refuses it.
  r.rstate = s.pair({A});
  EXPECT_THROW(transform_for_timbuk(ctx, {r}), Failure);
}

TEST_F(AssemblyTest, FixedRules) {
  std::vector<FinalRule> p = projection_rules(ctx);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(str(p[0]), "pair(x,y) -> x");
  EXPECT_EQ(str(p[1]), "pair(x,y) -> y");
  EXPECT_EQ(str(p[2]), "iknows(x) -> x");
  // The printed text cannot tell a variable from a constant of the same name, so the kind is
  // checked separately.
  EXPECT_EQ(s.kind(p[0].right), Kind::Var);
  FinalRule e = exponent_commutation_rule(ctx);
  EXPECT_EQ(str(e), "exp(exp(z,y),x) -> exp(exp(z,x),y)");
  EXPECT_EQ(s.kind(s.children(e.left)[1]), Kind::Var);
  // Building the fixed rules leaves the signature empty; registering their symbols is no part of
  // these calls.
  EXPECT_TRUE(ctx.translation.operator_signature.empty());
}


// The pipeline's assembly, which builds no folded rules, leaves the same
// session rules and registrations as update_and_transform_trs, and fails
// where a folded state would be too deep: a message of depth
// kMaxTermDepth - 1 makes a session message of the largest depth, which no
// folded state can take as an argument.
TEST(AssemblyWithoutFolding, SameSessionRulesAndFailures) {
  // Returns everything as text, because the two runs use separate contexts whose handles cannot be
  // compared.
  auto run = [](uint32_t depth, bool fold) {
    RunContext ctx;
    TermStore& s = ctx.terms;
    const Term A = s.var("A"), B = s.var("B"), Kb = s.var("Kb"), nil = s.cst("nil");
    ctx.type_table.add(s.cst("text"), nil);
    ctx.type_table.add(s.cst("agent"), A);
    ctx.type_table.add(s.cst("agent"), B);
    ctx.type_table.add(s.cst("public_key"), Kb);
    Term deep = A;  // not traversed by normalisation below its root
    // The loop starts at 1 because A alone already has depth 1; depth 3 gives two iknows around A.
    for (uint32_t d = 1; d < depth; ++d) deep = s.iknows(deep);
    auto state = [&](std::vector<Term> args) {
      args.insert(args.begin(), s.cst("state_a"));
      return WFact{0, s.pair(args)};
    };
    auto rule = [&](std::vector<Term> received, std::vector<Term> sent) {
      StepRule r;
      r.left.states = {state({A, B, s.cst("1")})};
      r.left.received = std::move(received);
      r.right.states = {state({A, B, Kb})};
      r.right.sent = std::move(sent);
      return r;
    };
    const std::vector<StepRule> rules = {rule({}, {A, B, nil}),
                                         rule({s.crypt(Kb, A)}, {A, B}),
                                         rule({deep}, {})};
    std::string out;
    std::vector<SessionRule> session;
    try {
      session = fold ? update_and_transform_trs(ctx, rules, {}).session_rules
                     : assemble_session_rules(ctx, rules, {});
    } catch (const Failure& f) {
      // The failure is noted and the registrations are printed all the same, so both variants must
      // also have got equally far before they failed.
      out += "failure " + std::to_string(static_cast<int>(f.kind())) + "\n";
    }
    for (const SessionRule& r : session) {
      out += str_term(s, r.lstate) + " . " + str_term(s, r.lmsg) + " => " +
             str_term(s, r.rstate) + " . " + str_term(s, r.rmsg) + "\n";
    }
    for (const auto& [name, arity] : ctx.translation.operator_signature.items()) {
      out += name + "/" + std::to_string(arity) + " ";
    }
    for (Term c : ctx.translation.used_constants.items()) out += str_term(s, c) + " ";
    for (Term t : ctx.translation.initial_terms.items()) out += str_term(s, t) + " ";
    return out;
  };
  // With depth kMaxTermDepth - 2 the session message has depth kMaxTermDepth - 1 and the folded
  // state exactly the maximum, so it still passes. One more level takes the state over the limit.
  for (uint32_t depth : {1u, kMaxTermDepth - 2, kMaxTermDepth - 1}) {
    SCOPED_TRACE(depth);
    const std::string folded = run(depth, true);
    EXPECT_EQ(run(depth, false), folded);
    // rfind with position 0 tests for a prefix. Without this check the two runs could agree by
    // both failing, or both passing, at the wrong depth.
    EXPECT_EQ(folded.rfind("failure", 0) == 0, depth == kMaxTermDepth - 1);
  }
}

}  // namespace
}  // namespace velor
