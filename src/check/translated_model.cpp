#include "check/translated_model.h"

#include "check/reader.h"
#include "explain/observed_run.h"
#include "explain/source_text.h"
#include "explain/step_names.h"

namespace velor::check {

std::vector<RuleInfo> rules_of_translation(const TimbukFile& f, const ObservedRun& run) {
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

TranslatedModel translate_model(const std::string& path) {
  TranslatedModel m;
  ObservedRun run = observe_file(path, Options{}, Mode::Normal);
  if (run.ending != Ending::Success) {
    m.failure = run.ending == Ending::Failure ? run.failure_text : "not translated";
    return m;
  }
  m.file = read_timbuk(path + " (translated)", run.output);
  m.rules = rules_of_translation(m.file, run);
  m.names = value_names_from_run(run, m.file);
  m.translated = true;
  return m;
}

}  // namespace velor::check
