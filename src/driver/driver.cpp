#include "driver/driver.h"

#include <iostream>
#include <new>

#include "driver/command_line.h"
#include "driver/large_stack.h"
#include "driver/report.h"
#include "driver/run_sequence.h"
#include "core/failure.h"
#include "core/run_context.h"

namespace velor {

namespace {

// Writes the failure form of the status files. Returns the exit status: 0,
// or 2 when a status file cannot be written (reported on `err`).
int report_failure(const CommandLine& cl, double start, FailureKind kind,
                   const std::string& text, std::ostream& err) {
  const double end = processor_time();
  try {
    print_status(cl.output_directory, cl.file, start, end,
                 failure_comment(kind, text));
  } catch (const FileWriteError& e) {
    err << "velor: cannot write " << e.path() << ": " << e.reason() << "\n";
    return 2;
  }
  return 0;
}

// The run itself, in the given context.
int run_in(RunContext& ctx, const CommandLine& cl, std::ostream& out,
           std::ostream& err) {
  ctx.options = cl.options;
  ctx.out = &out;
  ctx.err = &err;
  const double start = processor_time();
  const Mode mode = cl.proof_mode ? Mode::Proof : Mode::Normal;
  try {
    run_sequence(ctx, cl.file, mode, cl.output_directory, start, out);
    return 0;
  } catch (const ParserRejection& r) {
    out << r.message() << "\n";
    out.flush();
    return 255;
  } catch (const Failure& f) {
    return report_failure(cl, start, f.kind(), f.text(), err);
  } catch (const std::bad_alloc&) {
    return report_failure(cl, start, FailureKind::OutOfMemory, "", err);
  } catch (const std::exception&) {
    // A failed status-file write on the success path or any other
    // unexpected failure: the catch-all row.
    return report_failure(cl, start, FailureKind::Generic, "", err);
  }
}

// Prints the usage text when the command line asks for no run.
bool usage_only(const CommandLine& cl, std::ostream& out) {
  if (cl.run) return false;
  out << cl.usage;
  out.flush();
  return true;
}

}  // namespace

int run_velor(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  CommandLine cl = parse_command_line(args);
  if (usage_only(cl, out)) return 0;
  RunContext ctx;
  return run_on_large_stack([&] { return run_in(ctx, cl, out, err); });
}

int run_main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  CommandLine cl = parse_command_line(args);
  if (usage_only(cl, std::cout)) return 0;
  // The process ends with the run, so the run's memory (terms, tables,
  // registries: most of the process's memory) is left to the system instead
  // of being freed node by node; for large specifications that freeing takes
  // a tenth of the run. The context stays reachable from this static.
  static RunContext* const ctx = new RunContext;
  return run_on_large_stack([&] { return run_in(*ctx, cl, std::cout, std::cerr); });
}

}  // namespace velor
