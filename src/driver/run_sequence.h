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

// The longest completion-tool text a run prints: a longer one ends the run
// with Output.OutputTooLarge before any of it is rendered. Its writing alone
// would take seconds, and no completion tool reads a text this large.
inline constexpr size_t kMaxOutputBytes = size_t{8} << 30;

// Runs every stage on `file` and, when all succeed, writes the output text
// on the standard output of `streams`, checks that all of it was written (a
// Failure of kind OutputNotWritten when not), and then writes the three
// status files into `directory`, translator_status.txt last. A failure of a stage propagates
// to the caller before anything of the text is written.
void run_sequence(RunContext& ctx, const std::string& file, Mode mode,
                  const std::string& directory, double start, RunStreams& streams);

// A size as the reports say it: "4 GiB", "120 MiB", else "N bytes".
std::string byte_size_text(size_t bytes);

// The output text of a translation result (the stages after the pipeline
// that build it), for in-process use. A text longer than `max_bytes` is not
// rendered: Failure(OutputTooLarge) carrying byte_size_text(max_bytes). The
// writing calls ctx.poll now and then.
std::string output_text(RunContext& ctx, const TranslationResult& result,
                        int* participants = nullptr, size_t max_bytes = kMaxOutputBytes);

}  // namespace velor

#endif  // VELOR_DRIVER_RUN_SEQUENCE_H_
