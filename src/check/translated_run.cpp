/*
 * Connects a translated file with what the translation recorded while producing it. Rewrite rule k
 * is paired by position with rule k of the chosen execution; that rule is looked up among the
 * session rules, and its origin leads to a step of the specification. Names, places and
 * specialised variables all come through this chain. The executability check reads the output
 * back, runs the completion on it, and uses the same rule descriptions to tell protocol rules from
 * the intruder's.
 */
#include "check/translated_run.h"

#include <set>

#include "check/executability.h"
#include "check/reader.h"
#include "driver/source_text.h"
#include "driver/step_names.h"

namespace velor::check {

std::vector<RuleInfo> rules_from_run(const TimbukFile& f, const ObservedRun& run) {
  std::vector<RuleInfo> out = rules_from_input(f);
  const TermStore& s = run.ctx->terms;
  const PipelineTrace& trace = run.observer.pipeline;
  const SourceInfo& src = run.observer.source;
  // Cleared before the early return, so a place is present only when a step of the specification
  // supplies it.
  for (RuleInfo& r : out) r.where.clear();
  if (!trace.assembled || trace.chosen < 0 ||
      static_cast<size_t>(trace.chosen) >= trace.executions.size()) {
    return out;
  }
  const Execution& chosen = trace.executions[static_cast<size_t>(trace.chosen)];
  const std::vector<RuleOrigin> origins = session_origins(s, trace);
  const RuleIndex index(trace.session_rules);
  for (size_t k = 0; k < out.size(); ++k) {
    // With 5 rules in the chosen execution, rules 0 to 4 are the protocol's and those from 5 on
    // are named by their intruder kind.
    if (k >= chosen.plain.size()) {
      out[k].protocol = false;
      out[k].name = intruder_rule_kind(f, k);
      continue;
    }
    const size_t n = index.find(chosen.plain[k]);
    out[k].protocol = true;
    // A rule with no session rule behind it still counts as protocol, and keeps the name and role
    // read from the input.
    if (n == RuleOrigin::npos) continue;
    const std::string symbol = state_symbol(s, trace.session_rules[n]);
    out[k].role = role_of_symbol(symbol);
    const TermNode& lhs = f.terms[f.rules[k].lhs];
    // Pairing by position is confirmed here: unless the rule's root is the state symbol of the
    // session rule, the step's name and place are not applied. The role has been set by then.
    if (lhs.kind != NodeKind::Symbol || f.symbols[static_cast<size_t>(lhs.name)] != symbol) continue;
    out[k].name = n < origins.size() ? origin_name(src, origins[n], n) : out[k].name;
    if (n < origins.size() && origins[n].step < src.steps.size()) {
      out[k].where = where(run.file, src.steps[origins[n].step].pos);
    }
  }
  return out;
}

namespace {

// The variables of type message in the terms a step receives, each once.
std::vector<std::string> message_variables(const RunContext& ctx, const std::vector<Term>& received) {
  const TermStore& s = ctx.terms;
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Terms go on the stack in reverse, as do children below, so variables are reported in reading
  // order, left to right.
  std::vector<Term> todo(received.rbegin(), received.rend());
  while (!todo.empty()) {
    const Term t = todo.back();
    todo.pop_back();
    if (s.kind(t) == Kind::Var) {
      if (ctx.type_table.type_of(t) == ctx.message && seen.insert(s.name(t)).second) out.push_back(s.name(t));
      continue;
    }
    auto kids = s.children(t);
    for (size_t k = kids.size(); k-- > 0;) todo.push_back(kids[k]);
  }
  return out;
}

// The names of the variables of the message a rule receives (the last
// argument of its state fact, below iknows).
std::set<std::string> received_variables(const TimbukFile& f, size_t rule) {
  std::set<std::string> out;
  const TermNode& lhs = f.terms[f.rules[rule].lhs];
  if (lhs.kind != NodeKind::Symbol || lhs.args.empty()) return out;
  std::vector<TermId> todo{lhs.args.back()};
  while (!todo.empty()) {
    const TermNode& n = f.terms[todo.back()];
    todo.pop_back();
    if (n.kind == NodeKind::Variable) out.insert(f.variables[static_cast<size_t>(n.name)]);
    todo.insert(todo.end(), n.args.begin(), n.args.end());
  }
  return out;
}

}  // namespace

std::vector<SpecialisedVariables> specialised_variables(const TimbukFile& f, const ObservedRun& run) {
  std::vector<SpecialisedVariables> out;
  if (!run.ctx) return out;
  const TermStore& s = run.ctx->terms;
  const PipelineTrace& trace = run.observer.pipeline;
  if (!trace.assembled || trace.chosen < 0 || static_cast<size_t>(trace.chosen) >= trace.executions.size()) {
    return out;
  }
  const Execution& chosen = trace.executions[static_cast<size_t>(trace.chosen)];
  const std::vector<RuleOrigin> origins = session_origins(s, trace);
  const RuleIndex index(trace.session_rules);
  for (size_t k = 0; k < chosen.plain.size() && k < f.rules.size(); ++k) {
    const size_t n = index.find(chosen.plain[k]);
    // Rules whose origin cannot be traced to a normalised step are passed over, so their absence
    // from the result does not show that nothing was specialised.
    if (n == RuleOrigin::npos || n >= origins.size()) continue;
    const size_t step = origins[n].step;
    if (step >= trace.normalised.size()) continue;
    // A variable of the specification is written V followed by the state
    // symbol of its role (or of the role of a merged step) in the rules.
    const std::set<std::string> kept = received_variables(f, k);
    SpecialisedVariables v;
    v.rule = k;
    for (const std::string& name : message_variables(*run.ctx, trace.normalised[step].left.received)) {
      bool found = false;
      // The set is sorted, so the names that start with `name` lie together from lower_bound on.
      // For M, "Mstate_Bob" leaves "state_Bob" and counts as found, while "M2state_Bob" leaves
      // "2state_Bob" and does not.
      for (auto it = kept.lower_bound(name); it != kept.end() && it->compare(0, name.size(), name) == 0; ++it) {
        const std::string rest = it->substr(name.size());
        found = found || rest.empty() || rest.rfind("state_", 0) == 0;
      }
      if (!found) v.variables.push_back(name);
    }
    if (!v.variables.empty()) out.push_back(std::move(v));
  }
  return out;
}

RunExecutability executability_of_run(const ObservedRun& run, const Limits& limits) {
  RunExecutability out;
  // The defaults returned here have `runs` true and `checked` false, so a caller has to look at
  // `checked` before trusting `runs`.
  if (run.ending.kind != RunEnding::Kind::Success) return out;
  const TimbukFile f = read_timbuk((run.file.empty() ? std::string("<stdin>") : run.file) + " (translated)", run.output);
  Completion c(f, limits);
  out.outcome = c.run();
  CheckRun cr;
  cr.input = run.file;
  cr.translated = true;
  cr.rules = rules_from_run(f, run);
  cr.outcome = out.outcome;
  std::vector<char> protocol;
  for (const RuleInfo& r : cr.rules) protocol.push_back(r.protocol ? 1 : 0);
  // The last argument tells the check whether the completion reached its fixpoint or stopped
  // earlier.
  cr.executability = check_executability(f, c, protocol, out.outcome == Outcome::Fixpoint);
  out.checked = cr.executability.checked;
  out.runs = cr.executability.runs();
  out.lines = executability_lines(cr);
  out.json = executability_json(cr);
  return out;
}

}  // namespace velor::check
