/*
 * Runs a translation in memory and gathers its ending, diagnostics, output and context into one
 * value. observe_file reads the text and hands it to observe_text, which attaches the observer and
 * moves the results out of the finished run. translation_outcome flattens a run into a single
 * string instead, with or without an observer, so that two runs can be compared.
 */
#include "driver/observed_run.h"

#include <iostream>
#include <utility>

#include "driver/input_reading.h"

namespace velor {

ObservedRun observe_text(const std::string& file, std::string text,
                         const Options& options, Mode mode, const TranslationBounds& bounds) {
  ObservedRun run;
  run.file = file;
  run.mode = mode;
  run.source = std::move(text);
  RunRequest request;
  // Taken from run.source because `text` has been moved from by now.
  request.text = run.source;
  request.options = options;
  request.mode = mode;
  request.bounds = bounds;
  request.observer = &run.observer;
  TranslationRun done = run_translation(request);
  run.ending = std::move(done.ending);
  run.diagnostics = std::move(done.diagnostics);
  run.result = std::move(done.result);
  run.output = std::move(done.output);
  run.participants = done.participants;
  run.ctx = std::move(done.ctx);
  // The explanation renders the run's terms; what it may print goes to the
  // standard streams.
  run.ctx->out = &std::cout;
  run.ctx->err = &std::cerr;
  return run;
}

ObservedRun observe_file(const std::string& file, const Options& options, Mode mode,
                         const TranslationBounds& bounds) {
  std::string text;
  // A failed reading becomes an ending here, so `text` is used only after success.
  const RunEnding read = run_to_ending([&] { text = read_specification_text(file); });
  if (!read.succeeded()) {
    ObservedRun run;
    run.file = file;
    run.mode = mode;
    run.unreadable = true;
    run.ending = read;
    // No translation ran to supply a context, so an empty one is made and ctx is not null for the
    // caller.
    run.ctx = std::make_unique<RunContext>();
    return run;
  }
  return observe_text(file, std::move(text), options, mode, bounds);
}

std::string translation_outcome(const std::string& text, const Options& options,
                                Mode mode, bool track) {
  RunObserver observer;
  RunRequest request;
  request.text = text;
  request.options = options;
  request.mode = mode;
  if (track) request.observer = &observer;
  const TranslationRun run = run_translation(request);
  // The diagnostics lead every outcome, so a difference in them shows even when the results agree.
  // With no diagnostics and output "x" the string is "\n--\nx".
  std::string outcome = run.diagnostics + "\n--\n";
  switch (run.ending.kind) {
    case RunEnding::Kind::Success:
      return outcome + run.output;
    case RunEnding::Kind::Rejection:
      return outcome + "rejection: " + run.ending.rejection;
    case RunEnding::Kind::SyntaxError:
    case RunEnding::Kind::Failure:
      break;
  }
  return outcome + "failure: " + failure_name(run.ending.failure) + ": " + run.ending.text;
}

}  // namespace velor
