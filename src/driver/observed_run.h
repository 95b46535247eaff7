// One translation run with an observer attached: the same stages as velor's
// run sequence, in-process, with the status files and the standard output
// left alone. What the stages learnt on the way stays available for the
// explanation.
#ifndef VELOR_DRIVER_OBSERVED_RUN_H_
#define VELOR_DRIVER_OBSERVED_RUN_H_

#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/model.h"
#include "core/run_context.h"
#include "translator/pipeline.h"

namespace velor {

// How a run ends.
enum class Ending {
  Success,      // the output text was built
  SyntaxError,  // the grammar met a token no form accepts
  Rejection,    // the parser refused a construct with a message (exit 255)
  Failure,      // a named or generic failure (the inconclusive report)
};

struct ObservedRun {
  std::string file;    // the file name as given ("" is standard input)
  std::string source;  // the specification text (empty when unreadable)
  bool unreadable = false;  // the file could not be read
  Ending ending = Ending::Success;
  Mode mode = Mode::Normal;  // the translation's mode (--prouve: Proof)

  // Ending::Failure and Ending::SyntaxError: the failure's kind and text.
  FailureKind kind = FailureKind::Generic;
  std::string failure_text;
  // Ending::SyntaxError.
  int line = 0, column = 0;
  std::string token, expected;
  // Ending::Rejection: the line velor prints.
  std::string rejection;
  // FileChecking.IllFormedOutput: what the check of the output text found.
  std::optional<IllFormedOutputFailure::Detail> ill_formed;

  // Everything the stages printed as diagnostics (velor's standard output
  // and standard error before the result).
  std::string diagnostics;

  // Ending::Success.
  TranslationResult result;
  std::string output;
  int participants = 0;

  // The tables the parser and the pipeline filled, and the context whose
  // term store renders their terms.
  RunObserver observer;
  std::unique_ptr<RunContext> ctx;
};

// Reads `file` and runs every stage of velor's run sequence on it except
// the status files: translation, approximation function, initial automaton,
// output text, participant count and admissibility check. Never throws for
// a failure of the run; the ending says how it went.
ObservedRun observe_file(const std::string& file, const Options& options, Mode mode);

// The same on a specification text held in memory; `file` only names it.
ObservedRun observe_text(const std::string& file, std::string text,
                         const Options& options, Mode mode);

// The output text of velor on `text`, or "failure: " and the failure's name
// (or the rejection's message) when the run fails; with the observer
// attached when `track` is set. Used to check that tracking changes nothing.
std::string translation_outcome(const std::string& text, const Options& options,
                                Mode mode, bool track);

}  // namespace velor

#endif  // VELOR_DRIVER_OBSERVED_RUN_H_
