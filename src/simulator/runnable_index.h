// Which session rules a simulator step has to examine.
//
// Examining a rule tests its left state against the current states and its
// left message against the knowledge; the tests have effects only through
// their type-table registrations, and a registration needs a variable of
// type message facing a non-variable whose type is not message. Variables
// are never registered, so their types do not change during a simulation.
//
// A rule may be passed over at a step when neither of its tests can have an
// effect and one of them cannot fit: it is not runnable there, and the
// result and every registration, in their order, are those of examining all
// rules. Call a term closed when it holds no variable of type message. For a
// step whose knowledge and states are closed and whose states are all state
// terms (all variables there have types other than message, so they never
// register, and fit a constant only of their own type), a rule is examined
// when one of its tests may register or both may fit, where:
//   - a left state neither fits nor registers against a state with another
//     head (heads are compared first);
//   - a closed left state tests without effect, and cannot fit a state whose
//     argument at the left state's first constant argument is neither that
//     constant nor a variable;
//   - a closed left message tests without effect; without a variable, it
//     fits only an equal term when the knowledge holds no variable;
//   - iknows(X) tests without effect unless X has type message and the first
//     iknows(m) of the knowledge with m other than start has an m that is
//     not a variable and whose type is not message.
// When only the states are not closed, every rule whose left state has the
// head of a state is examined, with the rules whose message test may
// register. Any other step examines every rule.
#ifndef VELOR_SIMULATOR_RUNNABLE_INDEX_H_
#define VELOR_SIMULATOR_RUNNABLE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "core/term.h"

namespace velor {

class RunnableIndex {
 public:
  // `start` is the constant start; `indexed` the rules the index answers
  // for, in rule order (the others are never candidates).
  RunnableIndex(const RunContext& ctx, const std::vector<SessionRule>& rules,
                const std::vector<size_t>& indexed, Term start);

  // The indexed rules to examine at a step, last rule first, in *out; false
  // when the step must examine every indexed rule (out is then
  // unspecified).
  bool candidates(const std::vector<Term>& knowledge, const std::vector<Term>& states,
                  std::vector<size_t>* out);

 private:
  enum class Message : uint8_t {
    kGround,    // no variable
    kVariable,  // iknows(X)
    kClosed,    // other variables, none of type message
    kOther,
  };
  struct RuleFacts {
    Term head;
    Message message;
    bool keyed;  // a closed left state with a constant argument, the first
                 // at `position`
    uint32_t position;
    Term constant;
  };
  // (head, position, constant) and (head, position) keys.
  static uint64_t key(Term head, uint32_t position) {
    return (static_cast<uint64_t>(head.id) << 32) | position;
  }
  struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint32_t>& k) const;
  };
  using Lists = std::unordered_map<Term, std::vector<size_t>, TermHash>;

  // Per term id: 0 no, 1 yes, -1 not known yet.
  bool holds(Term t, std::vector<int8_t>& memo, bool message_only);
  bool has_var(Term t) { return holds(t, var_memo_, false); }
  bool has_message_var(Term t) { return holds(t, message_var_memo_, true); }
  bool state_may_fit(size_t rule, const std::vector<Term>& states) const;
  bool message_may_fit(size_t rule, const std::vector<Term>& knowledge);
  // Calls visit(list) with the lists of rules that may fit the states (a
  // rule may be in several).
  template <class Visit>
  void state_fit_lists(const std::vector<Term>& states, Visit&& visit) const;

  const RunContext& ctx_;
  const Term start_;
  const std::vector<SessionRule>& rules_;
  std::vector<RuleFacts> facts_;
  std::vector<size_t> always_;            // examined at every step
  std::vector<size_t> message_typed_;     // iknows(X) with X of type message
  std::vector<size_t> variable_message_;  // iknows(X)
  std::vector<size_t> ground_message_;    // left messages without a variable
  std::vector<size_t> closed_message_;    // kClosed
  Lists by_message_;                      // the same by their left message
  Lists by_head_;              // every rule not in always_
  Lists registering_by_head_;  // left state not closed
  Lists unkeyed_by_head_;      // not keyed
  std::unordered_map<std::pair<uint64_t, uint32_t>, std::vector<size_t>, PairHash> by_constant_;
  std::unordered_map<uint64_t, std::vector<size_t>> by_position_;  // keyed, by (head, position)
  std::unordered_map<Term, std::vector<uint32_t>, TermHash> positions_;  // by head
  std::vector<int8_t> var_memo_, message_var_memo_;
  std::vector<Term> heads_;  // scratch
  std::vector<size_t> scratch_;
  std::vector<Term> stack_;  // scratch of holds
};

}  // namespace velor

#endif  // VELOR_SIMULATOR_RUNNABLE_INDEX_H_
