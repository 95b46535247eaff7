#include "check/completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "driver/command_line.h"
#include "driver/observed_run.h"

#include "check/reader.h"
#include "check_support.h"

namespace velor::check {
namespace {

using testing::Tree;

// The completed automaton of `text`, which must reach its fixpoint.
struct Completed {
  TimbukFile file;
  std::unique_ptr<Completion> completion;
};

Completed complete(const std::string& text) {
  Completed c;
  c.file = read_timbuk("case.timbuk", text);
  c.completion = std::make_unique<Completion>(c.file, Limits{});
  EXPECT_EQ(c.completion->run(), Outcome::Fixpoint);
  return c;
}

State state(const TimbukFile& f, const std::string& name) { return f.state_index.at(name); }

// A file with the given lines in its sections; the approximation has the
// states p0 and p1.
std::string file(const std::string& ops, const std::string& vars, const std::string& trs,
                 const std::string& states, const std::string& transitions,
                 const std::string& rules = "") {
  return "Ops " + ops + "\nVars " + vars + "\nTRS R\n" + trs + "\nAutomaton A\nStates " + states +
         "\nFinal States q\nPrior\nTransitions\n" + transitions +
         "\nApproximation N\nStates p0 p1\nRules\n" + rules + "\n";
}

// Completion needs no approximation in these systems, so the language of q
// is exactly what rewriting reaches from its initial language: checked on
// every ground term of at most three levels.
struct ExactCase {
  const char* name;
  std::string text;
};

class ExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactTest, LanguageIsTheReachableSet) {
  Completed c = complete(GetParam().text);
  const TimbukFile& f = c.file;
  const State q = state(f, "q");
  const std::set<Tree> reach = testing::reachable(f, testing::initial_language(f, q, 4, 1000), 8, 4);
  for (const Tree& t : testing::all_terms(f, 3)) {
    EXPECT_EQ(testing::recognised(c.completion->automaton(), t, q), reach.count(t) == 1)
        << testing::show(f, t);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ExactTest,
    ::testing::Values(
        // Projections: rules whose right side is a variable (epsilon transitions).
        ExactCase{"projections", file("a:0 b:0 pair:2", "x y", "pair(x,y) -> x\npair(x,y) -> y",
                                      "qa qb q", "a -> qa\nb -> qb\npair(qa,qb) -> q")},
        // A variable twice on the left: bound to two different states whose
        // languages meet; binding it to one state only would miss a.
        ExactCase{"non-left-linear", file("a:0 b:0 g:2", "x", "g(x,x) -> x", "qa qa2 qb q",
                                          "a -> qa\na -> qa2\nb -> qb\ng(qa,qa2) -> q\ng(qa,qb) -> q")},
        // The intersection is empty at first and becomes non-empty when h(a)
        // rewrites to a: the match cut short must be searched again.
        ExactCase{"intersection grows",
                  file("a:0 c:0 h:1 g:2", "x", "g(x,x) -> x\nh(x) -> x", "qa qc q",
                       "a -> qa\nc -> qc\ng(qa,qc) -> q\nh(qa) -> qc")},
        // A new subterm without a normalisation rule: its own state.
        ExactCase{"new subterm", file("a:0 f:1 g:1 h:1", "x", "f(x) -> g(h(x))", "qa q",
                                      "a -> qa\nf(qa) -> q")},
        // Two steps in a row, the second on what the first built.
        ExactCase{"chain", file("a:0 b:0 f:1 g:1", "x", "f(x) -> g(x)\ng(a) -> b", "qa q",
                                "a -> qa\nf(qa) -> q")}),
    [](const ::testing::TestParamInfo<ExactCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(Normalisation, ExistingTransitionFirstThenTheRuleBodyThenOwnState) {
  // f(x) -> g(h(x), k(x)): h(qa) already goes to qp (kept); the rule's body
  // gives k(qa) the approximation state p1; g(...) goes to the rule's state.
  Completed c = complete(file("a:0 f:1 h:1 k:1 g:2", "x y", "f(x) -> g(h(x),k(x))", "qa qp q",
                              "a -> qa\nh(qa) -> qp\nf(qa) -> q",
                              "[g(h(x),k(x)) -> y] -> [k(x) -> p1 g(qp,p1) -> y]"));
  const Automaton& a = c.completion->automaton();
  const TimbukFile& f = c.file;
  const State qa = state(f, "qa"), qp = state(f, "qp"), p1 = state(f, "p1"), q = state(f, "q");
  EXPECT_TRUE(a.contains(f.symbol_index.at("k"), &qa, 1, p1));
  const State args[] = {qp, p1};
  EXPECT_TRUE(a.contains(f.symbol_index.at("g"), args, 2, q));
  EXPECT_EQ(a.state_count(), f.states.size());  // no state of its own was needed
}

// A step sends the same pair twice in one message. The second pair finds
// the transition the first one added; the body transition above them must
// then be built over that state, not over the state of the body's own
// variable, or the message never reaches qnet and the nonce looks secret.
// The same holds when a body transition that names qnet finds its subterm
// already taken elsewhere.
TEST(Normalisation, SubtermTakenByAnExistingTransitionBindsTheBodyVariable) {
  const std::string body_twice =
      "[st(x9, iknows(pair(pair(x8,x7),pair(x6,x5)))) -> b] -> "
      "[pair(x6,x5) -> x13 pair(x8,x7) -> x14 pair(x14,x13) -> x15 iknows(x15) -> qnet st(x9, qnet) -> b]";
  struct Case {
    const char* name;
    std::string extra;  // initial transitions besides the common ones
    size_t new_states;  // states the completion adds: the body variables' own
  };
  for (const Case& k : {Case{"same pair twice", "", 2},
                        Case{"message taken elsewhere", "pair(qm,qm) -> qx\niknows(qx) -> qy\n", 0}}) {
    SCOPED_TRACE(k.name);
    const std::string text =
        "Ops a:0 agt:1 nonce:1 n:1 pair:2 iknows:1 st:2 start:0\n"
        "Vars A x y x5 x6 x7 x8 x9 x13 x14 x15 b\nTRS R\n"
        "st(agt(A), iknows(start)) -> st(agt(A), iknows(pair(pair(agt(A),nonce(n(A))),pair(agt(A),nonce(n(A))))))\n"
        "pair(x,y) -> x\npair(x,y) -> y\niknows(x) -> x\n"
        "Automaton A\nStates qa qagt qstart qn qnonce qm qx qy qnet qstate\nFinal States qnet qstate\nPrior\n"
        "a -> qa\nagt(qa) -> qagt\nstart -> qstart\nn(qa) -> qn\nnonce(qn) -> qnonce\n"
        "Transitions\niknows(qstart) -> qnet\npair(qnet,qnet) -> qnet\niknows(qnet) -> qnet\nst(qagt,qnet) -> qstate\n" +
        std::string(k.extra.empty() ? "" : "pair(qagt,qnonce) -> qm\n") + k.extra +
        "Approximation N\nStates p0\nRules\n" + body_twice + "\n[x -> x] -> []\n[y -> y] -> []\n[x -> x] -> []\n";
    Completed c = complete(text);
    const TimbukFile& f = c.file;
    auto sym = [&](const char* s) { return f.symbol_index.at(s); };
    const Tree nonce{sym("nonce"), {Tree{sym("n"), {Tree{sym("a"), {}}}}}};
    const Tree half{sym("pair"), {Tree{sym("agt"), {Tree{sym("a"), {}}}}, nonce}};
    const Tree message{sym("pair"), {half, half}};
    const State qnet = state(f, "qnet");
    EXPECT_TRUE(testing::recognised(c.completion->automaton(), message, qnet));
    EXPECT_TRUE(testing::recognised(c.completion->automaton(), nonce, qnet));
    // Every subterm got its state from the body or an existing transition,
    // none from its position.
    EXPECT_EQ(c.completion->automaton().state_count(), f.states.size() + k.new_states);
  }
}

TEST(Normalisation, BodyTermsNeedNotBeFlat) {
  // k(h(x)) -> p1 names the state of a subterm two levels deep; h(qa) gets
  // the rule's own state for its position.
  Completed c = complete(file("a:0 f:1 h:1 k:1 g:1", "x y", "f(x) -> g(k(h(x)))", "qa q",
                              "a -> qa\nf(qa) -> q", "[g(k(h(x))) -> y] -> [k(h(x)) -> p1]"));
  const Automaton& a = c.completion->automaton();
  const State p1 = state(c.file, "p1"), q = state(c.file, "q");
  EXPECT_TRUE(a.contains(c.file.symbol_index.at("g"), &p1, 1, q));
  EXPECT_EQ(a.state_count(), c.file.states.size() + 1);
}

TEST(Normalisation, UnboundTargetVariableIsOneStateReused) {
  // Both instances of f(x) -> g(h(x)) put h(...) into the one state of the
  // rule's variable z: a over-approximation that merges a and b below g.
  Completed c = complete(file("a:0 b:0 f:1 g:1 h:1", "x y z", "f(x) -> g(h(x))", "qa qb q",
                              "a -> qa\nb -> qb\nf(qa) -> q\nf(qb) -> q",
                              "[g(h(x)) -> y] -> [h(x) -> z g(z) -> y]"));
  EXPECT_EQ(c.completion->automaton().state_count(), c.file.states.size() + 1);
}

TEST(Joining, RightSideReachedThroughEpsilonStatesAddsNothing) {
  // The epsilon transitions qa -> qa2 and qb -> qb2 come first; then
  // f(qa,qb) -> q rewrites to g(qa,qb), which already reaches q through
  // g(qa2,qb2) -> q: no step, no transition g(qa,qb) -> q. The check walks
  // the transitions of g (fewer than the four combinations of states).
  Completed c = complete(file("a:0 b:0 f:2 g:2 h:1", "x y", "h(x) -> x\nf(x,y) -> g(x,y)", "qa qb qa2 qb2 q",
                              "h(qa) -> qa2\nh(qb) -> qb2\na -> qa\nb -> qb\ng(qa2,qb2) -> q\nf(qa,qb) -> q"));
  const Automaton& a = c.completion->automaton();
  const State args[] = {state(c.file, "qa"), state(c.file, "qb")};
  EXPECT_FALSE(a.contains(c.file.symbol_index.at("g"), args, 2, state(c.file, "q")));
  for (const Step& s : c.completion->steps()) EXPECT_EQ(s.rule, 0);
  EXPECT_EQ(c.completion->rule_matches(1), 1u);
}

// Random small systems: every term reachable in at most three steps from a
// sample of the initial language of a state is recognised by that state of
// the completed automaton.
class RandomSystem {
 public:
  // `extra`: that many random transitions (5 by default); dense automata
  // give the matcher many transitions into one state to choose among.
  explicit RandomSystem(unsigned seed, int extra = 5) : rng_(seed), extra_(extra) {}

  std::string text() {
    std::string trs, rules, transitions;
    // Every state recognises a constant; a few random transitions more.
    const char* constants[] = {"a", "b", "c"};
    for (int s = 0; s < 4; ++s) transitions += std::string(constants[pick(3)]) + " -> q" + std::to_string(s) + "\n";
    for (int k = 0; k < extra_; ++k) {
      if (pick(2)) {
        transitions += std::string(pick(2) ? "f" : "g") + "(" + st() + ") -> " + st() + "\n";
      } else {
        transitions += "h(" + st() + "," + st() + ") -> " + st() + "\n";
      }
    }
    for (int r = 0; r < 3; ++r) {
      vars_.clear();
      std::string lhs = term(2, true);
      if (lhs.find('(') == std::string::npos) lhs = "f(" + lhs + ")";
      std::string rhs = term(2, false);
      trs += lhs + " -> " + rhs + "\n";
      rules += normalisation_rule(rhs);
    }
    return "Ops a:0 b:0 c:0 f:1 g:1 h:2\nVars x y z v0 v1 v2 v3 v4 v5 v6 v7\nTRS R\n" + trs +
           "Automaton A\nStates q0 q1 q2 q3\nFinal States q0\nPrior\nTransitions\n" + transitions +
           "Approximation N\nStates p0 p1\nRules\n" + rules;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string st() { return "q" + std::to_string(pick(4)); }

  // A random term; on the left, variables are new or repeated (a repeated
  // one makes the rule non-left-linear); on the right, only those seen.
  std::string term(int depth, bool left) {
    const int choice = pick(depth > 0 ? 5 : 2);
    if (choice == 0) {
      if (left) {
        const char* names[] = {"x", "y", "z"};
        std::string v = names[pick(3)];
        vars_.push_back(v);
        return v;
      }
      if (!vars_.empty()) return vars_[static_cast<size_t>(pick(static_cast<int>(vars_.size())))];
    }
    if (choice <= 1) {
      const char* c[] = {"a", "b", "c"};
      return c[pick(3)];
    }
    if (choice <= 3) return std::string(choice == 2 ? "f" : "g") + "(" + term(depth - 1, left) + ")";
    std::string l = term(depth - 1, left);
    return "h(" + l + "," + term(depth - 1, left) + ")";
  }

  // Half of the rules get a normalisation rule whose body sends each new
  // subterm to p0, p1 or a variable of its own (one state per variable).
  std::string normalisation_rule(const std::string& rhs) {
    if (pick(2) == 0 || rhs.find('(') == std::string::npos) return "[x -> x] -> []\n";
    int next = 0;
    std::string body;
    std::string root = flat(rhs, &next, &body, true);
    return "[" + rhs + " -> v7] -> [" + body + root + " -> v7]\n";
  }

  // Returns the name standing for `t` in the body (a rule variable, or the
  // target of the body transition added for it); the root's own transition
  // is left to the caller.
  std::string flat(const std::string& t, int* next, std::string* body, bool root) {
    const size_t open = t.find('(');
    if (open == std::string::npos) {
      if (t == "x" || t == "y" || t == "z") return t;
      if (root) return t;
      const std::string target = target_name(next);
      *body += t + " -> " + target + " ";
      return target;
    }
    const std::string head = t.substr(0, open);
    std::vector<std::string> args;
    int level = 0;
    size_t from = open + 1;
    for (size_t k = open + 1; k < t.size(); ++k) {
      if (t[k] == '(') ++level;
      if (t[k] == ')' && level-- == 0) {
        args.push_back(t.substr(from, k - from));
      } else if (t[k] == ',' && level == 0) {
        args.push_back(t.substr(from, k - from));
        from = k + 1;
      }
    }
    std::string lhs = head + "(";
    for (size_t k = 0; k < args.size(); ++k) lhs += (k ? "," : "") + flat(args[k], next, body, false);
    lhs += ")";
    if (root) return lhs;
    const std::string target = target_name(next);
    *body += lhs + " -> " + target + " ";
    return target;
  }

  std::string target_name(int* next) {
    const int c = pick(3);
    if (c == 0) return "p0";
    if (c == 1) return "p1";
    return "v" + std::to_string((*next)++ % 7);
  }

  std::mt19937 rng_;
  int extra_;
  std::vector<std::string> vars_;
};

// Why step `s` is not a precise match of its rule (empty when it is): its
// transitions, one per symbol node of the left-hand side in preorder, must
// fit together, reach its target, and give each variable met once its
// state in sigma.
std::string imprecise(const Completion& c, const Step& s) {
  const FlatTerm& l = c.lhs(static_cast<size_t>(s.rule));
  const Automaton& a = c.automaton();
  std::vector<int> count(s.sigma.size(), 0);
  std::vector<TransitionId> at(l.nodes.size(), -1);
  size_t next = 0;
  for (size_t n = 0; n < l.nodes.size(); ++n) {
    const FlatTerm::Node& node = l.nodes[n];
    if (node.kind == NodeKind::Variable) ++count[static_cast<size_t>(node.slot)];
    if (node.kind != NodeKind::Symbol) continue;
    if (next >= s.match.size()) return "too few transitions";
    at[n] = s.match[next++];
    if (a[at[n]].symbol != node.name) return "symbol of node " + std::to_string(n);
  }
  if (next != s.match.size()) return "too many transitions";
  if (a[at[0]].target != s.target) return "target";
  for (size_t n = 1; n < l.nodes.size(); ++n) {
    const FlatTerm::Node& node = l.nodes[n];
    const State arg = a.args(at[static_cast<size_t>(node.parent)])[node.index];
    if (node.kind == NodeKind::Symbol && a[at[n]].target != arg) return "argument at node " + std::to_string(n);
    if (node.kind == NodeKind::Variable && count[static_cast<size_t>(node.slot)] == 1 &&
        s.sigma[static_cast<size_t>(node.slot)] != arg) {
      return "state of variable at node " + std::to_string(n);
    }
  }
  return "";
}

// Each system is completed with the default widening, without, and with
// widening forced nearly everywhere (thresholds 1 and 2: once-occurring
// widened variables are then matched as wildcards). Every step must stay a
// precise match of its rule, as witnesses show it.
TEST(Soundness, RandomSystemsRecogniseEveryReachableTerm) {
  size_t widened_runs = 0, wildcard_runs = 0;
  // Seeds past 300 make dense automata.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    const std::string text = RandomSystem(seed, seed <= 300 ? 5 : seed <= 360 ? 40 : 80).text();
    TimbukFile f;
    try {
      f = read_timbuk("random.timbuk", text);
    } catch (const ReadError& e) {
      FAIL() << e.what();
    }
    for (size_t widen_after : {kWidenAfter, size_t{0}, size_t{1}, size_t{2}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", widening after " + std::to_string(widen_after) + ":\n" + text);
      Limits limits;
      limits.widen_after = widen_after;
      Completion c(f, limits);
      ASSERT_EQ(c.run(), Outcome::Fixpoint);
      widened_runs += !c.widened().empty();
      wildcard_runs += c.wildcard_links() > 0;
      for (const Step& st : c.steps()) ASSERT_EQ(imprecise(c, st), "") << "step of rule " << st.rule;
      ASSERT_TRUE(c.audit_joins().unjoined.empty());
      for (int s = 0; s < 4; ++s) {
        const State q = f.state_index.at("q" + std::to_string(s));
        const std::vector<Tree> sample = testing::initial_language(f, q, 3, 20);
        for (const Tree& t : testing::reachable(f, sample, 3, 7)) {
          ASSERT_TRUE(testing::recognised(c.automaton(), t, q)) << testing::show(f, t) << " not in q" << s;
        }
      }
    }
  }
  EXPECT_GE(widened_runs, 30u);  // the small thresholds do widen (47 to 61 of the 1,200 runs)
  EXPECT_GE(wildcard_runs, 10u);
}

// f(x,y) -> g(x,y) over six states for x and six for y: 36 substitutions.
// With the threshold 2 each variable gets its union state after three of
// its states, and the later substitutions share the right-hand side
// g(Ux,Uy): a handful of transitions of g instead of 36, and yet q
// recognises exactly the reachable terms (the unions hold the a's and the
// b's apart). Without widening, every substitution has its own.
TEST(Widening, ManySubstitutionsShareOneRightHandSide) {
  std::string ops = "f:2 g:2", states, transitions;
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    ops += " a" + n + ":0 b" + n + ":0";
    states += " qa" + n + " qb" + n;
    transitions += "a" + n + " -> qa" + n + "\nb" + n + " -> qb" + n + "\n";
    for (int j = 1; j <= 6; ++j) transitions += "f(qa" + n + ",qb" + std::to_string(j) + ") -> q\n";
  }
  const std::string text = file(ops, "x y", "f(x,y) -> g(x,y)", states + " q", transitions);
  struct Case {
    size_t widen_after;
    size_t widened, max_g;
  };
  for (const Case& w : {Case{0, 0, 36}, Case{kWidenAfter, 0, 36}, Case{2, 2, 10}}) {
    SCOPED_TRACE("widening after " + std::to_string(w.widen_after));
    const TimbukFile f = read_timbuk("many.timbuk", text);
    Limits limits;
    limits.widen_after = w.widen_after;
    Completion c(f, limits);
    ASSERT_EQ(c.run(), Outcome::Fixpoint);
    const Automaton& a = c.automaton();
    const State q = state(f, "q");
    EXPECT_EQ(c.widened().size(), w.widened);
    EXPECT_LE(a.by_target(f.symbol_index.at("g"), q).size(), w.max_g);
    EXPECT_EQ(a.state_count(), f.states.size() + w.widened);
    const std::set<Tree> reach = testing::reachable(f, testing::initial_language(f, q, 2, 1000), 2, 2);
    for (const Tree& t : testing::all_terms(f, 2)) {
      EXPECT_EQ(testing::recognised(a, t, q), reach.count(t) == 1) << testing::show(f, t);
    }
    // Every epsilon transition into a union state belongs to a step.
    for (const Epsilon& e : a.epsilons()) EXPECT_LT(static_cast<size_t>(e.step), c.steps().size());
  }
}

TEST(Limits, EachLimitStopsTheCompletion) {
  // f(x) -> f(g(x)) never ends without approximation... but the fallback
  // state makes it end; a step limit of 1 stops it first.
  const std::string text = file("a:0 f:1 g:1", "x", "f(x) -> f(g(x))\nf(x) -> g(f(x))", "qa q",
                                "a -> qa\nf(qa) -> q");
  TimbukFile f = read_timbuk("loop.timbuk", text);
  Limits steps;
  steps.max_steps = 1;
  EXPECT_EQ(Completion(f, steps).run(), Outcome::StepLimit);
  Limits transitions;
  transitions.max_transitions = 3;
  EXPECT_EQ(Completion(f, transitions).run(), Outcome::TransitionLimit);
  Limits time;
  time.timeout_seconds = 1e-9;
  EXPECT_EQ(Completion(f, time).run(), Outcome::Timeout);
  EXPECT_EQ(Completion(f, Limits{}).run(), Outcome::Fixpoint);
}

// The completion-tool inputs of the examples and the fixtures: the
// translations of the specifications velor translates, and the inputs.
// examples/large is left out (its audit alone takes minutes).
std::vector<std::pair<std::string, TimbukFile>> bundled_inputs() {
  std::vector<std::filesystem::path> paths;
  for (const char* dir : {"/examples", "/examples/refused", "/tests/check/fixtures"}) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(VELOR_SOURCE_DIR) + dir)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".if" || ext == ".timbuk") paths.push_back(e.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::pair<std::string, TimbukFile>> out;
  for (const std::filesystem::path& p : paths) {
    if (p.extension() == ".timbuk") {
      out.emplace_back(p.filename().string(), read_timbuk_file(p.string()));
      continue;
    }
    const CommandLine cl = parse_command_line({"velor", p.string()});
    const ObservedRun tr = observe_file(p.string(), cl.options, Mode::Normal);
    if (tr.ending.kind != RunEnding::Kind::Success) continue;
    out.emplace_back(p.filename().string(), read_timbuk(p.filename().string(), tr.output));
  }
  return out;
}

// Widened after four states, the plain enumeration of the server
// protocols' matches (union states in every rule) takes minutes, and debug
// builds audit every fixpoint: the widened matcher is exercised on the
// other inputs.
bool heavy_when_widened(const std::string& name) {
  static const char* const kHeavy[] = {"otway_rees.if", "woo_lam.if", "kao_chow.if", "yahalom.if", "nssk.if"};
  for (const char* h : kHeavy) {
    if (name == h) return true;
  }
  return false;
}

// At the fixpoint every critical pair is joined: every match of every rule
// in the final automaton, enumerated afresh without any of the search's
// shortcuts, has its right-hand side in the match's state, and each sent
// message in qnet. With the default widening, without, and widening after
// four states (union states and wildcards in most rules; at one or two, the
// plain enumeration of neuman_stubblebine's matches takes half a minute).
TEST(Joining, EveryCriticalPairOfEveryBundledInputIsJoinedAtTheFixpoint) {
  const auto inputs = bundled_inputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const auto& [name, f] : inputs) {
    for (size_t widen_after : {kWidenAfter, size_t{0}, size_t{4}}) {
      if (widen_after == 4 && heavy_when_widened(name)) continue;
      SCOPED_TRACE(name + ", widening after " + std::to_string(widen_after));
      Limits limits;
      limits.widen_after = widen_after;
      Completion c(f, limits);
      ASSERT_EQ(c.run(), Outcome::Fixpoint);
      const JoinAudit audit = c.audit_joins();
      EXPECT_TRUE(audit.complete);
      EXPECT_GT(audit.matches, 0u);
      for (const UnjoinedPair& u : audit.unjoined) {
        ADD_FAILURE() << "rule " << u.rule << " into " << c.automaton().state_name(u.root) << " unjoined at node "
                      << u.node;
      }
    }
  }
}

// Session keying: the a-b and a-i sessions of the public-key exchanges
// get states of their own for the messages they build, so the intruder,
// who decrypts the a-i session's messages, does not learn the a-b nonces
// through a shared state, and still learns b's nonce by the replay the
// protocol without the fix allows. (`n30(x,y)`: nonce(default30(x,y,zeros)),
// a's nonce for a session x-y; `n31`: b's.)
TEST(Sessions, StatesOfDifferentAgentsAreKeptApart) {
  struct Case {
    const char* file;
    const char* nonce;  // default30: a's nonce, default31: b's
    const char* first;
    const char* second;
    bool learnt;
  };
  const Case cases[] = {
      {"sessions_nsl.if", "default30", "a", "b", false}, {"sessions_nsl.if", "default31", "b", "a", false},
      {"sessions_nspk.if", "default30", "a", "b", false}, {"sessions_nspk.if", "default31", "b", "a", true},
      {"sessions_nsl.if", "default30", "a", "i", true},
  };
  std::map<std::string, Completed> done;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + k.nonce + "(" + k.first + "," + k.second + ")");
    if (!done.count(k.file)) {
      const std::string path = std::string(VELOR_SOURCE_DIR) + "/tests/check/fixtures/" + k.file;
      const ObservedRun tr = observe_file(path, parse_command_line({"velor", path}).options, Mode::Normal);
      ASSERT_EQ(tr.ending.kind, RunEnding::Kind::Success);
      done.emplace(k.file, complete(tr.output));
    }
    const Completed& c = done.at(k.file);
    const TimbukFile& f = c.file;
    auto leaf = [&](const char* name) { return Tree{f.symbol_index.at(name), {}}; };
    const Tree nonce{f.symbol_index.at("nonce"),
                     {Tree{f.symbol_index.at(k.nonce), {leaf(k.first), leaf(k.second), leaf("zeros")}}}};
    EXPECT_EQ(testing::recognised(c.completion->automaton(), nonce, state(f, "qnet")), k.learnt);
  }
}

// The step and transition bounds hold inside a search: on bundled inputs
// whose completion takes hundreds of steps (with widening after four states,
// so that wildcard links and union states count as well), a bound of N
// steps makes at most N, and one of N transitions ends with at most N plus
// a tenth, each stopping at its limit.
TEST(Limits, BoundsHoldExactlyOnLongCompletions) {
  const auto inputs = bundled_inputs();
  size_t long_runs = 0;
  for (const auto& [name, f] : inputs) {
    if (heavy_when_widened(name)) continue;
    Limits free;
    free.widen_after = 4;
    Completion whole(f, free);
    if (whole.run() != Outcome::Fixpoint || whole.steps().size() < 100) continue;
    ++long_runs;
    const size_t added = whole.automaton().size() - whole.initial_transitions();
    for (size_t part : {size_t{1}, size_t{7}, whole.steps().size() / 2}) {
      SCOPED_TRACE(name + ", " + std::to_string(part) + " steps");
      Limits steps = free;
      steps.max_steps = part;
      Completion c(f, steps);
      EXPECT_EQ(c.run(), Outcome::StepLimit);
      EXPECT_LE(c.steps().size(), part);
      EXPECT_GE(c.steps().size(), part * 9 / 10);
    }
    for (size_t part : {added / 10, added / 2}) {
      const size_t bound = whole.initial_transitions() + part;
      SCOPED_TRACE(name + ", " + std::to_string(bound) + " transitions");
      Limits transitions = free;
      transitions.max_transitions = bound;
      Completion c(f, transitions);
      EXPECT_EQ(c.run(), Outcome::TransitionLimit);
      EXPECT_LE(c.automaton().size(), bound + bound / 10);
    }
  }
  EXPECT_GE(long_runs, 2u);
}

}  // namespace
}  // namespace velor::check
