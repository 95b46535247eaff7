/*
 * Tests remove_in_state, which cuts the last item off the state facts of step rules and of the
 * initial state, and in Proof mode also takes out items of type bool. The fixture builds inputs
 * and expected results in one RunContext, so both sides of a comparison use the same term store.
 * Of several facts on a rule side, or several initial states, the first survives. Failures are
 * told apart by their text, which shows the check that ran first when an input is wrong in two
 * ways.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/run_context.h"
#include "translator/step_normalisation.h"

namespace velor {
namespace {

struct StepNormalisationTest : ::testing::Test {
  // ctx must stay ahead of s, and s ahead of the terms: members are initialised in declaration
  // order, and the terms are made through s.
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term st = s.cst("state_r"), A = s.var("A"), B = s.var("B"), M = s.var("M");
  Term three = s.cst("3"), one = s.cst("1");

  WFact fact(std::vector<Term> items) { return WFact{0, s.pair(items)}; }
  StepRule rule(std::vector<WFact> l, std::vector<WFact> r) {
    StepRule x;
    x.left.states = std::move(l);
    x.right.states = std::move(r);
    return x;
  }
  InitialState init(std::vector<WFact> states) {
    InitialState i;
    i.states = std::move(states);
    return i;
  }
  // The text of the failure that remove_in_state raises.
  std::string failure_text(const std::vector<StepRule>& rules,
                           const std::vector<InitialState>& inits) {
    // A wrong kind is reported without ending the function, so the caller still gets the text to
    // compare.
    try {
      remove_in_state(ctx, rules, inits, Mode::Normal);
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::Generic);
      return f.text();
    }
    return "no failure";
  }
};

TEST_F(StepNormalisationTest, KeepsOneShortenedStateFactPerSide) {
  StepRule r = rule({fact({st, A, B, three}), fact({s.cst("state_q"), A})},
                    {fact({st, A, M, one}), fact({s.cst("unchecked")})});
  r.left.received = {M};
  r.left.exists = {Condition{CondKind::Equal, M, s.fresh("nonceM"), {}}};
  r.right.sent = {s.pair({A, M})};
  r.right.secrets = {Secret{M, s.cst("sec_m"), s.cst("set"), {A}}};
  InitialState i0 = init({fact({st, s.cst("a"), s.cst("b"), three}), fact({st, s.cst("c")})});
  i0.iknows = {s.pair({s.cst("a")})};
  i0.secrets = {Secret{s.cst("k"), s.cst("l"), s.cst("set"), {}}};

  // The second fact on each rule side and the second initial state vanish. The rest of r, such as
  // received and secrets, must come back as it was, so expected starts as a copy of r.
  NormalisedSpec out = remove_in_state(ctx, {r}, {i0, init({fact({st, A})})}, Mode::Normal);

  StepRule expected = r;
  expected.left.states = {fact({st, A, B})};
  expected.right.states = {fact({st, A, M})};
  EXPECT_EQ(out.rules, std::vector<StepRule>{expected});
  // The same from rules that are copied rather than taken.
  const std::vector<StepRule> kept = {r};
  EXPECT_EQ(remove_in_state(ctx, kept, {i0}, Mode::Normal).rules, out.rules);
  InitialState expected_init = i0;
  expected_init.states = {fact({st, s.cst("a"), s.cst("b")}), fact({st})};
  EXPECT_EQ(out.inits, std::vector<InitialState>{expected_init});
}

TEST_F(StepNormalisationTest, ShorteningInBothModes) {
  const Term flag = s.var("Flag"), t = s.cst("true"), f = s.cst("false");
  // Has no entry in the type table, so Proof mode keeps it while true and false are taken out.
  const Term undeclared = s.cst("maybe");
  ctx.type_table.assign({{{flag, t, f}, s.cst("bool")}});
  struct Case {
    std::vector<Term> in;
    Mode mode;
    std::vector<Term> out;
  };
  // The last item goes before the bool items do. In Proof mode {st, A, flag, B, three} loses three
  // and then flag, leaving {st, A, B}. {st, A, flag} loses just flag; filtering first would make A
  // the last item and leave {st}.
  const std::vector<Case> cases = {
      {{st, A, B, three}, Mode::Normal, {st, A, B}},
      {{st, A}, Mode::Normal, {st}},
      {{st}, Mode::Normal, {}},
      {{}, Mode::Normal, {}},
      {{st, A, flag, B, three}, Mode::Normal, {st, A, flag, B}},
      {{st, A, flag, B, three}, Mode::Proof, {st, A, B}},
      {{st, A, t, one}, Mode::Proof, {st, A}},
      {{st, f, undeclared, one}, Mode::Proof, {st, undeclared}},
      {{st, A, flag}, Mode::Proof, {st, A}},  // the last item goes whatever its type
  };
  for (const Case& c : cases) {
    NormalisedSpec out = remove_in_state(ctx, {rule({fact(c.in)}, {fact(c.in)})},
                                         {init({fact(c.in)})}, c.mode);
    EXPECT_EQ(out.rules[0].left.states, std::vector<WFact>{fact(c.out)});
    EXPECT_EQ(out.rules[0].right.states, std::vector<WFact>{fact(c.out)});
    EXPECT_EQ(out.inits[0].states, std::vector<WFact>{fact(c.out)});
  }
}

TEST_F(StepNormalisationTest, ChecksRunInOrder) {
  const WFact good = fact({st, A}), bad = WFact{0, A};
  const StepRule ok = rule({good}, {good});
  const std::string empty = "Error function get_first: empty list";
  const std::string steps = "Error function modify_steps";
  const std::string initial = "Error function modify_initial_state: bad type ";
  EXPECT_EQ(failure_text({rule({bad}, {good})}, {}), empty);  // initial states first
  EXPECT_EQ(failure_text({rule({}, {good})}, {init({good})}), empty);
  EXPECT_EQ(failure_text({rule({good}, {})}, {init({good})}), empty);
  EXPECT_EQ(failure_text({rule({bad}, {good})}, {init({good})}), steps);
  EXPECT_EQ(failure_text({rule({good}, {bad})}, {init({good})}), steps);
  // A state fact after the first is dropped unchecked.
  EXPECT_EQ(failure_text({rule({good, bad}, {good, bad})}, {init({good})}), "no failure");
  // The rules are checked before the initial state, rule by rule.
  EXPECT_EQ(failure_text({ok, rule({bad}, {good})}, {init({bad})}), steps);
  // The first rule has a bad fact, the second an empty side. Getting the modify_steps message
  // shows that one rule is checked in full before the next.
  EXPECT_EQ(failure_text({rule({bad}, {good}), rule({}, {good})}, {init({good})}), steps);
  // Unlike on a rule side, a bad fact behind a good one still fails here.
  EXPECT_EQ(failure_text({ok}, {init({good, bad})}), initial);
  // Only the first initial state is checked.
  EXPECT_EQ(failure_text({ok}, {init({good}), init({bad})}), "no failure");
}

}  // namespace
}  // namespace velor
