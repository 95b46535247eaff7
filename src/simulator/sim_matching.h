// The simulator's typed matching: the test that decides whether a rule's term
// fits a current term (and records the matched terms of message variables in
// the type table), the bindings of a successful test, their application to a
// rule's terms, and the two list helpers built on the test.
#ifndef VELOR_SIMULATOR_SIM_MATCHING_H_
#define VELOR_SIMULATOR_SIM_MATCHING_H_

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "core/term.h"

namespace velor {

// Scratch state of the matching test, kept by one simulation so that its
// many tests reuse their buffers. Holds no result between two tests.
struct Matcher {
  explicit Matcher(RunContext& ctx);
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  struct Frame {
    Term a, b;
    uint8_t shape;     // how the components are visited
    bool ok;           // crypt-like: result of the second component
    bool equal_len;    // sequences: both sequences have the same length
    uint32_t next;     // index of the component under test
    uint32_t count;    // sequences: length of the common prefix
    uint32_t epoch;    // type changes seen when the frame was opened
  };

  RunContext& ctx;
  Term start;    // Const "start"
  Term message;  // Const "message"
  std::vector<Frame> stack;
  // Results of component pairs already decided, each with the number of
  // type changes seen when it was decided; kept from one test to the next
  // while no type answer changes. Filled only once a test has opened many
  // pairs (terms that share subterms heavily).
  std::unordered_map<uint64_t, std::pair<bool, uint32_t>> memo;
  uint32_t epoch = 0;
  uint32_t memo_epoch = 0;  // the epoch the memo's entries belong to
  uint64_t opened = 0;
  // Pairs of terms opened by all the tests so far: the matching work.
  uint64_t work = 0;
};

// session_fits: does the rule's term t1 fit the current
// term t2? The first rule that applies decides:
//   1. two constants fit when their names are equal;
//   2. otherwise the constant "start" fits nothing;
//   3. two variables fit when their types are equal or one is "message";
//   4. a variable X against a non-variable u (whichever side X is on) fits
//      when the types are equal, or when X has type "message", in which case
//      u is added to the type table under "message";
//   5. the same alternative on both sides: pair, xor, exp element by element
//      from the first, stopping at the first misfit (the common prefix is
//      tested, then sequences of different lengths fail); crypt, scrypt,
//      apply both components, the second first, both always tested;
//      inv, nonce, sk, pk, iknows their inner terms; Abstraction and
//      StateFact equal heads, then their arguments as a sequence; App equal
//      names, then its arguments;
//   6. nothing else fits (a Fresh atom never fits another Fresh).
// Runs with an explicit stack, so current terms of any depth are fine.
bool session_fits(Matcher& m, Term t1, Term t2);
bool session_fits(RunContext& ctx, Term t1, Term t2);

// session_match: the bindings of a test that succeeded, without
// side effect. A variable t1 is bound to t2, or to itself when t2 is a
// variable; a variable t2 is bound to t1; two equal constants give the pair
// (t1, t2); equal structures give the bindings of their components in
// component order (heads and names are not components); anything else none.
Subst session_match(const TermStore& s, Term t1, Term t2);

// find_a_term_unifiable: the bindings with the first element of l that t fits
// ([] when there is none, or when that match binds nothing).
Subst find_a_term_unifiable(Matcher& m, Term t, const std::vector<Term>& l);
Subst find_a_term_unifiable(RunContext& ctx, Term t, const std::vector<Term>& l);

// remove_fitting: l without the elements that t fits, testing them first to
// last.
std::vector<Term> remove_fitting(Matcher& m, Term t, const std::vector<Term>& l);
std::vector<Term> remove_fitting(RunContext& ctx, Term t, const std::vector<Term>& l);

// A substitution with quick access to the first binding of each variable.
struct FirstBindings {
  explicit FirstBindings(const Subst& s);
  // The first term bound to v, or an invalid term.
  Term find(Term v) const;

  const Subst& subst;
  // For long substitutions: (variable id, position of its first binding),
  // sorted by variable.
  std::vector<std::pair<uint32_t, uint32_t>> index;
};

// apply_modifications_simulator: t with its variables replaced by their first
// bindings. Descends into pair, xor, exp (elements first to last), crypt,
// scrypt, apply (second component first), inv, nonce, sk, pk, iknows, the
// arguments of Abstraction and StateFact (head kept) and App (name kept);
// every other alternative is kept as it is. An unbound variable writes
// "\n\n" X "\n\n" and the pairs "(a,b)" joined by "," to *ctx.err (while
// the run's diagnostics stay below kMaxDiagnosticBytes), then raises
// RuleNotInstantiable.
Term apply_modifications_simulator(RunContext& ctx, const FirstBindings& s, Term t);
Term apply_modifications_simulator(RunContext& ctx, const Subst& s, Term t);

// instantiate_secret: term, label, set and every member instantiated, in that
// order.
Secret instantiate_secret(RunContext& ctx, const FirstBindings& s, const Secret& sec);
Secret instantiate_secret(RunContext& ctx, const Subst& s, const Secret& sec);

}  // namespace velor

#endif  // VELOR_SIMULATOR_SIM_MATCHING_H_
