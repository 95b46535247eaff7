#include "simulator/simulator.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/failure.h"
#include "sim_fixture.h"

namespace velor {
namespace {

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

struct SimulatorTest : SimFixture {
  SimulatorTest() { types("agent", {A, B, A2, B2}); }

  std::vector<Execution> run(const std::vector<SessionRule>& rules, const std::vector<Term>& states,
                             Mode mode = Mode::Normal, const SimLimits& limits = {}) {
    return run_simulator(ctx, rules, {knows(start)}, states, mode, limits);
  }
  // The failure kind run() raises, or Generic when it raises none.
  FailureKind failure_of(const std::vector<SessionRule>& rules, const std::vector<Term>& states,
                         Mode mode = Mode::Normal, const SimLimits& limits = {}) {
    try {
      run(rules, states, mode, limits);
    } catch (const Failure& f) {
      return f.kind();
    }
    ADD_FAILURE() << "no failure";
    return FailureKind::Generic;
  }
  std::vector<std::vector<size_t>> orders(const std::vector<Execution>& xs,
                                          const std::vector<SessionRule>& rules) {
    std::vector<std::vector<size_t>> r;
    for (const Execution& e : xs) r.push_back(order(e, rules));
    return r;
  }

  Term A = v("A"), B = v("B"), A2 = v("A2"), B2 = v("B2");
  Term c0 = c("0"), c1 = c("1"), c2 = c("2");
};

// Alice sends pair(A, B), Bob answers with B2, Alice ends.
TEST_F(SimulatorTest, TwoRoleProtocolFiresEveryRuleWithTheNewestMessageFirst) {
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, B, c0}), knows(start), st("state_A", {A, B, c1}), knows(pr(A, B))),
      rule(st("state_B", {B2, A2, c0}), knows(pr(A2, B2)), st("state_B", {B2, A2, c1}),
           knows(B2)),
      rule(st("state_A", {A, B, c1}), knows(B), st("state_A", {A, B, c2}), knows(nil)),
  };
  std::vector<Execution> xs = run(rules, {rules[0].lstate, rules[1].lstate});
  ASSERT_EQ(xs.size(), 1u);
  const Execution& e = xs[0];
  EXPECT_EQ(e.plain, rules);
  // The variables bound to variables keep their names, so the instantiated
  // rules are the rules themselves.
  EXPECT_EQ(e.fired, rules);
  EXPECT_EQ(e.sent, (std::vector<Term>{knows(nil), knows(B2), knows(pr(A, B))}));
  EXPECT_EQ(err.str(), "");
}

TEST_F(SimulatorTest, BindingsFromTheReceivedMessageInstantiateTheRule) {
  Term M = v("M"), X = v("X");
  Term secret_label = c("sec_1"), set = c("set_1");
  Term m = s.crypt(pk(c("kb")), c("hello"));
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(m)),
      rule(st("state_B", {B, c0}), knows(M), st("state_B", {B, M}), knows(pr(M, X)),
           {Secret{M, secret_label, set, {B}}}),
  };
  // X is unbound only in the sent message of the last rule: the failure
  // comes from instantiating that rule, below the first step.
  std::vector<Execution> xs = run(rules, {rules[0].lstate, rules[1].lstate});
  EXPECT_EQ(orders(xs, rules), (std::vector<std::vector<size_t>>{{}}));
  EXPECT_EQ(err.str(), "\n\nX\n\n(B,B),(0,0),(M," + str(m) + ")");

  // Without X the rule fires with M bound to the received message.
  std::vector<SessionRule> ok = rules;
  ok[1].rmsg = knows(nil);
  xs = run(ok, {ok[0].lstate, ok[1].lstate});
  ASSERT_EQ(xs.size(), 1u);
  ASSERT_EQ(xs[0].fired.size(), 2u);
  const SessionRule& fired = xs[0].fired[1];
  EXPECT_EQ(fired.lmsg, knows(m));
  EXPECT_EQ(fired.rstate, st("state_B", {B, m}));
  EXPECT_EQ(fired.secrets, (std::vector<Secret>{{m, secret_label, set, {B}}}));
  EXPECT_EQ(xs[0].plain, ok);
  EXPECT_EQ(xs[0].sent, (std::vector<Term>{knows(nil), knows(m)}));
}

TEST_F(SimulatorTest, ARoleCannotFireTwiceInARowInNormalMode) {
  Term m1 = c("m1");
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(m1)),
      rule(st("state_A", {A, c1}), knows(m1), st("state_A", {A, c2}), knows(nil)),
  };
  const std::vector<Term> states = {rules[0].lstate};
  // Normal mode: the second rule is excluded, the first rule's message is
  // received by nobody, so its branch is the empty execution.
  EXPECT_EQ(orders(run(rules, states), rules), (std::vector<std::vector<size_t>>{{}}));
  // Proof mode excludes nobody.
  EXPECT_EQ(orders(run(rules, states, Mode::Proof), rules),
            (std::vector<std::vector<size_t>>{{0, 1}}));
}

TEST_F(SimulatorTest, NothingRunnableAtTheFirstStep) {
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(c("m1")), st("state_A", {A, c1}), knows(nil)),
  };
  const std::vector<Term> states = {rules[0].lstate};
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    EXPECT_EQ(failure_of(rules, states, mode), FailureKind::SessionStuck);
    // A knowledge that says the last rule sent nothing ends normally.
    EXPECT_EQ(run_simulator(ctx, rules, {knows(nil)}, states, mode),
              (std::vector<Execution>{Execution{}}));
  }
}

TEST_F(SimulatorTest, UnboundVariableAtTheFirstStepReachesTheCaller) {
  Term Y = v("Y");
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(Y)),
  };
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    err.str("");
    EXPECT_EQ(failure_of(rules, {rules[0].lstate}, mode), FailureKind::RuleNotInstantiable);
    EXPECT_EQ(err.str(), "\n\nY\n\n(A,A),(0,0),(start,start)");
  }
  EXPECT_EQ(out.str(), "");
}

// After the start rule, Bob's two rules are both runnable.
struct LostStepTest : SimulatorTest {
  std::vector<SessionRule> rules(bool with_broken) {
    Term m1 = c("m1");
    std::vector<SessionRule> r = {
        rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(m1)),
        rule(st("state_B", {B, c0}), knows(m1), st("state_B", {B, c1}), knows(nil)),
    };
    if (with_broken) {
      r.push_back(rule(st("state_C", {B2, c0}), knows(m1), st("state_C", {B2, c1}), knows(Y)));
    }
    return r;
  }
  std::vector<Term> states(const std::vector<SessionRule>& r) {
    std::vector<Term> out_states;
    for (const SessionRule& x : r) out_states.push_back(x.lstate);
    return out_states;
  }
  Term Y = v("Y");
};

TEST_F(LostStepTest, UnboundVariableBelowTheFirstStepLosesTheWholeStep) {
  std::vector<SessionRule> good = rules(false);
  EXPECT_EQ(orders(run(good, states(good)), good), (std::vector<std::vector<size_t>>{{0, 1}}));

  std::vector<SessionRule> bad = rules(true);
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    err.str("");
    // The broken rule is examined first (last to first) and fails: the
    // executions of Bob's good rule are lost with it.
    EXPECT_EQ(orders(run(bad, states(bad), mode), bad), (std::vector<std::vector<size_t>>{{}}));
    EXPECT_EQ(err.str(), "\n\nY\n\n(B2,B2),(0,0),(m1,m1)");
  }
  // When the broken rule comes first, the good rule has run before it, and
  // is lost all the same.
  std::swap(bad[1], bad[2]);
  EXPECT_EQ(orders(run(bad, states(bad)), bad), (std::vector<std::vector<size_t>>{{}}));
}

TEST_F(LostStepTest, AnAbsorbedFailureLeavesNothingOnThePath) {
  // Two versions of Alice's first rule lead to the same next step, which
  // fails; the second branch runs that step again rather than taking it
  // for a repetition.
  std::vector<SessionRule> r = rules(true);
  r.erase(r.begin() + 1);
  SessionRule twin = r[0];
  twin.secrets.push_back(Secret{A, c("sec"), c("set"), {}});
  r.push_back(twin);
  EXPECT_EQ(orders(run(r, {r[0].lstate, r[1].lstate}), r), (std::vector<std::vector<size_t>>{{}, {}}));
  const std::string diagnostic = "\n\nY\n\n(B2,B2),(0,0),(m1,m1)";
  EXPECT_EQ(err.str(), diagnostic + diagnostic);
}

TEST_F(SimulatorTest, UnboundVariableInASecretLosesOnlyThatBranch) {
  Term Y = v("Y");
  const std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(nil),
           {Secret{Y, c("sec"), c("set"), {}}}),
  };
  // The secrets are instantiated while the executions are extended, which a
  // session step protects even at the first step.
  EXPECT_EQ(run(rules, {rules[0].lstate}), (std::vector<Execution>{Execution{}}));
  EXPECT_EQ(err.str(), "\n\nY\n\n(A,A),(0,0),(start,start)");
}

TEST_F(SimulatorTest, RunnableRulesGiveTheirExecutionsInRuleOrder) {
  Term Y1 = v("Y1"), Y2 = v("Y2");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(nil)),
      rule(st("state_B", {B, c0}), knows(start), st("state_B", {B, c1}), knows(nil)),
  };
  const std::vector<Term> states = {rules[0].lstate, rules[1].lstate};
  EXPECT_EQ(orders(run(rules, states), rules), (std::vector<std::vector<size_t>>{{0}, {1}}));

  // They are run last to first: with both broken, the failure names the
  // second rule's variable.
  rules[0].rmsg = knows(Y1);
  rules[1].rmsg = knows(Y2);
  EXPECT_EQ(failure_of(rules, states), FailureKind::RuleNotInstantiable);
  EXPECT_EQ(err.str(), "\n\nY2\n\n(B,B),(0,0),(start,start)");
}

// Alice and Bob answer each other's ping and pong for ever.
struct CycleTest : SimulatorTest {
  Term ping = c("ping"), pong = c("pong");
  std::vector<SessionRule> rules = {
      rule(st("state_S", {c0}), knows(start), st("state_S", {c1}), knows(ping)),
      rule(st("state_A", {A}), knows(ping), st("state_A", {A}), knows(pong)),
      rule(st("state_B", {B}), knows(pong), st("state_B", {B}), knows(ping)),
  };
  std::vector<Term> states = {rules[0].lstate, rules[1].lstate, rules[2].lstate};
};

TEST_F(CycleTest, ARepeatedStepEndsItsBranch) {
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    std::vector<Execution> xs = run(rules, states, mode);
    // S, A, B, A: the next B would repeat the step two levels up.
    EXPECT_EQ(orders(xs, rules), (std::vector<std::vector<size_t>>{{0, 1, 2, 1}}));
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_EQ(xs[0].sent, (std::vector<Term>{knows(pong), knows(ping), knows(pong), knows(ping)}));
  }
}

TEST_F(SimulatorTest, TheFirstStepIsOnThePath) {
  // The first step excludes "tavio"; here that is a role's state symbol, so
  // in normal mode the step after T comes back to the first step's triple.
  Term ping = c("ping"), pong = c("pong");
  const std::vector<SessionRule> rules = {
      rule(st("tavio", {A}), knows(ping), st("tavio", {A}), knows(pong)),
      rule(st("u", {B}), knows(pong), st("u", {B}), knows(ping)),
  };
  const std::vector<Term> states = {rules[0].lstate, rules[1].lstate};
  EXPECT_EQ(orders(run_simulator(ctx, rules, {knows(pong)}, states, Mode::Normal), rules),
            (std::vector<std::vector<size_t>>{{1}}));
  // Proof mode excludes "brenvale" below the first step: the second step's
  // triple is the one that comes back.
  EXPECT_EQ(orders(run_simulator(ctx, rules, {knows(pong)}, states, Mode::Proof), rules),
            (std::vector<std::vector<size_t>>{{1, 0}}));
}

TEST_F(CycleTest, LimitsAreNeverAbsorbed) {
  // Five session steps in all (the last one's deeper step repeats), nested
  // five deep.
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    EXPECT_EQ(run(rules, states, mode, SimLimits{5, 5}).size(), 1u);
    EXPECT_EQ(failure_of(rules, states, mode, SimLimits{4, 100}), FailureKind::SimulationLimit);
    EXPECT_EQ(failure_of(rules, states, mode, SimLimits{100, 4}), FailureKind::SimulationLimit);
  }
}

TEST_F(SimulatorTest, CallLimitCountsEveryBranch) {
  Term m = c("m");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(m)),
  };
  std::vector<Term> states = {rules[0].lstate};
  // Three receivers of m: one branch each, every branch two steps deep.
  for (const char* role : {"state_B", "state_C", "state_D"}) {
    rules.push_back(rule(st(role, {B, c0}), knows(m), st(role, {B, c1}), knows(nil)));
    states.push_back(rules.back().lstate);
  }
  EXPECT_EQ(orders(run(rules, states, Mode::Normal, SimLimits{2, 4}), rules),
            (std::vector<std::vector<size_t>>{{0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(failure_of(rules, states, Mode::Normal, SimLimits{2, 3}), FailureKind::SimulationLimit);
  EXPECT_EQ(failure_of(rules, states, Mode::Normal, SimLimits{1, 4}), FailureKind::SimulationLimit);
}

TEST_F(SimulatorTest, TermLimitEndsASessionThatKeepsBuildingMessages) {
  // Two roles that wrap what they receive and send it to each other: every
  // step builds new terms, and no triple comes back.
  Term X = v("X"), A = v("A"), B = v("B");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A}), knows(start), st("state_A", {A}), knows(c("m"))),
      rule(st("state_A", {A}), knows(X), st("state_A", {A}), knows(pr(X, c("m")))),
      rule(st("state_B", {B}), knows(X), st("state_B", {B}), knows(pr(X, c("m")))),
  };
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    try {
      run(rules, {rules[0].lstate, rules[2].lstate}, mode, SimLimits{1000, 1000, 50});
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::SimulationLimit);
      EXPECT_NE(std::string(f.what()).find("terms built"), std::string::npos) << f.what();
    }
  }
}

TEST_F(SimulatorTest, NodeLimitEndsMessagesThatDoubleAsTrees) {
  // pair(X,X) of what was received: one new term a step, twice the nodes.
  Term X = v("X"), A = v("A"), B = v("B");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A}), knows(start), st("state_A", {A}), knows(c("m"))),
      rule(st("state_A", {A}), knows(X), st("state_A", {A}), knows(pr(X, X))),
      rule(st("state_B", {B}), knows(X), st("state_B", {B}), knows(pr(X, X))),
  };
  SimLimits limits;
  limits.max_nodes = 1000;
  for (Mode mode : {Mode::Normal, Mode::Proof}) {
    try {
      run(rules, {rules[0].lstate, rules[2].lstate}, mode, limits);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::SimulationLimit);
      EXPECT_NE(std::string(f.what()).find("1000 nodes"), std::string::npos) << f.what();
    }
  }
}

TEST_F(SimulatorTest, MatchingLimitIsNeverAbsorbed) {
  // Two rules that fit every message at every step, sending pair(X,X): the
  // executions double at each step and so do the messages, as trees.
  Term X = v("X"), A = v("A"), B = v("B");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A}), knows(start), st("state_A", {A}), knows(c("m"))),
      rule(st("state_A", {A}), knows(X), st("state_A", {A}), knows(pr(X, X))),
      rule(st("state_B", {B}), knows(X), st("state_B", {B}), knows(pr(X, X))),
      rule(st("state_B", {B}), knows(X), st("state_B", {B}), knows(pr(X, X))),
  };
  const std::vector<Term> states = {rules[0].lstate, rules[2].lstate};
  SimLimits matching, node_first;
  matching.max_matching = 200;
  node_first.max_matching = 2000;
  node_first.max_nodes = 50;  // one message passes 50 nodes first
  struct Case {
    const char* what;
    SimLimits limits;
    FailureKind kind;
    const char* text;
  };
  for (const Case& k : {Case{"matching", matching, FailureKind::MatchingLimit, "200 matching steps"},
                        Case{"one term first", node_first, FailureKind::SimulationLimit, "50 nodes"}}) {
    for (Mode mode : {Mode::Normal, Mode::Proof}) {
      SCOPED_TRACE(std::string(k.what) + (mode == Mode::Proof ? " in proof mode" : ""));
      try {
        run(rules, states, mode, k.limits);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), k.kind);
        EXPECT_NE(std::string(f.what()).find(k.text), std::string::npos) << f.what();
      }
    }
  }
}

TEST_F(SimulatorTest, AnExecutionTooLargeIsRefusedWhenItIsTaken) {
  // Four rules that chain; the messages double. The states and messages of
  // the execution hold 12 + 14 + 20 + 18 nodes (a state such as
  // state_A(A,c0) counts its head: 4 nodes).
  Term X = v("X"), A = v("A"), B = v("B");
  const Term c0 = c("c0"), c1 = c("c1"), c2 = c("c2");
  std::vector<SessionRule> rules = {
      rule(st("state_A", {A, c0}), knows(start), st("state_A", {A, c1}), knows(c("m"))),
      rule(st("state_B", {B, c0}), knows(X), st("state_B", {B, c1}), knows(pr(X, X))),
      rule(st("state_A", {A, c1}), knows(X), st("state_A", {A, c2}), knows(pr(X, X))),
      rule(st("state_B", {B, c1}), knows(X), st("state_B", {B, c2}), knows(nil)),
  };
  for (uint64_t limit : {uint64_t{63}, uint64_t{64}}) {
    SimLimits limits;
    limits.max_session_nodes = limit;
    const ExecutionTree tree = simulate_sessions(ctx, rules, {knows(start)},
                                                 {rules[0].lstate, rules[1].lstate}, Mode::Normal, limits);
    std::vector<uint32_t> first;
    tree.for_each_execution([&](const std::vector<uint32_t>& path) {
      first = path;
      return false;
    });
    ASSERT_EQ(first.size(), 4u);
    // Looking at every execution is not taking one.
    EXPECT_EQ(tree.all(rules).size(), 1u);
    if (limit == 64) {
      EXPECT_EQ(tree.execution(first, rules).fired.size(), 4u);
      continue;
    }
    try {
      tree.execution(first, rules);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::SessionTooLarge);
      EXPECT_NE(std::string(f.what()).find("63 nodes"), std::string::npos) << f.what();
    }
  }
}

// A chain of n rules, each with its own state symbol, each receiving the
// constant the previous one sent; the rules are listed last rule first.
struct ChainTest : SimFixture {
  std::vector<SessionRule> chain(int n) {
    Term X = v("X");
    std::vector<SessionRule> rules;
    rules.reserve(n);
    for (int i = n - 1; i >= 0; --i) {
      std::string k = std::to_string(i);
      Term lm = i == 0 ? knows(start) : knows(c("m" + std::to_string(i - 1)));
      Term rm = i == n - 1 ? knows(nil) : knows(c("m" + k));
      rules.push_back(rule(st("s" + k, {X}), lm, st("s" + std::to_string(i + 1), {X}), rm));
    }
    return rules;
  }
};

TEST_F(ChainTest, TheRealDepthLimitRunsWithoutExhaustingTheStack) {
  const std::clock_t t0 = std::clock();
  std::vector<SessionRule> rules = chain(kMaxNestedSessions);
  std::vector<Execution> xs =
      run_simulator(ctx, rules, {knows(start)}, {rules.back().lstate}, Mode::Normal);
  ASSERT_EQ(xs.size(), 1u);
  ASSERT_EQ(xs[0].fired.size(), static_cast<size_t>(kMaxNestedSessions));
  EXPECT_EQ(xs[0].fired.front(), rules.back());
  EXPECT_EQ(xs[0].fired.back(), rules.front());
  EXPECT_EQ(xs[0].sent.front(), knows(nil));
  EXPECT_EQ(xs[0].sent.back(), knows(c("m0")));

  rules = chain(kMaxNestedSessions + 1);
  try {
    run_simulator(ctx, rules, {knows(start)}, {rules.back().lstate}, Mode::Normal);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::SimulationLimit);
  }
  // A step that costs as much as the path before it would take minutes of
  // processor time here (the two runs take well under a second);
  // unoptimised and sanitized builds get more room.
  const double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, kOptimised ? 20.0 : 120.0);
}

}  // namespace
}  // namespace velor
