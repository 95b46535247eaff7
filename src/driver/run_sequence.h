// velor's run: the specification read, the translation run, then the text on
// standard output and the status files.
#ifndef VELOR_DRIVER_RUN_SEQUENCE_H_
#define VELOR_DRIVER_RUN_SEQUENCE_H_

#include <string>

#include "core/run_context.h"
#include "driver/run_ending.h"
#include "driver/text_output.h"
#include "driver/translation_run.h"

namespace velor {

// Reads `file` ("" is standard input) and runs the translation on it, its
// diagnostics on the streams of `streams` (made when first written to). When
// every stage succeeds, writes the output text on the standard output of
// `streams`, checks that all of it was written (a Failure of kind
// OutputNotWritten when not), and then writes the three status files into
// `directory`, translator_status.txt last; `start` is the processor time the
// run's seconds count from. A failure of a stage ends the run before
// anything of the text is written. Returns how the run ended; `run` keeps
// what the stages made (its context holds their diagnostic streams).
RunEnding run_sequence(TranslationRun& run, const std::string& file, const Options& options,
                       Mode mode, const std::string& directory, double start,
                       RunStreams& streams);

}  // namespace velor

#endif  // VELOR_DRIVER_RUN_SEQUENCE_H_
