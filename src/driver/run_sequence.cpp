#include "driver/run_sequence.h"

#include <cstddef>

#include "automata/approximation.h"
#include "automata/encoding.h"
#include "automata/initial_automaton.h"
#include "driver/report.h"
#include "driver/status_files.h"
#include "driver/text_output.h"
#include "core/render.h"
#include "output/input_file.h"
#include "output/well_formedness.h"

namespace velor {

namespace {

// The most text a run builds before it prints it; a longer text is printed
// in pieces as it is rendered, so that a large automaton does not have to
// fit in memory twice over.
constexpr size_t kHeldText = size_t{64} << 20;

// What the text is made of, once every stage that may fail has run.
struct Built {
  ApproximationFunction approx;
  InitialAutomaton automaton;
  std::vector<std::string> names;
};

Built build_output(RunContext& ctx, const TranslationResult& result) {
  Built b;
  b.approx = build_the_approximation_function(ctx, result.rewrite_rules);
  ctx.flush_out();
  b.automaton = parametrize_the_initial_state(ctx, result.prior_terms,
                                              result.initial_configuration);
  ctx.flush_out();
  b.names.reserve(result.all_variables.size() + b.approx.variables.size());
  for (Term v : result.all_variables) b.names.push_back(str_term(ctx.terms, v));
  b.names.insert(b.names.end(), b.approx.variables.begin(), b.approx.variables.end());
  return b;
}

// Returns false when the text would not fit the sink's capacity (nothing is
// written then).
bool write_text(RunContext& ctx, const TranslationResult& result, const Built& b,
                TextSink& sink) {
  return construct_input_timbuk(
      ctx.terms,
      {.rules = result.rewrite_rules, .approximation_rules = b.approx.rules,
       .signature = result.signature, .variable_names = b.names, .states = b.automaton.states,
       .prior = b.automaton.prior, .transitions = b.automaton.transitions,
       .secret_rules = result.secret_rules},
      sink);
}

}  // namespace

std::string byte_size_text(size_t bytes) {
  if (bytes % (size_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string output_text(RunContext& ctx, const TranslationResult& result,
                        int* participants, size_t max_bytes) {
  Built b = build_output(ctx, result);
  std::string text;
  {
    TextSink sink(&text, max_bytes);
    sink.set_poll(&ctx.poll);
    if (!write_text(ctx, result, b, sink)) {
      throw Failure(FailureKind::OutputTooLarge, byte_size_text(max_bytes));
    }
  }
  if (participants) *participants = count_participants(ctx.terms, result.rewrite_rules);
  return text;
}

void run_sequence(RunContext& ctx, const std::string& file, Mode mode,
                  const std::string& directory, double start,
                  RunStreams& streams) {
  TranslationResult result = translate_file(ctx, file, mode);
  ctx.flush_out();
  Built b = build_output(ctx, result);
  // The prior terms are in the automaton now: their list is given back
  // before the text is built.
  std::vector<Term>().swap(result.prior_terms);
  // The text is built before the end time is taken, as long as it stays
  // within kHeldText; past that it is not built here but rendered in pieces,
  // once through the check and once as it is printed (each rendering
  // declares the properties' operators, which the next must find as before).
  const std::string declarations = ctx.output.property_declarations;
  std::string text;
  bool held;
  {
    TextSink sink(&text, kHeldText);
    held = write_text(ctx, result, b, sink);
    if (!held && sink.wanted() > kMaxOutputBytes) {
      throw Failure(FailureKind::OutputTooLarge, byte_size_text(kMaxOutputBytes));
    }
  }
  ctx.flush_out();
  const int participants = count_participants(ctx.terms, result.rewrite_rules);
  const double end = processor_time();

  // The admissibility checks: nothing of the text and no status file has
  // been written yet, so a check that fails leaves only the failure form.
  if (held) {
    check_well_formedness(text);
  } else {
    // A text too long to hold is rendered once through the check first, so
    // that a refused text is never printed in part.
    WellFormednessCheck check;
    {
      WellFormednessStream stream(check);
      TextSink sink(&stream);
      write_text(ctx, result, b, sink);
    }
    check.finish();
    ctx.output.property_declarations = declarations;
  }

  // The text, whole and checked, before any status file: translator_status.txt
  // says "OK" only once the text has arrived.
  if (held) {
    streams.write_text(text);
  } else {
    std::ostream& out = streams.out();
    {
      TextSink sink(&out);
      write_text(ctx, result, b, sink);
    }
    finish_text_output(out);
  }

  DirectoryLock lock(directory);
  write_success_files(directory, participants, end - start);
}

}  // namespace velor
