#include "explain/explain_command.h"

#include <filesystem>
#include <ostream>

#include "core/failure.h"
#include "core/render.h"
#include "driver/large_stack.h"
#include "driver/report.h"
#include "explain/diagram.h"
#include "explain/explain_options.h"
#include "explain/explanation.h"
#include "explain/json_account.h"
#include "driver/observed_run.h"
#include "explain/summary_table.h"

#ifndef VELOR_VERSION
#define VELOR_VERSION "unknown"
#endif

namespace velor {

namespace {

// Is `out` the same file as one of the specifications (device and inode)?
const std::string* overwritten_input(const std::string& out,
                                     const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (f == "-") continue;
    std::error_code ec;
    if (std::filesystem::equivalent(out, f, ec) && !ec) return &f;
  }
  return nullptr;
}

struct FileOutcome {
  Account account;
  std::string diagram;
};

// One file, translated and explained on the translation's large stack. A
// failure to get that stack is the run's failure, explained like any other.
FileOutcome explain_file(const std::string& file, const ExplainOptions& o) {
  FileOutcome r;
  const Mode mode = o.proof_mode ? Mode::Proof : Mode::Normal;
  const std::string name = file == "-" ? std::string() : file;
  const double start = processor_time();
  try {
    run_on_large_stack([&] {
      ObservedRun run = observe_file(name, o.options, mode);
      r.account = explain_account(run, AccountSettings{o.full});
      if (o.dot) r.diagram = sequence_diagram(r.account);
      return 0;
    });
  } catch (const std::exception& e) {
    const Failure* f = dynamic_cast<const Failure*>(&e);
    ObservedRun run;
    run.file = name;
    run.ending = Ending::Failure;
    run.kind = f ? f->kind() : FailureKind::Generic;
    run.failure_text = f ? f->text() : e.what();
    run.ctx = std::make_unique<RunContext>();
    r.account = explain_account(run, AccountSettings{o.full});
    r.diagram.clear();
  }
  r.account.seconds = processor_time() - start;
  return r;
}

}  // namespace

int run_explain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string program = args.empty() ? "velor-explain" : args[0];
  const ExplainOptions o = parse_explain_options(args);
  switch (o.action) {
    case ExplainOptions::Action::Help:
      out << explain_usage(program);
      return 0;
    case ExplainOptions::Action::Version:
      out << "velor-explain " VELOR_VERSION "\nvelor " VELOR_VERSION "\n";
      return 0;
    case ExplainOptions::Action::Wrong:
      err << program << ": " << o.error << "\nTry '" << program << " --help' for the options.\n";
      return 2;
    case ExplainOptions::Action::Run:
      break;
  }
  const bool dot_out = o.dot && o.dot_file == "-";
  if (o.dot && !dot_out) {
    if (const std::string* input = overwritten_input(o.dot_file, o.files)) {
      err << program << ": --dot " << o.dot_file << " would overwrite the specification " << *input
          << "; give another file name, or - for standard output\n";
      return 2;
    }
  }
  std::ostream& text = dot_out ? err : out;
  std::vector<Account> accounts;
  int status = 0;
  for (const std::string& file : o.files) {
    FileOutcome r = explain_file(file, o);
    if (o.json) {
      text << account_json(r.account) << "\n";
    } else {
      if (!accounts.empty()) text << "\n";
      text << r.account.text;
    }
    text.flush();
    if (!r.account.translated) status = 1;
    if (o.dot) {
      if (r.diagram.empty()) {
        err << program << ": no execution to draw; "
            << (dot_out ? std::string("nothing written") : o.dot_file + " not written") << "\n";
        return 2;
      }
      if (dot_out) {
        out << r.diagram;
        out.flush();
      } else {
        try {
          file_writing(o.dot_file, r.diagram);
        } catch (const FileWriteError& e) {
          err << program << ": cannot write " << e.path() << ": " << e.reason() << "\n";
          return 2;
        }
      }
    }
    accounts.push_back(std::move(r.account));
  }
  if (accounts.size() > 1 && !o.json) text << "\n" << summary_table(accounts);
  return status;
}

}  // namespace velor
