// The success path of a run: translation, approximation function, initial
// automaton, output text, admissibility checks, the text on standard output,
// then the status files.
#ifndef VELOR_DRIVER_RUN_SEQUENCE_H_
#define VELOR_DRIVER_RUN_SEQUENCE_H_

#include <ostream>
#include <string>

#include "core/run_context.h"
#include "driver/text_output.h"
#include "translator/pipeline.h"

namespace velor {

// Runs every stage on `file` and, when all succeed, writes the output text
// on the standard output of `streams`, checks that all of it was written (a
// Failure of kind OutputNotWritten when not), and then writes the three
// status files into `directory`, translator_status.txt last. A failure of a stage propagates
// to the caller before anything of the text is written.
void run_sequence(RunContext& ctx, const std::string& file, Mode mode,
                  const std::string& directory, double start, RunStreams& streams);

// The output text of a translation result (the stages after the pipeline
// that build it), for in-process use.
std::string output_text(RunContext& ctx, const TranslationResult& result,
                        int* participants = nullptr);

}  // namespace velor

#endif  // VELOR_DRIVER_RUN_SEQUENCE_H_
