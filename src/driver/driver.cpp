#include "driver/driver.h"

#include <new>

#include "driver/command_line.h"
#include "driver/large_stack.h"
#include "driver/process_setup.h"
#include "driver/report.h"
#include "driver/run_ending.h"
#include "driver/run_sequence.h"
#include "driver/status_files.h"
#include "driver/text_output.h"
#include "core/failure.h"
#include "core/run_context.h"
#include "driver/translation_run.h"

namespace velor {

namespace {

// Says on `err` what became of translator_status.txt after a failure form
// that could not be written whole.
void tell_commit_mark(const std::string& directory, CommitMark mark,
                      const std::string& reason, std::ostream& err) {
  const std::string path = escape_controls(status_path(directory, kTranslatorStatusFile));
  switch (mark) {
    case CommitMark::SaysNo:
      err << "velor: " << path << " says NO\n";
      break;
    case CommitMark::Removed:
      err << "velor: removed " << path << "\n";
      break;
    case CommitMark::Stays:
      err << "velor: cannot remove " << path << ": " << reason << "\n";
      break;
    case CommitMark::Absent:
      break;
  }
}

// Writes the failure form of the status files. Returns the exit status: 0,
// or 2 when the text was not written (OutputNotWritten) or a status file
// cannot be written; each reason takes one line on `err`. When the form
// cannot be written whole, translator_status.txt is made to say NO, or
// removed, so that no "OK" of another run stays beside it.
int report_failure(const CommandLine& cl, double start, FailureKind kind,
                   const std::string& text, RunStreams& streams) {
  const double end = processor_time();
  int status = 0;
  if (kind == FailureKind::OutputNotWritten) {
    streams.err() << "velor: cannot write standard output: " << text << "\n";
    status = 2;
  }
  const std::string& directory = cl.output_directory;
  const std::string report =
      inconclusive_report(cl.file, failure_comment(kind, text), format_seconds(end - start));
  DirectoryLock lock(directory);
  try {
    write_failure_files(directory, report);
  } catch (const FileWriteError& e) {
    std::ostream& err = streams.err();
    err << "velor: cannot write " << escape_controls(e.path()) << ": " << e.reason() << "\n";
    // nbusers.txt comes after translator_status.txt, which says NO then. A
    // translator_status.txt that could not be replaced is not worth a
    // second attempt; it is removed if it can be.
    if (e.path() != status_path(directory, kUsersFile)) {
      const bool try_no = e.path() != status_path(directory, kTranslatorStatusFile);
      std::string reason;
      const CommitMark mark = withdraw_ok(directory, try_no, &reason);
      tell_commit_mark(directory, mark, reason, err);
    }
    return 2;
  }
  streams.flush_err();
  return status;
}

// The run itself; `run` receives what the stages made.
int run_in(TranslationRun& run, const CommandLine& cl, RunStreams& streams) {
  if (const std::string input = status_file_read_as_input(cl.output_directory, cl.file);
      !input.empty()) {
    streams.err() << "velor: " << escape_controls(input)
                  << " is the specification being read; its status files would replace it: "
                     "give another output directory\n";
    streams.flush_err();
    return 2;
  }
  {
    // Whatever this run ends in, no file of an earlier run stays beside it.
    DirectoryLock lock(cl.output_directory);
    remove_status_files(cl.output_directory);
  }
  const double start = processor_time();
  const Mode mode = cl.proof_mode ? Mode::Proof : Mode::Normal;
  const RunEnding ending =
      run_sequence(run, cl.file, cl.options, mode, cl.output_directory, start, streams);
  // What the stages printed before they failed (the initial automaton's
  // variable, say) goes out first, before the rejection line or the
  // failure form of the status files.
  if (ending.kind != RunEnding::Kind::Success && run.ctx) run.ctx->flush_out();
  switch (ending.kind) {
    case RunEnding::Kind::Success:
      return 0;
    case RunEnding::Kind::Rejection:
      streams.write_line(ending.rejection + "\n");
      return 255;
    case RunEnding::Kind::SyntaxError:
    case RunEnding::Kind::Failure:
      break;
  }
  return report_failure(cl, start, ending.failure, ending.text, streams);
}

// Runs `run_in` on the large stack; when the system refuses that stack,
// nothing has run and the refusal is reported in the failure form.
int run_on_its_stack(TranslationRun& run, const CommandLine& cl, RunStreams& streams) {
  const double start = processor_time();
  try {
    return run_on_large_stack([&] { return run_in(run, cl, streams); });
  } catch (const Failure& f) {
    if (f.kind() != FailureKind::TranslationStackRefused) throw;
    return report_failure(cl, start, f.kind(), f.text(), streams);
  }
}

// Prints the usage text when the command line asks for no run.
bool usage_only(const CommandLine& cl, RunStreams& streams) {
  if (cl.run) return false;
  streams.write_line(cl.usage);
  return true;
}

}  // namespace

int run_velor(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  CommandLine cl = parse_command_line(args);
  RunStreams streams(out, err);
  if (usage_only(cl, streams)) return 0;
  TranslationRun run;
  return run_on_its_stack(run, cl, streams);
}

int run_main(int argc, char** argv) {
  prepare_process();
  std::vector<std::string> args(argv, argv + argc);
  CommandLine cl = parse_command_line(args);
  // Everything the run prints on standard output (diagnostics, then the
  // text) goes through one checked buffer, in order, once it is made.
  RunStreams streams;
  if (usage_only(cl, streams)) return 0;
  // The process ends with the run, so the run's memory (terms, tables,
  // registries, automaton: most of the process's memory) is left to the
  // system instead of being freed node by node; for large specifications
  // that freeing takes a tenth of the run. The run stays reachable from this
  // static.
  static TranslationRun* const run = new TranslationRun;
  return run_on_its_stack(*run, cl, streams);
}

}  // namespace velor
