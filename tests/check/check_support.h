// Helpers of the velor-check tests: running the built binary (through the
// tests' runner, support/binary_runner.h), ground terms and explicit rewriting, and a small
// JSON validator.
#ifndef VELOR_TESTS_CHECK_CHECK_SUPPORT_H_
#define VELOR_TESTS_CHECK_CHECK_SUPPORT_H_

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/automaton.h"
#include "check/timbuk.h"
#include "support/binary_runner.h"

namespace velor::check::testing {

using velor::testing::RunResult;
using velor::testing::ScratchDir;

// Runs velor-check from `dir` with `args`, with 120 s of processor time
// (only to turn a hang into a failure).
inline RunResult run_check_binary(const ScratchDir& dir, const std::vector<std::string>& args) {
  velor::testing::ChildSetup setup;
  setup.cpu_seconds = 120;
  return dir.run_program(VELOR_CHECK_BINARY, args, setup);
}

// A ground term over the symbols of a file (by number).
struct Tree {
  // Index into the file's symbols and arity tables, so a Tree has a meaning only together with the
  // TimbukFile it was built from.
  int32_t symbol = 0;
  std::vector<Tree> kids;
  // Orders by root symbol, then by the subterms from left to right. std::set<Tree> in reachable
  // needs it, and it must agree with operator== on which terms are equal.
  friend bool operator<(const Tree& a, const Tree& b) {
    if (a.symbol != b.symbol) return a.symbol < b.symbol;
    return a.kids < b.kids;
  }
  friend bool operator==(const Tree& a, const Tree& b) {
    return a.symbol == b.symbol && a.kids == b.kids;
  }
};

// Counts levels, not edges: a constant has depth 1 and f(a) has depth 2. The max_depth parameters
// below count in the same way.
inline size_t depth(const Tree& t) {
  size_t d = 0;
  for (const Tree& k : t.kids) d = std::max(d, depth(k));
  return d + 1;
}

inline std::string show(const TimbukFile& f, const Tree& t) {
  std::string s = f.symbols[static_cast<size_t>(t.symbol)];
  if (t.kids.empty()) return s;
  s += "(";
  for (size_t k = 0; k < t.kids.size(); ++k) s += (k ? "," : "") + show(f, t.kids[k]);
  return s + ")";
}

// Whether the automaton takes t to q (its transitions are saturated along
// its epsilon transitions, so the transitions alone decide).
inline bool recognised(const Automaton& a, const Tree& t, State q) {
  // A transition fits when each subterm is recognised in the argument state at its position; a
  // constant needs only a transition into q. Each call goes one level down the term, so cycles in
  // the automaton cannot keep the recursion going.
  for (TransitionId tr : a.by_target(t.symbol, q)) {
    bool all = true;
    for (size_t k = 0; k < t.kids.size() && all; ++k) all = recognised(a, t.kids[k], a.args(tr)[k]);
    if (all) return true;
  }
  return false;
}

// The terms of at most `max_depth` levels the file's initial transitions
// take to q, at most `cap` of them.
inline std::vector<Tree> initial_language(const TimbukFile& f, State q, size_t max_depth, size_t cap) {
  std::vector<Tree> out;
  // Ends the recursion, which a transition such as pair(q,q) -> q would otherwise continue for
  // ever.
  if (max_depth == 0) return out;
  for (const FlatTransition& t : f.transitions) {
    if (t.target != q) continue;
    std::vector<std::vector<Tree>> choices;
    bool possible = true;
    for (State s : t.args) {
      // The cap holds for each argument's list as well, so when it is reached the result is a
      // sample of the language and not the whole of it.
      choices.push_back(initial_language(f, s, max_depth - 1, cap));
      possible = possible && !choices.back().empty();
    }
    // An argument state without terms gives no tree, and choices[k][at[k]] below would read past
    // the end of its empty list.
    if (!possible) continue;
    // One index per argument, counted like an odometer whose first wheel turns fastest. With lists
    // of 2 and 3 terms the order is (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); then k reaches 2 and
    // the loop ends. A constant has no wheels and gives one tree.
    std::vector<size_t> at(choices.size(), 0);
    for (;;) {
      Tree tree{t.symbol, {}};
      for (size_t k = 0; k < choices.size(); ++k) tree.kids.push_back(choices[k][at[k]]);
      // Different transitions or argument states can give the same term, so duplicates are dropped
      // and the cap counts distinct terms.
      if (std::find(out.begin(), out.end(), tree) == out.end()) out.push_back(tree);
      if (out.size() >= cap) return out;
      size_t k = 0;
      while (k < at.size() && ++at[k] == choices[k].size()) at[k++] = 0;
      if (k >= at.size()) break;
    }
  }
  return out;
}

// Matches pattern `p` of the file (variables bind subtrees, a repeated
// variable must bind equal subtrees) against t.
inline bool match(const TimbukFile& f, TermId p, const Tree& t, std::map<int32_t, Tree>* env) {
  const TermNode& n = f.terms[p];
  if (n.kind == NodeKind::Variable) {
    auto it = env->find(n.name);
    // For g(x,x) against g(a,b), x is bound to a first; the second x then compares a with b and
    // the match fails.
    if (it != env->end()) return it->second == t;
    env->emplace(n.name, t);
    return true;
  }
  // The sizes are compared before the loop because it indexes t.kids by the pattern's arguments.
  if (n.kind != NodeKind::Symbol || n.name != t.symbol || n.args.size() != t.kids.size()) return false;
  for (size_t k = 0; k < n.args.size(); ++k) {
    if (!match(f, n.args[k], t.kids[k], env)) return false;
  }
  return true;
}

// Each variable of p must be bound in env: at() throws std::out_of_range for one that the
// left-hand side did not bind.
inline Tree instantiate(const TimbukFile& f, TermId p, const std::map<int32_t, Tree>& env) {
  const TermNode& n = f.terms[p];
  if (n.kind == NodeKind::Variable) return env.at(n.name);
  Tree t{n.name, {}};
  for (TermId a : n.args) t.kids.push_back(instantiate(f, a, env));
  return t;
}

// Every term one rewrite step away from t.
inline void one_step(const TimbukFile& f, const Tree& t, std::vector<Tree>* out) {
  for (const RewriteRule& r : f.rules) {
    std::map<int32_t, Tree> env;
    if (match(f, r.lhs, t, &env)) out->push_back(instantiate(f, r.rhs, env));
  }
  for (size_t k = 0; k < t.kids.size(); ++k) {
    std::vector<Tree> inner;
    one_step(f, t.kids[k], &inner);
    for (Tree& i : inner) {
      Tree copy = t;
      copy.kids[k] = std::move(i);
      out->push_back(std::move(copy));
    }
  }
}

// The terms reachable from `from` in at most `steps` rewrite steps, without
// terms deeper than `max_depth` levels.
inline std::set<Tree> reachable(const TimbukFile& f, const std::vector<Tree>& from, size_t steps,
                                size_t max_depth) {
  // The depth limit applies to successors only; the start terms go in as given.
  std::set<Tree> seen(from.begin(), from.end());
  std::vector<Tree> frontier = from;
  for (size_t s = 0; s < steps && !frontier.empty(); ++s) {
    std::vector<Tree> next;
    for (const Tree& t : frontier) {
      std::vector<Tree> succ;
      one_step(f, t, &succ);
      for (Tree& u : succ) {
        // A term that is too deep is neither kept nor expanded, so whatever is reachable only
        // through it is missed. The insert copies u and comes before the move; only new terms
        // enter the next frontier, so rewriting in a circle dies out.
        if (depth(u) <= max_depth && seen.insert(u).second) next.push_back(std::move(u));
      }
    }
    frontier = std::move(next);
  }
  return seen;
}

// Every ground term of at most `max_depth` levels over the file's symbols.
inline std::vector<Tree> all_terms(const TimbukFile& f, size_t max_depth) {
  std::vector<Tree> out;
  if (max_depth == 0) return out;
  // Holds the terms of every smaller depth, not just the next one down, so subterms of unequal
  // depth are combined too.
  const std::vector<Tree> below = all_terms(f, max_depth - 1);
  for (size_t s = 0; s < f.symbols.size(); ++s) {
    const int ar = f.arity[s];
    if (ar == 0) {
      out.push_back(Tree{static_cast<int32_t>(s), {}});
      continue;
    }
    // At max_depth 1 there are no subterms to choose from, and below[0] would not exist.
    if (below.empty()) continue;
    std::vector<size_t> at(static_cast<size_t>(ar), 0);
    for (;;) {
      Tree t{static_cast<int32_t>(s), {}};
      for (size_t k : at) t.kids.push_back(below[k]);
      out.push_back(std::move(t));
      size_t k = 0;
      while (k < at.size() && ++at[k] == below.size()) at[k++] = 0;
      if (k >= at.size()) break;
    }
  }
  return out;
}

// A small validator of one JSON value (RFC 8259 grammar, no extensions).
class JsonValidator {
 public:
  static bool valid(const std::string& s) {
    JsonValidator v(s);
    v.blank();
    if (!v.value(0)) return false;
    v.blank();
    // Text left after the value makes the input invalid; a final newline is skipped as blank.
    return v.at_ == s.size();
  }

 private:
  explicit JsonValidator(const std::string& s) : s_(s) {}
  void blank() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  // Skips blanks first, so callers need not do so before punctuation; on false nothing but blanks
  // has been consumed.
  bool eat(char c) {
    blank();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool value(int depth) {
    // Bounds the recursion, so deeply nested input is refused instead of exhausting the stack.
    if (depth > 100) return false;
    blank();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      // The empty object is settled here, so the loop can demand a key after each comma and
      // {"a":1,} is refused.
      if (eat('}')) return true;
      do {
        blank();
        if (!string() || !eat(':') || !value(depth + 1)) return false;
      } while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      ++at_;
      if (eat(']')) return true;
      do {
        if (!value(depth + 1)) return false;
      } while (eat(','));
      return eat(']');
    }
    if (c == '"') return string();
    for (const char* w : {"true", "false", "null"}) {
      if (s_.compare(at_, std::string(w).size(), w) == 0) {
        at_ += std::string(w).size();
        return true;
      }
    }
    return number();
  }
  bool string() {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size()) {
      // Read as unsigned because, where char is signed, bytes from 0x80 up would be negative and
      // fail the control character test below. Such bytes are accepted without a check of their
      // UTF-8 form.
      const unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_++]))) return false;
          }
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool number() {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
    // No digit may follow a leading zero: for 01 this stops after the 0, and the leftover 1 is
    // refused by the caller.
    if (s_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    return at_ > start;
  }

  // Only a reference, so the text must outlive the validator; valid() ensures it by keeping the
  // validator local.
  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace velor::check::testing

#endif  // VELOR_TESTS_CHECK_CHECK_SUPPORT_H_
