/*
 * Carries out the velor-explain command, from its words to its exit status. run_explain settles
 * help, version and wrong words at once; otherwise it hands the files one by one to explain_file,
 * which reads, checks and translates a file and returns a FileOutcome. The static checks come
 * before the translation, and an error there takes its place. Each account is written as soon as
 * it is ready, and the accounts collected on the way feed the closing table. The exit status
 * starts at 0 and is only raised as files fail.
 */
#include "explain/explain_command.h"

#include <filesystem>
#include <optional>
#include <ostream>

#include "core/failure.h"
#include "core/render.h"
#include "diagnostics/diagnostic.h"
#include "driver/input_reading.h"
#include "driver/large_stack.h"
#include "driver/report.h"
#include "driver/same_file.h"
#include "explain/diagram.h"
#include "explain/explain_options.h"
#include "explain/explanation.h"
#include "explain/json_account.h"
#include "driver/observed_run.h"
#include "driver/source_text.h"
#include "explain/summary_table.h"
#include "lint/static_checks.h"

#ifndef VELOR_VERSION
#define VELOR_VERSION "unknown"
#endif

namespace velor {

namespace {

// The specification (a file, or "-" for standard input) that writing `out`
// would overwrite, if any.
const std::string* overwritten_input(const std::string& out,
                                     const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    // "-" becomes the empty name, the form in which standard input is passed to the driver. The
    // result points into `files` and is valid as long as that vector is.
    if (is_input_file(f == "-" ? std::string() : f, out)) return &f;
  }
  return nullptr;
}

// With readable false, only the label, outcome, cause and seconds of the account are filled in. An
// empty diagram means there is nothing to draw, as after static errors or a failure.
struct FileOutcome {
  bool readable = true;
  std::string unreadable;  // !readable: the message
  Account account;
  std::string diagram;
};

// The account of a specification that the static checks refuse: its
// errors, in place of the translation's account.
Account static_errors_account(const std::string& file, const std::string& text,
                              const std::vector<Diagnostic>& errors) {
  // REQUIRES: errors is not empty, since the first one supplies the cause and the position;
  // explain_file calls this only after testing for that.
  Account a;
  a.file_label = shown_file_name(file);
  a.outcome = "static errors";
  a.cause = errors.front().message;
  a.line = errors.front().pos.line;
  a.column = errors.front().pos.column;
  a.source_line = escape_bytes(source_line(text, a.line));
  for (const Diagnostic& d : errors) {
    a.causes.push_back(where(file == "-" ? std::string() : file, d.pos) + ": " + d.message);
  }
  a.verdict = "not run: the translation would not get past these errors";
  a.text = format_diagnostics(file, text, errors) + shown_file_name(file) + ": " +
           std::to_string(errors.size()) + (errors.size() == 1 ? " error; fix it" : " errors; fix them") +
           " before translating\n";
  return a;
}

// One file, translated and explained on the translation's large stack. A
// failure to get that stack is the run's failure, explained like any other.
FileOutcome explain_file(const std::string& file, const ExplainOptions& o) {
  FileOutcome r;
  const Mode mode = o.proof_mode ? Mode::Proof : Mode::Normal;
  const std::string name = file == "-" ? std::string() : file;
  const double start = processor_time();
  // Without a value, the reading is left to observe_file below, and the static checks are skipped
  // because there is no text to check.
  std::optional<SourceRead> read = read_source(name);
  if (read && !read->readable) {
    r.readable = false;
    r.unreadable = unreadable_file(file, read->reason);
    r.account.file_label = shown_file_name(file);
    r.account.outcome = "unreadable";
    r.account.cause = read->reason;
    r.account.seconds = processor_time() - start;
    return r;
  }
  std::string warnings;
  if (read) {
    std::vector<Diagnostic> errors, notes;
    for (Diagnostic& d : static_problems(read->text)) (d.warning ? notes : errors).push_back(std::move(d));
    if (!errors.empty()) {
      r.account = static_errors_account(file, read->text, errors);
      r.account.seconds = processor_time() - start;
      return r;
    }
    // Must be formatted before the translation, which moves read->text away.
    warnings = format_diagnostics(file, read->text, notes);
  }
  try {
    // The lambda fills `r` by reference; the 0 it returns carries no information.
    run_on_large_stack([&] {
      ObservedRun run = read ? observe_text(name, std::move(read->text), o.options, mode)
                             : observe_file(name, o.options, mode);
      r.account = explain_account(run, AccountSettings{o.full});
      // Warnings go in front of the text only; the account's causes do not get them.
      r.account.text.insert(0, warnings);
      if (o.dot) r.diagram = sequence_diagram(r.account);
      return 0;
    });
  } catch (const std::exception& e) {
    const Failure* f = dynamic_cast<const Failure*>(&e);
    // A run made up by hand, so that the exception goes through the same explain_account as an
    // observed failure. An exception that is not a Failure counts as Generic, with what() as its
    // text.
    ObservedRun run;
    run.file = name;
    run.ending.kind = RunEnding::Kind::Failure;
    run.ending.failure = f ? f->kind() : FailureKind::Generic;
    run.ending.text = f ? f->text() : e.what();
    // Explainer's constructor dereferences ctx, so even this run needs a context, though an empty
    // one.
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
    // Checked before any file is translated, so a refused --dot leaves the specification
    // untouched.
    if (const std::string* input = overwritten_input(o.dot_file, o.files)) {
      err << program << ": --dot " << o.dot_file << " would overwrite the specification "
          << (*input == "-" ? std::string("read from standard input") : *input)
          << "; give another file name, or - for standard output\n";
      return 2;
    }
  }
  // When the diagram takes standard output, accounts move to standard error so that the two do not
  // mix.
  std::ostream& text = dot_out ? err : out;
  std::vector<Account> accounts;
  int status = 0;
  for (const std::string& file : o.files) {
    FileOutcome r = explain_file(file, o);
    if (!r.readable) {
      // The reason goes to standard error; the table and the JSON lines
      // still have the file.
      err << r.unreadable;
      err.flush();
      if (o.json) text << account_json(r.account) << "\n";
      status = 2;
      accounts.push_back(std::move(r.account));
      continue;
    }
    if (o.json) {
      text << account_json(r.account) << "\n";
    } else {
      if (!accounts.empty()) text << "\n";
      text << r.account.text;
    }
    text.flush();
    // Raises 0 to 1 but leaves a 2 alone: an unreadable file followed by a failing one gives 2,
    // and so does the reverse order, because the unreadable branch assigns 2 outright.
    if (!r.account.translated && status == 0) status = 1;
    if (o.dot) {
      // The account is already written at this point; only the diagram is given up. Returning from
      // inside the loop skips no other file, because the parser accepts --dot with a single file
      // only.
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
