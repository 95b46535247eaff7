// One translation run with an observer attached: the same run as velor's,
// in-process, with the status files and the standard output
// left alone. What the stages learnt on the way stays available for the
// explanation.
#ifndef VELOR_DRIVER_OBSERVED_RUN_H_
#define VELOR_DRIVER_OBSERVED_RUN_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/model.h"
#include "core/run_context.h"
#include "driver/run_ending.h"
#include "driver/translation_run.h"
#include "translator/pipeline.h"

namespace velor {

struct ObservedRun {
  std::string file;    // the file name as given ("" is standard input)
  std::string source;  // the specification text (empty when unreadable)
  bool unreadable = false;  // the file could not be read
  // How the run ended (an unreadable file: the reading's failure).
  RunEnding ending;
  Mode mode = Mode::Normal;  // the translation's mode (--prouve: Proof)

  // Everything the stages printed as diagnostics (velor's standard output
  // and standard error before the result).
  std::string diagnostics;

  // What the stages made (success: all of it).
  TranslationResult result;
  std::string output;
  int participants = 0;

  // The tables the parser and the pipeline filled, and the context whose
  // term store renders their terms.
  RunObserver observer;
  std::unique_ptr<RunContext> ctx;
};

// Reads `file` and runs the translation on it as velor does (run_translation,
// with the whole text held and the diagnostics captured), the status files
// and the printing left out. Never throws for
// a failure of the run; the ending says how it went.
ObservedRun observe_file(const std::string& file, const Options& options, Mode mode,
                         const TranslationBounds& bounds = {});

// The same on a specification text held in memory; `file` only names it.
ObservedRun observe_text(const std::string& file, std::string text,
                         const Options& options, Mode mode,
                         const TranslationBounds& bounds = {});

// The output text of velor on `text`, or "failure: " and the failure's name
// (or the rejection's message) when the run fails; with the observer
// attached when `track` is set. Used to check that tracking changes nothing.
std::string translation_outcome(const std::string& text, const Options& options,
                                Mode mode, bool track);

}  // namespace velor

#endif  // VELOR_DRIVER_OBSERVED_RUN_H_
