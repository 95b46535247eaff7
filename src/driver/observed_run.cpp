#include "driver/observed_run.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "driver/run_ending.h"
#include "driver/run_sequence.h"
#include "frontend/parser.h"
#include "output/well_formedness.h"
#include "queries/input_reading.h"

namespace velor {

namespace {

// Records in `run` how the stages ended, as velor's failure handler sorts it.
void take_ending(ObservedRun& run, const RunEnding& ending) {
  switch (ending.kind) {
    case RunEnding::Kind::Success:
      run.ending = Ending::Success;
      return;
    case RunEnding::Kind::Rejection:
      run.ending = Ending::Rejection;
      run.rejection = ending.rejection;
      return;
    case RunEnding::Kind::SyntaxError:
      run.ending = Ending::SyntaxError;
      run.line = ending.line;
      run.column = ending.column;
      run.token = ending.token;
      run.expected = ending.expected;
      break;
    case RunEnding::Kind::Failure:
      run.ending = Ending::Failure;
      run.ill_formed = ending.ill_formed;
      break;
  }
  run.kind = ending.failure;
  run.failure_text = ending.text;
}

// Runs the stages on `run.source`, recording how they end in `run`.
void run_stages(ObservedRun& run, const Options& options, Mode mode, bool track,
                const TranslationBounds& bounds = {}) {
  run.ctx = std::make_unique<RunContext>();
  RunContext& ctx = *run.ctx;
  ctx.options = options;
  ctx.poll = bounds.poll;
  if (track) ctx.observer = &run.observer;
  std::ostringstream diagnostics;
  ctx.out = &diagnostics;
  ctx.err = &diagnostics;
  const RunEnding ending = run_to_ending([&] {
    ctx.poll_bounds();
    ParseReturn parsed = parse_specification(ctx, run.source);
    ctx.poll_bounds();
    run.result = translate_parsed(ctx, parsed, mode);
    ctx.poll_bounds();
    run.output = output_text(ctx, run.result, &run.participants, bounds.max_output_bytes);
    ctx.poll_bounds();
    if (!ctx.poll) {
      check_well_formedness(run.output);
    } else {
      // Under bounds, in pieces, with the bounds looked at between them.
      constexpr size_t kCheckPiece = size_t{1} << 20;
      WellFormednessCheck check;
      for (size_t at = 0; at < run.output.size(); at += kCheckPiece) {
        check.feed(std::string_view(run.output).substr(at, kCheckPiece));
        ctx.poll_bounds();
      }
      check.finish();
    }
  });
  take_ending(run, ending);
  run.diagnostics = diagnostics.str();
  ctx.out = &std::cout;
  ctx.err = &std::cerr;
  ctx.poll = nullptr;
}

}  // namespace

ObservedRun observe_text(const std::string& file, std::string text,
                         const Options& options, Mode mode, const TranslationBounds& bounds) {
  ObservedRun run;
  run.file = file;
  run.mode = mode;
  run.source = std::move(text);
  run_stages(run, options, mode, true, bounds);
  return run;
}

ObservedRun observe_file(const std::string& file, const Options& options, Mode mode,
                         const TranslationBounds& bounds) {
  std::string text;
  const RunEnding read = run_to_ending([&] { text = read_specification_text(file); });
  if (!read.succeeded()) {
    ObservedRun run;
    run.file = file;
    run.mode = mode;
    run.unreadable = true;
    take_ending(run, read);
    run.ctx = std::make_unique<RunContext>();
    return run;
  }
  return observe_text(file, std::move(text), options, mode, bounds);
}

std::string translation_outcome(const std::string& text, const Options& options,
                                Mode mode, bool track) {
  ObservedRun run;
  run.source = text;
  run_stages(run, options, mode, track);
  std::string outcome = run.diagnostics + "\n--\n";
  switch (run.ending) {
    case Ending::Success:
      return outcome + run.output;
    case Ending::Rejection:
      return outcome + "rejection: " + run.rejection;
    case Ending::SyntaxError:
    case Ending::Failure:
      break;
  }
  return outcome + "failure: " + failure_name(run.kind) + ": " + run.failure_text;
}

}  // namespace velor
