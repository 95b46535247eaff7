/*
 * Runs the translation stages on a text and turns however they end, normally or by an exception,
 * into data. Callers either receive the whole ObservedRun or, through translation_outcome, one
 * string made from it. All paths that have a text go through run_stages, which captures the
 * diagnostics; a file that cannot be read never gets that far.
 */
#include "explain/observed_run.h"

#include <sstream>
#include <utility>

#include "driver/run_sequence.h"
#include "frontend/parser.h"
#include "output/file_checking.h"
#include "queries/input_reading.h"

namespace velor {

namespace {

// Runs the stages on `run.source`, recording how they end in `run`.
void run_stages(ObservedRun& run, const Options& options, Mode mode, bool track) {
  // The context lives on the heap, so this reference and the context's address stay valid when the
  // run is moved.
  run.ctx = std::make_unique<RunContext>();
  RunContext& ctx = *run.ctx;
  ctx.options = options;
  if (track) ctx.observer = &run.observer;
  std::ostringstream diagnostics;
  // Both streams share one buffer, which keeps the messages in the order they were written.
  ctx.out = &diagnostics;
  ctx.err = &diagnostics;
  try {
    ParseReturn parsed = parse_specification(ctx, run.source);
    run.result = translate_parsed(ctx, parsed, mode);
    run.output = output_text(ctx, run.result, &run.participants);
    // This check comes after the output is stored, so a failure raised here leaves run.output
    // filled although the ending is Failure.
    check_non_left_linearity(ctx, run.result.rewrite_rules);
    run.ending = Ending::Success;
  } catch (const SyntaxError& e) {
    run.ending = Ending::SyntaxError;
    run.kind = e.kind();
    run.failure_text = e.text();
    run.line = e.line();
    run.column = e.column();
    run.token = e.token();
    run.expected = e.expected();
  } catch (const ParserRejection& r) {
    run.ending = Ending::Rejection;
    run.rejection = r.message();
  } catch (const IllFormedOutputFailure& f) {
    // Handlers are tried from top to bottom, so this one must stay above any that would also
    // match, or the detail is lost.
    run.ending = Ending::Failure;
    run.kind = f.kind();
    run.failure_text = f.text();
    run.ill_formed = f.detail();
  } catch (const Failure& f) {
    run.ending = Ending::Failure;
    run.kind = f.kind();
    run.failure_text = f.text();
  } catch (const std::exception& e) {
    // A memory shortage or another unexpected failure: velor's catch-all.
    run.ending = Ending::Failure;
    run.kind = FailureKind::Generic;
    run.failure_text = e.what();
  }
  run.diagnostics = diagnostics.str();
  // The context outlives the local buffer, so its streams must be pointed elsewhere before this
  // function returns.
  ctx.out = &std::cout;
  ctx.err = &std::cerr;
}

}  // namespace

ObservedRun observe_text(const std::string& file, std::string text,
                         const Options& options, Mode mode) {
  ObservedRun run;
  run.file = file;
  run.mode = mode;
  run.source = std::move(text);
  run_stages(run, options, mode, true);
  return run;
}

ObservedRun observe_file(const std::string& file, const Options& options, Mode mode) {
  std::string text;
  try {
    text = read_specification_text(file);
  } catch (const Failure& f) {
    ObservedRun run;
    run.file = file;
    run.mode = mode;
    run.unreadable = true;
    run.ending = Ending::Failure;
    run.kind = f.kind();
    run.failure_text = f.text();
    // Nothing ran, but an unreadable file still yields a run with a context.
    run.ctx = std::make_unique<RunContext>();
    return run;
  }
  return observe_text(file, std::move(text), options, mode);
}

std::string translation_outcome(const std::string& text, const Options& options,
                                Mode mode, bool track) {
  ObservedRun run;
  run.source = text;
  run_stages(run, options, mode, track);
  // The diagnostics are part of the result, so two runs with equal output but different messages
  // give different strings.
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
