#include "driver/run_sequence.h"

#include "automata/approximation.h"
#include "automata/encoding.h"
#include "automata/initial_automaton.h"
#include "driver/report.h"
#include "frontend/render.h"
#include "output/file_checking.h"
#include "output/input_file.h"

namespace velor {

namespace {

// What the text is made of, once every stage that may fail has run.
struct Built {
  ApproximationFunction approx;
  InitialAutomaton automaton;
  std::vector<std::string> names;
  int participants = 0;
};

Built build_output(RunContext& ctx, const TranslationResult& result) {
  Built b;
  b.approx = build_the_approximation_function(ctx, result.rewrite_rules);
  ctx.out->flush();
  b.automaton = parametrize_the_initial_state(ctx, result.prior_terms,
                                              result.initial_configuration);
  ctx.out->flush();
  b.names.reserve(result.all_variables.size() + b.approx.variables.size());
  for (Term v : result.all_variables) b.names.push_back(str_term(ctx.terms, v));
  b.names.insert(b.names.end(), b.approx.variables.begin(), b.approx.variables.end());
  b.participants = compute_nb_participants(ctx.terms, result.rewrite_rules);
  return b;
}

void write_text(RunContext& ctx, const TranslationResult& result, const Built& b,
                TextSink& sink) {
  construct_input_timbuk(ctx, result.rewrite_rules, b.approx.rules, result.signature, b.names,
                         b.automaton.states, b.automaton.final_states, b.automaton.prior,
                         b.automaton.transitions, result.extra_text, result.secret_rules, sink);
}

}  // namespace

std::string output_text(RunContext& ctx, const TranslationResult& result,
                        int* participants) {
  Built b = build_output(ctx, result);
  if (participants) *participants = b.participants;
  std::string text;
  TextSink sink(&text);
  write_text(ctx, result, b, sink);
  return text;
}

void run_sequence(RunContext& ctx, const std::string& file, Mode mode,
                  const std::string& directory, double start,
                  std::ostream& out) {
  TranslationResult result = translate_file(ctx, file, mode);
  ctx.out->flush();
  Built b = build_output(ctx, result);
  const double end = processor_time();
  check_non_left_linearity(ctx, result.rewrite_rules);
  print_success_status(directory, b.participants, end - start);
  // Written in pieces as it is rendered: the text of a large automaton can
  // be far larger than everything else the run holds.
  TextSink sink(&out);
  write_text(ctx, result, b, sink);
  out.flush();
}

}  // namespace velor
