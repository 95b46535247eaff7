// A ground rewriter that replays a run of the model before it is printed:
// it applies each rule to ground terms (its own matching, its own account of
// what the intruder derives) and refuses a run that the file's rules do not
// allow. It shares nothing with the attack search but the file, so a run it
// accepts is a run of the model, whatever the search got wrong.
#ifndef VELOR_CHECK_GROUND_REWRITER_H_
#define VELOR_CHECK_GROUND_REWRITER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/timbuk.h"

namespace velor::check {

// A ground term by value: a symbol of the file over its arguments. Its
// copy, destruction and comparisons walk the tree with explicit stacks (a
// term may be as deep as the input's), and compare each pair of subterms
// once, so that equal subterms cost their size, not twice per level.
struct PlainTerm {
  int32_t symbol = 0;
  std::vector<PlainTerm> args;

  PlainTerm() = default;
  PlainTerm(const PlainTerm& other);
  PlainTerm(PlainTerm&& other) noexcept = default;
  PlainTerm& operator=(const PlainTerm& other);
  PlainTerm& operator=(PlainTerm&& other) noexcept = default;
  ~PlainTerm();

  friend bool operator==(const PlainTerm& a, const PlainTerm& b) { return compare(a, b) == 0; }
  friend bool operator<(const PlainTerm& a, const PlainTerm& b) { return compare(a, b) < 0; }

  // Negative, zero or positive as `a` is before, equal to or after `b`:
  // by symbol, then argument by argument, a shorter list of arguments
  // before a longer one that starts with it.
  static int compare(const PlainTerm& a, const PlainTerm& b);
};

// One step of a run: an intruder rule applied to a ground instance of its
// left-hand side (`term`), or a protocol rule fired by role instance
// `instance` on delivery of the ground message `term` (the instance of the
// left-hand side's last argument, the message slot).
struct RunStep {
  bool firing = false;
  size_t rule = 0;
  size_t instance = 0;
  PlainTerm term;
};

struct RunToReplay {
  // Each role instance's state fact without its message slot.
  std::vector<PlainTerm> states;
  std::vector<PlainTerm> knowledge;  // what the intruder knows at the start
  std::vector<RunStep> steps;
  PlainTerm secret;  // must be derivable at the end
};

// What one step did: the rule's instantiated sides.
struct ReplayedStep {
  PlainTerm lhs, rhs;
};

struct Replay {
  bool ok = false;
  std::string failure;  // why the run was refused (the step and the reason)
  std::vector<ReplayedStep> steps;
};

// Replays `run` on the rules of `f`; `protocol[k]` says whether rule k is a
// protocol step (its left-hand side a role's state fact).
Replay replay_run(const TimbukFile& f, const std::vector<char>& protocol, const RunToReplay& run);

}  // namespace velor::check

#endif  // VELOR_CHECK_GROUND_REWRITER_H_
