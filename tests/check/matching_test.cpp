#include "check/matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "check/completion.h"
#include "check/reader.h"

namespace velor::check {
namespace {

// One way the left-hand side reaches a state, found by trying every
// transition at every node: the root's state and, per variable slot, the
// states of its occurrences.
struct LhsRun {
  State root;
  std::vector<std::vector<State>> occurrences;
  std::vector<TransitionId> used;  // per node; -1 at variables
};

// Every run of `t` in `a` whose variables' occurrences have a common term,
// from the transitions alone (not the matcher's indexes).
std::vector<LhsRun> every_run(const Automaton& a, Intersections& x, const FlatTerm& t) {
  std::vector<LhsRun> out;
  std::vector<std::vector<State>> occ(t.slot_variable.size());
  std::vector<State> at(t.nodes.size(), -1);
  std::vector<TransitionId> used(t.nodes.size(), -1);
  std::function<void(size_t)> node = [&](size_t n) {
    if (n == t.nodes.size()) {
      for (const std::vector<State>& o : occ) {
        if (o.size() > 1 && !x.non_empty(x.tuple(o))) return;
      }
      out.push_back({at[0], occ, used});
      return;
    }
    const FlatTerm::Node& v = t.nodes[n];
    const State want = at[n];
    if (v.kind == NodeKind::Variable) {
      occ[static_cast<size_t>(v.slot)].push_back(want);
      node(n + 1);
      occ[static_cast<size_t>(v.slot)].pop_back();
      return;
    }
    for (TransitionId tr = 0; tr < static_cast<TransitionId>(a.size()); ++tr) {
      if (a[tr].symbol != v.name || a[tr].target != want) continue;
      for (size_t j = 0; j < v.kids.size(); ++j) at[static_cast<size_t>(v.kids[j])] = a.args(tr)[j];
      used[n] = tr;
      node(n + 1);
    }
    used[n] = -1;
  };
  for (State q = 0; q < static_cast<State>(a.state_count()); ++q) {
    at[0] = q;
    node(0);
  }
  return out;
}

std::string random_term(std::mt19937& rng, int depth) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const int choice = pick(depth > 0 ? 6 : 2);
  if (choice == 0) return std::string(1, "xyz"[pick(3)]);
  if (choice == 1) return std::string(1, "abc"[pick(3)]);
  if (choice <= 3) return std::string(choice == 2 ? "f" : "g") + "(" + random_term(rng, depth - 1) + ")";
  return "h(" + random_term(rng, depth - 1) + "," + random_term(rng, depth - 1) + ")";
}

// A file of one rule, a random non-left-linear left-hand side over a random
// dense automaton of five states.
std::string random_file(std::mt19937& rng) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string lhs;
  while (lhs.find('(') == std::string::npos) lhs = random_term(rng, 3);
  std::string transitions;
  for (int s = 0; s < 5; ++s) transitions += std::string(1, "abc"[pick(3)]) + " -> q" + std::to_string(s) + "\n";
  const int extra = 10 + pick(50);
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

// Random dense automata and non-left-linear left-hand sides: for every run
// of the left-hand side and every transition it uses, the search anchored
// there finds a match with the run's root in which each variable that
// tells matches apart is bound to the state of one of its occurrences in
// the run. That is what joining the match's critical pair relies on: the
// run's instance is then an instance of the match. And a search reports
// each binding once, however many ways up lead to it. Checked with every
// variable telling matches apart, and with a random part of them, on whole
// enumerations (the ways up the search skips as made already included).
TEST(Matching, AnchoredSearchesCoverEveryRun) {
  size_t runs = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::string text = random_file(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
    const TimbukFile f = read_timbuk("random.timbuk", text);
    Completion c(f, Limits{});
    const FlatTerm& t = c.lhs(0);
    const std::vector<LhsRun> all = every_run(c.automaton(), c.intersections(), t);
    runs += all.size();
    const uint64_t every = (uint64_t{1} << t.slot_variable.size()) - 1;
    for (const uint64_t told : {every, static_cast<uint64_t>(pick(8)) & every}) {
      Matcher m(c.automaton(), c.intersections(), t);
      m.first_of_each_binding();
      m.distinguish(told);
      for (size_t n = 0; n < t.nodes.size(); ++n) {
        std::vector<TransitionId> anchors;
        for (const LhsRun& r : all) {
          if (r.used[n] >= 0) anchors.push_back(r.used[n]);
        }
        std::sort(anchors.begin(), anchors.end());
        anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
        for (TransitionId anchor : anchors) {
          // The root and the states of the variables told apart, per match.
          std::vector<std::vector<State>> found;
          m.anchored(static_cast<int32_t>(n), anchor, [&](const Match& match) {
            std::vector<State> key{match.root};
            for (size_t s = 0; s < t.slot_variable.size(); ++s) {
              if ((told >> s) & 1) key.push_back(match.occurrences[s][0]);
            }
            found.push_back(key);
            return true;
          });
          std::vector<std::vector<State>> sorted = found;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
              << "a binding reported twice, anchored at node " << n;
          for (const LhsRun& r : all) {
            if (r.used[n] != anchor) continue;
            const bool covered = std::any_of(found.begin(), found.end(), [&](const std::vector<State>& key) {
              if (key[0] != r.root) return false;
              size_t k = 1;
              for (size_t s = 0; s < t.slot_variable.size(); ++s) {
                if (!((told >> s) & 1)) continue;
                const std::vector<State>& o = r.occurrences[s];
                if (std::find(o.begin(), o.end(), key[k++]) == o.end()) return false;
              }
              return true;
            });
            ASSERT_TRUE(covered) << "a run at root " << r.root << " anchored at node " << n;
          }
        }
      }
    }
  }
  EXPECT_GE(runs, 1000u);
}


// Skipping states of one variable leaves out exactly the matches that bind
// it to them: the others come as without skipping, in the same order, on
// random automata, anchored at every transition of every node.
TEST(Matching, SkippedStatesLeaveTheOtherMatchesAsTheyWere) {
  size_t kept = 0, left = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    const std::string text = random_file(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
    const TimbukFile f = read_timbuk("random.timbuk", text);
    Completion c(f, Limits{});
    const FlatTerm& t = c.lhs(0);
    if (t.slot_variable.empty()) continue;
    const int32_t slot = static_cast<int32_t>(rng() % t.slot_variable.size());
    const unsigned skipped_states = rng() % 32;  // a bit per state
    const std::function<bool(State)> skip = [&](State q) { return ((skipped_states >> q) & 1) != 0; };
    Matcher m(c.automaton(), c.intersections(), t);
    m.first_of_each_binding();
    m.distinguish(uint64_t{1} << slot);
    for (size_t n = 0; n < t.nodes.size(); ++n) {
      for (TransitionId tr = 0; tr < static_cast<TransitionId>(c.automaton().size()); ++tr) {
        auto collect = [&](std::vector<std::vector<int32_t>>* out) {
          m.anchored(static_cast<int32_t>(n), tr, [&](const Match& found) {
            std::vector<int32_t> key{found.root, found.occurrences[static_cast<size_t>(slot)][0]};
            key.insert(key.end(), found.used.begin(), found.used.end());
            out->push_back(std::move(key));
            return true;
          });
        };
        std::vector<std::vector<int32_t>> all, with_skip, expected;
        m.reset(nullptr, nullptr);
        collect(&all);
        m.skip_states(slot, &skip);
        collect(&with_skip);
        for (const auto& k : all) {
          if (!skip(k[1])) expected.push_back(k);
        }
        EXPECT_EQ(with_skip, expected) << "anchored at node " << n << ", transition " << tr;
        kept += expected.size();
        left += all.size() - expected.size();
      }
    }
  }
  EXPECT_GE(kept, 100u);
  EXPECT_GE(left, 100u);
}

}  // namespace
}  // namespace velor::check
