#include "driver/translation_run.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "automata/encoding.h"
#include "core/failure.h"
#include "core/render.h"
#include "driver/report.h"
#include "frontend/parser.h"
#include "output/well_formedness.h"

namespace velor {

namespace {

// Adds up the processor time of the session simulation, and passes what it
// is told on to the request's own observer.
class SimulationClock : public StageObserver {
 public:
  explicit SimulationClock(StageObserver* next) : next_(next) {}
  void stage_started(PipelineStage stage) override {
    if (next_) next_->stage_started(stage);
    if (stage == PipelineStage::SessionSimulation) started_ = processor_time();
  }
  void stage_ended(PipelineStage stage) override {
    if (stage == PipelineStage::SessionSimulation) seconds += processor_time() - started_;
    if (next_) next_->stage_ended(stage);
  }
  double seconds = 0;

 private:
  StageObserver* next_;
  double started_ = 0;
};

// The stages, in order; a failure propagates out of it.
void run_stages(TranslationRun& run, const RunRequest& request, StageTimes& times) {
  RunContext& ctx = *run.ctx;
  // Each stage's time is taken from where the one before ended.
  double at = processor_time();
  const auto lap = [&at](double& stage) {
    const double now = processor_time();
    stage = now - at;
    at = now;
  };

  ctx.poll_bounds();
  ParseReturn parsed = parse_specification(ctx, request.text);
  lap(times.parse);

  ctx.poll_bounds();
  SimulationClock simulation(request.stages);
  run.result = translate_parsed(ctx, std::move(parsed), request.mode, &simulation);
  ctx.flush_out();
  times.simulation = simulation.seconds;
  lap(times.pipeline);

  ctx.poll_bounds();
  TranslationResult& result = run.result;
  run.approximation = build_the_approximation_function(ctx, result.rewrite_rules);
  ctx.flush_out();
  run.automaton =
      parametrize_the_initial_state(ctx, result.prior_terms, result.initial_configuration);
  ctx.flush_out();
  run.variable_names.reserve(result.all_variables.size() + run.approximation.variables.size());
  for (Term v : result.all_variables) run.variable_names.push_back(str_term(ctx.terms, v));
  run.variable_names.insert(run.variable_names.end(), run.approximation.variables.begin(),
                            run.approximation.variables.end());
  // The prior terms are in the automaton now: their list is given back
  // before the text is built.
  std::vector<Term>().swap(result.prior_terms);

  // The text is held as long as it stays within the held size; past that it
  // is not built here but rendered in pieces, once through the check and
  // once by the caller (each rendering gives the same bytes).
  const size_t max_bytes = request.bounds.max_output_bytes;
  const size_t capacity = std::min(request.held_bytes, max_bytes);
  {
    TextSink sink(&run.output, capacity);
    sink.set_poll(&ctx.poll);
    run.held = render_output_text(run, sink);
    if (!run.held && (capacity == max_bytes || sink.wanted() > max_bytes)) {
      throw Failure(FailureKind::OutputTooLarge, byte_size_text(max_bytes));
    }
  }
  ctx.flush_out();
  run.participants = count_participants(ctx.terms, result.rewrite_rules);
  lap(times.output);

  // The admissibility checks: a text they refuse is never printed, not even
  // in part.
  ctx.poll_bounds();
  if (run.held && !ctx.poll) {
    check_well_formedness(run.output);
  } else if (run.held) {
    // Under bounds, in pieces, with the bounds looked at between them.
    constexpr size_t kCheckPiece = size_t{1} << 20;
    WellFormednessCheck check;
    for (size_t from = 0; from < run.output.size(); from += kCheckPiece) {
      check.feed(std::string_view(run.output).substr(from, kCheckPiece));
      ctx.poll_bounds();
    }
    check.finish();
  } else {
    // A text too long to hold is rendered once through the check.
    WellFormednessCheck check;
    {
      WellFormednessStream stream(check);
      TextSink sink(&stream);
      sink.set_poll(&ctx.poll);
      render_output_text(run, sink);
    }
    check.finish();
  }
  lap(times.check);
}

}  // namespace

std::string byte_size_text(size_t bytes) {
  if (bytes % (size_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool render_output_text(TranslationRun& run, TextSink& sink) {
  const TranslationResult& result = run.result;
  const InitialAutomaton& automaton = run.automaton;
  return construct_input_timbuk(
      run.ctx->terms,
      {.rules = result.rewrite_rules, .approximation_rules = run.approximation.rules,
       .signature = result.signature, .variable_names = run.variable_names,
       .states = automaton.states, .prior = automaton.prior,
       .transitions = automaton.transitions, .secret_rules = result.secret_rules},
      sink);
}

TranslationRun run_translation(const RunRequest& request) {
  TranslationRun run;
  run.ctx = std::make_unique<RunContext>(RunContext::StreamsOnFirstUse{});
  RunContext& ctx = *run.ctx;
  ctx.options = request.options;
  ctx.poll = request.bounds.poll;
  ctx.observer = request.observer;
  // A string stream costs the set-up of a locale: it is made only when the
  // diagnostics are captured.
  std::optional<std::ostringstream> captured;
  if (request.diagnostic_streams) {
    ctx.make_stream = request.diagnostic_streams;
  } else {
    captured.emplace();
    ctx.out = &*captured;
    ctx.err = &*captured;
  }
  StageTimes times;
  run.ending = run_to_ending([&] { run_stages(run, request, times); });
  run.times = times;
  if (captured) {
    run.diagnostics = captured->str();
    ctx.out = nullptr;
    ctx.err = nullptr;
  }
  ctx.poll = nullptr;
  return run;
}

}  // namespace velor
