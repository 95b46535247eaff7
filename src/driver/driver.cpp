#include "driver/driver.h"

#include <iostream>
#include <new>

#include "driver/command_line.h"
#include "driver/report.h"
#include "driver/run_sequence.h"
#include "frontend/failure.h"
#include "frontend/run_context.h"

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

}  // namespace

int run_velor(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  CommandLine cl = parse_command_line(args);
  if (!cl.run) {
    out << cl.usage;
    out.flush();
    return 0;
  }
  RunContext ctx;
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
  } catch (const std::exception&) {
    // A failed status-file write on the success path, a memory shortage or
    // any other unexpected failure: the catch-all row.
    return report_failure(cl, start, FailureKind::Generic, "", err);
  }
}

int run_main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  return run_velor(args, std::cout, std::cerr);
}

}  // namespace velor
