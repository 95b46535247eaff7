// One translation run, as every program that translates runs it: parse,
// translation pipeline, approximation function and initial automaton, output
// text, participant count and the well-formedness check of the text. velor
// prints the text and writes its status files after it; velor-explain
// explains the run and velor-check completes the text's automaton.
#ifndef VELOR_DRIVER_TRANSLATION_RUN_H_
#define VELOR_DRIVER_TRANSLATION_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "automata/approximation.h"
#include "automata/initial_automaton.h"
#include "core/model.h"
#include "core/run_context.h"
#include "driver/run_ending.h"
#include "output/input_file.h"
#include "translator/pipeline.h"

namespace velor {

// The longest completion-tool text a run builds: a longer one ends the run
// with Output.OutputTooLarge before any of it is printed. Its writing alone
// would take seconds, and no completion tool reads a text this large.
inline constexpr size_t kMaxOutputBytes = size_t{8} << 30;

// A size as the reports say it: "4 GiB", "120 MiB", else "N bytes".
std::string byte_size_text(size_t bytes);

// The bounds of a run: the longest output text (longer: Output.OutputTooLarge
// carrying byte_size_text of it), and what the stages call between pieces of
// their work (RunContext::poll, also called between the stages and between
// pieces of the check); it may throw a Failure, which ends the run as any
// failure does. velor sets no poll; velor-check sets its clock and memory
// bound.
struct TranslationBounds {
  size_t max_output_bytes = kMaxOutputBytes;
  std::function<void()> poll;
};

// What a run is asked to do.
struct RunRequest {
  std::string_view text;  // the specification's text, read by the caller
  Options options;
  Mode mode = Mode::Normal;
  TranslationBounds bounds;
  // The longest text held whole in TranslationRun::output. A longer one
  // (within bounds.max_output_bytes) is not held: it is checked as it is
  // rendered, and render_output_text renders it again. Default: every text
  // within the bounds is held.
  size_t held_bytes = SIZE_MAX;
  // Where the stages' diagnostics go: onto the stream `diagnostic_streams`
  // makes (false: the standard output's, true: the standard error's) when
  // first written to; when it is not set, into TranslationRun::diagnostics.
  std::function<std::ostream&(bool err)> diagnostic_streams;
  // Optional observers: the explain tables the parser and the pipeline fill,
  // and the observer told when the pipeline's stages start and end.
  RunObserver* observer = nullptr;
  StageObserver* stages = nullptr;
};

// Processor seconds of each stage (the simulation is part of the pipeline;
// the output is the approximation function, the initial automaton, the text
// and the participant count). A stage that did not end (the run failed
// before or in it) counts 0.
struct StageTimes {
  double parse = 0, pipeline = 0, simulation = 0, output = 0, check = 0;
  // From the parse to the built text, the check left out.
  double to_text() const { return parse + pipeline + output; }
};

struct TranslationRun {
  RunEnding ending;
  // The context the stages ran in: its term store holds the terms of every
  // product below (set by run_translation).
  std::unique_ptr<RunContext> ctx;

  // The stages' products, each set once its stage has succeeded.
  TranslationResult result;  // its prior terms are given back once in the automaton
  ApproximationFunction approximation;
  InitialAutomaton automaton;
  std::vector<std::string> variable_names;  // the output's variables, in order
  int participants = 0;

  // Success: the output text, checked, when `held`; otherwise empty, and
  // render_output_text renders it.
  std::string output;
  bool held = true;

  // The diagnostics, when the request gave no streams for them (velor's
  // standard output and standard error before the result).
  std::string diagnostics;

  StageTimes times;
};

// Runs the stages on `request.text`. Never throws for a failure of the run:
// the ending says how it went, and the products of the stages that
// succeeded stay in the run.
TranslationRun run_translation(const RunRequest& request);

// Renders the output text of a successful run into `sink` (velor prints a
// text it did not hold this way). Returns false when the text would not fit
// the capacity of the sink's string.
bool render_output_text(TranslationRun& run, TextSink& sink);

}  // namespace velor

#endif  // VELOR_DRIVER_TRANSLATION_RUN_H_
