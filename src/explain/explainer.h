// The builder of one account, shared by the files that write its parts
// (explanation.cpp: the frame, successes and refusals; failure_accounts.cpp:
// the failures; execution_account.cpp: executions and where they stop).
// Internal to velor-explain's accounts.
#ifndef VELOR_EXPLAIN_EXPLAINER_H_
#define VELOR_EXPLAIN_EXPLAINER_H_

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "explain/explanation.h"
#include "driver/step_names.h"
#include "explain/step_text.h"

namespace velor {

class Explainer {
 public:
  // REQUIRES: run.ctx is set (observe_file and observe_text set it).
  Explainer(ObservedRun& run, const AccountSettings& settings);
  Account account();

 private:
  // ---- writing ----
  // A line of the account that explains the cause (also in Account::causes).
  void say(const std::string& line);
  // A line of the account kept out of Account::causes (listings that have
  // their own field).
  void print(const std::string& line);
  void headline(const std::string& what);
  void show_position(SourcePos pos);
  // How many of `count` items a listing shows; prints "... and N more"
  // (through `print`) when called with `shown` after the listing.
  size_t listed(size_t count) const;
  void more(size_t count, const std::string& indent = "  ");

  // ---- the specification ----
  std::string render(Term t) const;
  std::string shown_term(Term t) const;  // rendered in the user's names
  std::string rule_name(size_t k) const;
  std::string rule_role(size_t k) const;
  std::string rule_with_line(size_t k) const;  // "step_1 (spec.if:18)"
  int rule_line(size_t k) const;
  // The written form of the step a session rule comes from (receiving side)
  // and of the step whose right side it sends (the merged one, if any).
  const WrittenStep* written_receiver(size_t k);
  const WrittenStep* written_sender(size_t k);
  const WrittenStep* written(size_t step);
  std::string received_text(size_t k);
  std::string sent_text(size_t k);
  bool role_in_initial_state(const std::string& state_symbol) const;
  int properties_line() const;

  // ---- accounts (explanation.cpp) ----
  void syntax_error();
  // A refused construct: `why` it is refused, and the kind's remedy.
  void refusal(const std::string& why);
  void rejection();
  void success();
  void sessions();
  void secrets();
  void output_parts();
  void notes();
  void verdict();

  // ---- accounts (failure_accounts.cpp) ----
  void failure_ending();
  // The texts of the run's failure kind, and its remedy said.
  const FailureRow& texts() const;
  void say_remedy();
  void refused_construct();
  void too_deep();
  void no_rule_unifiable();
  void too_deep_term();
  void simulator_failure();
  void not_instantiable();
  bool explain_unbound(const std::string& variable);
  void start_hints();
  void session_start();
  void variables_in_initial_state();
  void abstraction_not_protected();
  void ill_formed_output();
  void no_secret_to_check();
  void too_many_instances();
  void inconsistency();
  void generic_failure();
  void other_failure();
  std::string stage_reached() const;
  std::string agent_list() const;

  // ---- executions (execution_account.cpp) ----
  std::vector<size_t> fired_indexes(const Execution& e) const;
  void list_execution(const Execution& e, bool with_sent_terms);
  void rules_not_fired();
  void where_it_stops(const Execution& e, const std::vector<size_t>& fired,
                      const std::vector<bool>& was_fired);
  void honest_execution();

  ObservedRun& run_;
  const AccountSettings settings_;
  const TermStore& s_;
  const SourceInfo& src_;
  const PipelineTrace& trace_;
  const Term nil_;  // iknows(nil): a rule that sends nothing
  std::vector<RuleOrigin> origins_;
  RuleIndex index_;
  std::unique_ptr<LineStarts> lines_;  // built when a step is first read
  std::vector<WrittenStep> written_;
  std::vector<bool> written_read_;
  Account a_;
  std::ostringstream out_;
  bool in_body_ = false;
};

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLAINER_H_
