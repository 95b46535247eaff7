#include "driver/run_sequence.h"

#include <cstddef>
#include <ostream>

#include "driver/report.h"
#include "driver/input_reading.h"
#include "driver/status_files.h"
#include "output/input_file.h"

namespace velor {

namespace {

// The most text a run builds before it prints it; a longer text is printed
// in pieces as it is rendered, so that a large automaton does not have to
// fit in memory twice over.
constexpr size_t kHeldText = size_t{64} << 20;

}  // namespace

RunEnding run_sequence(TranslationRun& run, const std::string& file, const Options& options,
                       Mode mode, const std::string& directory, double start,
                       RunStreams& streams) {
  std::string text;
  const RunEnding read = run_to_ending([&] { text = read_specification_text(file); });
  if (!read.succeeded()) return read;
  const double read_seconds = processor_time() - start;

  RunRequest request;
  request.text = text;
  request.options = options;
  request.mode = mode;
  request.held_bytes = kHeldText;
  request.diagnostic_streams = [&streams](bool err) -> std::ostream& {
    return err ? streams.err() : streams.out();
  };
  run = run_translation(request);
  if (!run.ending.succeeded()) return run.ending;
  // The run's seconds end with the built text; its check is left out.
  const double seconds = read_seconds + run.times.to_text();

  return run_to_ending([&] {
    // The text, whole and checked, before any status file:
    // translator_status.txt says "OK" only once the text has arrived.
    if (run.held) {
      streams.write_text(run.output);
    } else {
      std::ostream& out = streams.out();
      {
        TextSink sink(&out);
        render_output_text(run, sink);
      }
      finish_text_output(out);
    }
    DirectoryLock lock(directory);
    write_success_files(directory, run.participants, seconds);
  });
}

}  // namespace velor
