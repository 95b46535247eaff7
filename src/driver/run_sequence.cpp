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

struct Built {
  std::string text;
  int participants = 0;
};

Built build_output(RunContext& ctx, const TranslationResult& result) {
  ApproximationFunction approx =
      build_the_approximation_function(ctx, result.rewrite_rules);
  ctx.out->flush();
  InitialAutomaton automaton = parametrize_the_initial_state(
      ctx, result.prior_terms, result.initial_configuration);
  ctx.out->flush();
  std::vector<std::string> names;
  names.reserve(result.all_variables.size() + approx.variables.size());
  for (Term v : result.all_variables) names.push_back(str_term(ctx.terms, v));
  names.insert(names.end(), approx.variables.begin(), approx.variables.end());
  Built b;
  b.text = construct_input_timbuk(
      ctx, result.rewrite_rules, approx.rules, result.signature, names,
      automaton.states, automaton.final_states, automaton.prior,
      automaton.transitions, result.extra_text, result.secret_rules);
  ctx.out->flush();
  b.participants = compute_nb_participants(ctx.terms, result.rewrite_rules);
  return b;
}

}  // namespace

std::string output_text(RunContext& ctx, const TranslationResult& result,
                        int* participants) {
  Built b = build_output(ctx, result);
  if (participants) *participants = b.participants;
  return std::move(b.text);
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
  out << b.text;
  out.flush();
}

}  // namespace velor
