// The printed form of an attack: ground messages in the usual notation
// ({m}_k, {|m|}_k, pairs as lists, type wrappers dropped, fresh values named
// after their variable and session) and one line per event of the run.
#ifndef VELOR_CHECK_ATTACK_TRACE_H_
#define VELOR_CHECK_ATTACK_TRACE_H_

#include <string>
#include <unordered_set>
#include <vector>

#include "check/attack_search.h"
#include "check/ground_rewriter.h"
#include "check/timbuk.h"
#include "check/value_names.h"

namespace velor::check {

class MessageText {
 public:
  // REQUIRES: f and names outlive this.
  MessageText(const TimbukFile& f, const ValueNames& names);
  std::string operator()(const PlainTerm& t) const;

 private:
  void write(const PlainTerm& t, std::string& out) const;
  const TimbukFile& f_;
  const ValueNames& names_;
  std::unordered_set<int32_t> hidden_;  // counters of fresh-value sessions (nat constants)
};

// One line per event: messages numbered, `N. FROM -> TO : MESSAGE    RULE,
// WHERE`; the intruder's deductions indented beneath.
std::vector<std::string> format_trace(const AttackResult& r);

}  // namespace velor::check

#endif  // VELOR_CHECK_ATTACK_TRACE_H_
