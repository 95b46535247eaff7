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
  for (RuleInfo& r : out) r.where.clear();
  if (!trace.assembled || trace.chosen < 0 ||
      static_cast<size_t>(trace.chosen) >= trace.executions.size()) {
    return out;
  }
  const Execution& chosen = trace.executions[static_cast<size_t>(trace.chosen)];
  const std::vector<RuleOrigin> origins = session_origins(s, trace);
  const RuleIndex index(trace.session_rules);
  for (size_t k = 0; k < out.size(); ++k) {
    if (k >= chosen.plain.size()) {
      out[k].protocol = false;
      out[k].name = intruder_rule_kind(f, k);
      continue;
    }
    const size_t n = index.find(chosen.plain[k]);
    out[k].protocol = true;
    if (n == RuleOrigin::npos) continue;
    const std::string symbol = state_symbol(s, trace.session_rules[n]);
    out[k].role = role_of_symbol(symbol);
    const TermNode& lhs = f.terms[f.rules[k].lhs];
    if (lhs.kind != NodeKind::Symbol || f.symbols[static_cast<size_t>(lhs.name)] != symbol) continue;
    out[k].name = n < origins.size() ? origin_name(src, origins[n], n) : out[k].name;
    if (n < origins.size() && origins[n].step < src.steps.size()) {
      out[k].where = where(run.file, src.steps[origins[n].step].pos);
    }
  }
  return out;
}

namespace {

// The variables of type message in `step` whose place in `used` holds
// something else: the rule reads them in one shape only.
void specialised_in(const RunContext& ctx, Term step, Term used, std::vector<std::string>* out) {
  const TermStore& s = ctx.terms;
  std::vector<std::pair<Term, Term>> todo{{step, used}};
  std::set<std::string> seen;
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    const Kind ka = s.kind(a);
    if (ka == Kind::Var) {
      if (s.kind(b) != Kind::Var && ctx.type_table.type_of(a) == ctx.message && seen.insert(s.name(a)).second) {
        out->push_back(s.name(a));
      }
      continue;
    }
    if (ka != s.kind(b)) continue;
    auto ca = s.children(a);
    auto cb = s.children(b);
    if (ca.size() != cb.size()) continue;
    for (size_t k = ca.size(); k-- > 0;) todo.push_back({ca[k], cb[k]});
  }
}

Term unwrapped(const TermStore& s, Term t) {
  while (s.kind(t) == Kind::Iknows) t = s.inner(t);
  return t;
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
    if (n == RuleOrigin::npos || n >= origins.size()) continue;
    const size_t step = origins[n].step;
    if (step >= trace.normalised.size()) continue;
    const std::vector<Term>& received = trace.normalised[step].left.received;
    if (received.size() != 1) continue;
    SpecialisedVariables v;
    v.rule = k;
    specialised_in(*run.ctx, unwrapped(s, received[0]), unwrapped(s, chosen.plain[k].lmsg), &v.variables);
    if (!v.variables.empty()) out.push_back(std::move(v));
  }
  return out;
}

RunExecutability executability_of_run(const ObservedRun& run, const Limits& limits) {
  RunExecutability out;
  if (run.ending != Ending::Success) return out;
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
  cr.executability = check_executability(f, c, protocol, out.outcome == Outcome::Fixpoint);
  out.checked = cr.executability.checked;
  out.runs = cr.executability.runs();
  out.lines = executability_lines(cr);
  return out;
}

}  // namespace velor::check
