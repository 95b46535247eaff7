#include "check/match_enumeration.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check/check_support.h"
#include "check/completion.h"
#include "check/reader.h"

namespace velor::check {
namespace {

using testing::recognised;
using testing::Tree;

std::string random_term(std::mt19937& rng, int depth) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const int choice = pick(depth > 0 ? 6 : 2);
  if (choice == 0) return std::string(1, "xyz"[pick(3)]);
  if (choice == 1) return std::string(1, "abc"[pick(3)]);
  if (choice <= 3) return std::string(choice == 2 ? "f" : "g") + "(" + random_term(rng, depth - 1) + ")";
  return "h(" + random_term(rng, depth - 1) + "," + random_term(rng, depth - 1) + ")";
}

// A small random automaton over a, b, c, f, g, h with five states, and a
// random left-hand side with at least one symbol above a leaf.
std::string random_file(std::mt19937& rng) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string lhs;
  while (lhs.find('(') == std::string::npos) lhs = random_term(rng, 3);
  std::string transitions;
  for (int s = 0; s < 4; ++s) transitions += std::string(1, "abc"[pick(3)]) + " -> q" + std::to_string(pick(5)) + "\n";
  const int extra = 6 + pick(25);
  for (int k = 0; k < extra; ++k) {
    auto st = [&] { return "q" + std::to_string(pick(5)); };
    if (pick(3) == 0) {
      transitions += "h(" + st() + "," + st() + ") -> " + st() + "\n";
    } else {
      transitions += std::string(pick(2) ? "f" : "g") + "(" + st() + ") -> " + st() + "\n";
    }
  }
  return "Ops a:0 b:0 c:0 f:1 g:1 h:2\nVars x y z\nTRS R\n" + lhs +
         " -> a\nAutomaton A\nStates q0 q1 q2 q3 q4\nFinal States q0\nPrior\nTransitions\n" + transitions +
         "Approximation N\nStates p0\nRules\n";
}

// The ground terms of at most two levels over a, b, c, f, g, h.
std::vector<Tree> small_terms(const TimbukFile& f) {
  std::vector<Tree> leaves, out;
  for (const char* c : {"a", "b", "c"}) leaves.push_back(Tree{f.symbol_index.at(c), {}});
  out = leaves;
  for (const Tree& l : leaves) {
    for (const char* u : {"f", "g"}) out.push_back(Tree{f.symbol_index.at(u), {l}});
    for (const Tree& r : leaves) out.push_back(Tree{f.symbol_index.at("h"), {l, r}});
  }
  return out;
}

// The term a non-empty tuple's proof builds.
Tree witness(const TimbukFile& f, const Automaton& a, Intersections& x, TupleId t) {
  const TransitionId root = x.proof_transitions(t)[0];
  Tree tree{a[root].symbol, {}};
  (void)f;
  for (TupleId c : x.proof_children(t)) tree.kids.push_back(witness(f, a, x, c));
  return tree;
}

// Against ground terms, on random automata: every match reported is a run
// whose slots have a common term (built from the intersection's proof and
// checked term by term), and every ground instance of the left-hand side
// that reaches a state (over the terms of two levels) is covered by a
// reported match with that root, each occurrence state recognising the
// variable's term. With epsilon sources, the matches whose variables take
// the place's own state are exactly the plain ones, and every other
// variable state reaches its place's state.
TEST(MatchEnumeration, EveryMatchAgainstGroundInstances) {
  size_t checked_instances = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    const std::string text = random_file(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
    const TimbukFile f = read_timbuk("random.timbuk", text);
    Completion c(f, Limits{});
    Automaton& a = c.automaton();
    if (seed % 2 == 0) {
      a.add_epsilon(static_cast<State>(rng() % 5), static_cast<State>(rng() % 5), 0);
      a.add_epsilon(static_cast<State>(rng() % 5), static_cast<State>(rng() % 5), 0);
    }
    Intersections& x = c.intersections();
    const FlatTerm& t = c.lhs(0);
    const size_t slots = t.slot_variable.size();

    std::map<State, std::vector<Match>> by_root;
    std::set<std::pair<State, std::vector<std::vector<State>>>> plain;
    const EnumerationResult r = enumerate_matches(a, x, t, [&](const Match& m) {
      // The transitions form a run into the root.
      for (size_t n = 0; n < t.nodes.size(); ++n) {
        const FlatTerm::Node& v = t.nodes[n];
        const State at = n == 0 ? m.root : a.args(m.used[static_cast<size_t>(v.parent)])[v.index];
        if (v.kind == NodeKind::Symbol) {
          EXPECT_EQ(a[m.used[n]].symbol, v.name);
          EXPECT_EQ(a[m.used[n]].target, at);
        }
      }
      for (size_t s = 0; s < slots; ++s) {
        const std::vector<State>& occ = m.occurrences[s];
        if (occ.empty()) continue;
        const TupleId tuple = x.tuple(occ);
        EXPECT_EQ(x.known(tuple), 1);
        const Tree w = witness(f, a, x, tuple);
        for (State q : occ) EXPECT_TRUE(recognised(a, w, q)) << "slot " << s << " state " << q;
      }
      by_root[m.root].push_back(m);
      plain.insert({m.root, m.occurrences});
      return true;
    });
    EXPECT_EQ(r.end, EnumerationEnd::Complete);
    EXPECT_EQ(r.matches, [&] {
      size_t n = 0;
      for (const auto& [q, list] : by_root) n += list.size();
      return n;
    }());

    // Every ground instance that reaches a state is covered.
    const std::vector<Tree> pool = small_terms(f);
    std::vector<size_t> at(slots, 0);
    for (;;) {
      std::map<int32_t, Tree> env;
      for (size_t s = 0; s < slots; ++s) env[t.slot_variable[s]] = pool[at[s]];
      const Tree ground = testing::instantiate(f, f.rules[0].lhs, env);
      for (State q = 0; q < 5; ++q) {
        if (!recognised(a, ground, q)) continue;
        ++checked_instances;
        bool covered = false;
        for (const Match& m : by_root[q]) {
          bool fits = true;
          for (size_t s = 0; s < slots && fits; ++s) {
            for (State o : m.occurrences[s]) fits = fits && recognised(a, pool[at[s]], o);
          }
          if (fits) {
            covered = true;
            break;
          }
        }
        EXPECT_TRUE(covered) << "instance at root q" << q;
      }
      size_t s = 0;
      while (s < slots && ++at[s] == pool.size()) at[s++] = 0;
      if (s >= slots) break;
    }

    // Epsilon sources add the smaller states, and only those.
    EnumerationOptions wide;
    wide.epsilon_sources = true;
    std::set<std::pair<State, std::vector<std::vector<State>>>> own;
    enumerate_matches(a, x, t, [&](const Match& m) {
      bool at_place = true;
      std::vector<size_t> seen(slots, 0);
      for (size_t n = 1; n < t.nodes.size(); ++n) {
        const FlatTerm::Node& v = t.nodes[n];
        if (v.kind != NodeKind::Variable) continue;
        const State place = a.args(m.used[static_cast<size_t>(v.parent)])[v.index];
        const State q = m.occurrences[static_cast<size_t>(v.slot)][seen[static_cast<size_t>(v.slot)]++];
        EXPECT_TRUE(a.reaches(q, place));
        at_place = at_place && q == place;
      }
      if (at_place) own.insert({m.root, m.occurrences});
      return true;
    }, wide);
    EXPECT_EQ(own, plain);
  }
  EXPECT_GE(checked_instances, 1000u);
}

// The budget and the sink each end an enumeration, and say which.
TEST(MatchEnumeration, BudgetAndSinkStopIt) {
  const TimbukFile f = read_timbuk("loop.timbuk",
                                   "Ops a:0 f:1 h:2\nVars x y\nTRS R\nh(f(x),f(y)) -> a\n"
                                   "Automaton A\nStates q0 q1\nFinal States q0\nPrior\nTransitions\n"
                                   "a -> q1\nf(q1) -> q1\nf(q0) -> q1\nf(q1) -> q0\nh(q1,q1) -> q0\nh(q0,q1) -> q0\n"
                                   "Approximation N\nStates p0\nRules\n");
  Completion c(f, Limits{});
  size_t all = 0;
  EXPECT_EQ(enumerate_matches(c.automaton(), c.intersections(), c.lhs(0), [&](const Match&) { return ++all, true; })
                .end,
            EnumerationEnd::Complete);
  ASSERT_GE(all, 2u);
  struct Case {
    const char* name;
    size_t budget;
    bool sink_stops;
    EnumerationEnd end;
  };
  for (const Case& k : {Case{"budget", 1, false, EnumerationEnd::Budget},
                        Case{"sink", SIZE_MAX, true, EnumerationEnd::Stopped}}) {
    SCOPED_TRACE(k.name);
    EnumerationOptions o;
    o.budget = k.budget;
    size_t seen = 0;
    const EnumerationResult r = enumerate_matches(c.automaton(), c.intersections(), c.lhs(0), [&](const Match&) {
      ++seen;
      return !k.sink_stops;
    }, o);
    EXPECT_EQ(r.end, k.end);
    EXPECT_EQ(r.matches, seen);
    EXPECT_LT(seen, all);
  }
}

}  // namespace
}  // namespace velor::check
