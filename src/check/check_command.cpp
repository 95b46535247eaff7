/*
 * Takes the arguments of velor-check to an exit status. run_check settles help, version and wrong
 * options, refuses an --html page that would replace an input, then sends a single input to
 * check_guarded and a directory or several files to check_library, which runs check_guarded per
 * file. check_guarded wraps check_one, which reads the input, translates it unless --input names
 * completion-tool input, and hands the TimbukFile with a partly filled CheckRun to check_file for
 * the completion, the decisions and the account. Summary rows travel back beside the status and
 * feed the summary table and the page.
 */
#include "check/check_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <ostream>

#include "check/check_options.h"
#include "check/chart_dot.h"
#include "check/completion.h"
#include "check/secret_verdicts.h"
#include "check/html_report.h"
#include "check/sequence_chart.h"
#include "check/value_names.h"
#include "check/executability.h"
#include "check/library_runner.h"
#include "check/model_limits.h"
#include "check/properties.h"
#include "check/reader.h"
#include "check/report.h"
#include "check/run_bounds.h"
#include "check/translated_run.h"
#include "core/failure.h"
#include "core/render.h"
#include "diagnostics/diagnostic.h"
#include "driver/input_reading.h"
#include "driver/command_line.h"
#include "driver/large_stack.h"
#include "driver/report.h"
#include "driver/observed_run.h"
#include "driver/same_file.h"
#include "driver/source_text.h"
#include "driver/status_files.h"
#include "lint/static_checks.h"

#ifndef VELOR_VERSION
// Has to be a string literal, because run_check joins it to the literals on either side at compile
// time.
#define VELOR_VERSION "unknown"
#endif

namespace velor::check {

namespace {

// The failure form of velor's status files, in place of any earlier run's.
void write_failure_status(const CommandLine& cl, double seconds, const std::string& comment) {
  // Held to the end of the function, so the removal of the old files and the writing of the new
  // ones fall under one lock.
  const DirectoryLock lock(cl.output_directory);
  remove_status_files(cl.output_directory);
  write_failure_files(cl.output_directory,
                      inconclusive_report(cl.file, comment, format_seconds(seconds)));
}

// Everything after the input is read: completion, decisions, account.
int check_file(const TimbukFile& f, CheckRun run, const CheckOptions& o, double started_at,
               std::ostream& out, std::ostream& err, bool progress,
               std::vector<SummaryRow>* rows) {
  using Clock = std::chrono::steady_clock;
  Completion c(f, o.limits);
  bool shown = false;
  // The carriage return makes each report overwrite the one before it on the same line, and the
  // trailing spaces cover what a longer one left behind. `shown` records that there is a line to
  // blank once the completion ends.
  auto show = [&](const Progress& p) {
    err << "\rvelor-check: " << p.steps << " steps, " << p.states << " states, " << p.transitions
        << " transitions, " << static_cast<long>(p.seconds) << " s   " << std::flush;
    shown = true;
  };
  const auto t0 = Clock::now();
  run.outcome = c.run(progress ? std::function<void(const Progress&)>(show) : nullptr);
  run.completion_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (shown) err << "\r" << std::string(78, ' ') << "\r" << std::flush;
  // The search shares the completion's time and memory: what is left of
  // them once the completion has ended.
  SearchBounds search = o.search;
  // Counted from the start of the completion, not from now: with a timeout of 60 s and a
  // completion that took 45 s, the search has 15 s left.
  const auto search_deadline = t0 + std::chrono::duration<double>(o.limits.timeout_seconds);
  size_t polls = 0;
  // The clock is read at every poll, the resident memory only at every sixteenth, so the memory
  // bound can be noticed up to 15 polls late. The lambda refers to locals of this function and
  // must not outlive it.
  search.keep_going = [&]() {
    if (Clock::now() >= search_deadline) return false;
    return ++polls % 16 != 0 || resident_bytes() < o.limits.max_memory_bytes;
  };
  // `specialised` is moved out of run.limits here, and run.limits as a whole is replaced by the
  // decision's below. The attacks stay in `d`, which must therefore live until the charts are
  // drawn; a secret finds its own through `item`.
  Decision d = decide(f, c, run.outcome, run.rules, run.names, search, std::move(run.limits.specialised));
  run.executability = std::move(d.executability);
  run.limits = std::move(d.limits);
  run.secrets = std::move(d.secrets);
  run.search_seconds = d.search_seconds;
  if (rows) {
    for (const SecretResult& r : run.secrets) {
      const size_t k = static_cast<size_t>(r.rule);
      // A negative rule number becomes a huge value in the cast to size_t, so this one comparison
      // rejects it as well as a number past the end, and the label then stands alone.
      const bool named = k < run.rules.size() && !run.rules[k].name.empty();
      const std::string of = named ? " of " + run.rules[k].name : "";
      SummaryRow row{r.label + of, verdict_name(r.verdict), {}};
      // `item` is compared with the number of attacks before it is used as an index; an attack
      // verdict without a stored trace gives a row with an empty one, which write_html does not
      // draw.
      if (r.verdict == Verdict::Attack && r.item < d.attacks.size()) row.trace = d.attacks[r.item].trace;
      row.notes = secret_notes(f, c, run, r);
      rows->push_back(std::move(row));
    }
  }
  // `started_at` comes from now_seconds, the same steady clock, and was taken in check_one before
  // the input was read. The total thus includes reading and translation, not just the work of this
  // function.
  run.total_seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - started_at;
  run.peak_memory_bytes = peak_resident_bytes();
  out << (o.json ? json_report(f, c, run) : text_report(f, c, run));
  out.flush();
  // Fixed before any drawing: a chart that is not drawn leaves the verdict's status as it is, and
  // only a failed write of the dot file replaces it, with 2.
  const int status = check_status(run);
  if (!o.has_dot) return status;
  // Every attack found (or the one --dot-secret names) as a message
  // sequence chart; with none, the witness of the first secret not proved.
  std::string dot;
  // Charts are appended one after another, so two attacks give two digraphs in the one file.
  for (const SecretResult& r : run.secrets) {
    if (r.verdict != Verdict::Attack || r.item >= d.attacks.size()) continue;
    if (o.dot_secret && r.label != *o.dot_secret) continue;
    dot += chart_dot(sequence_chart("attack on " + r.label, d.attacks[r.item].trace));
  }
  // A secret asked for by name gets no substitute: the witness of another secret would be mistaken
  // for its attack. The fallback below is for --dot alone.
  if (dot.empty() && o.dot_secret) {
    err << "velor-check: no attack on a secret " << *o.dot_secret << ": " << o.dot_file << " not written\n";
    return status;
  }
  if (dot.empty()) dot = dot_report(f, c, run);
  if (dot.empty()) {
    err << "velor-check: no secret is known to the intruder: no witness to draw; " << o.dot_file
        << " not written\n";
    return status;
  }
  std::ofstream dot_out(o.dot_file, std::ios::binary);
  dot_out << dot;
  // Closing flushes the buffer, so a write that fails only at that point still shows in the
  // stream's state tested next.
  dot_out.close();
  if (!dot_out) {
    err << "velor-check: cannot write " << o.dot_file << "\n";
    return 2;
  }
  return status;
}

// A reading stopped at a bound of the run: inconclusive, nothing checked.
int reading_stopped(const CheckOptions& o, const std::string& input, bool translated,
                    const ReadLimitReached& e, std::ostream& out) {
  // A bound that is neither time nor memory is reported as the transition limit.
  const Outcome why = e.bound() == ReadLimitReached::Bound::Time     ? Outcome::Timeout
                      : e.bound() == ReadLimitReached::Bound::Memory ? Outcome::MemoryLimit
                                                                     : Outcome::TransitionLimit;
  if (o.json) {
    out << "{\"input\":" << json_string(input) << ",\"translated\":" << (translated ? "true" : "false")
        << ",\"outcome\":" << json_string(outcome_name(why)) << ",\"complete\":false,\"secrets\":[]}\n";
  } else {
    out << input << ": " << outcome_name(why) << " while reading the completion-tool input (" << e.what()
        << ")\ninconclusive: nothing was checked\n";
  }
  return kExitInconclusive;
}

// Seconds on the steady clock, whose epoch is arbitrary: only the difference of two readings means
// anything.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One specification ("-": standard input), or the completion-tool input of
// --input, checked; `rows` receives its summary lines.
int check_one(const std::string& file, const CheckOptions& o, std::ostream& out, std::ostream& err,
              bool progress, std::vector<SummaryRow>* rows) {
  const double started = now_seconds();
  // Taken before any reading, so that the bounds built from it later start with the command's work
  // and not with the completion.
  const auto start_point = RunBounds::Clock::now();
  const std::string shown_program = "velor-check";
  if (o.input) {
    // Tested before the input is opened or anything is written. The command line's "-" is turned
    // into the empty name, which is_input_file and read_source take for standard input.
    if (o.has_dot && is_input_file(*o.input == "-" ? std::string() : *o.input, o.dot_file)) {
      err << shown_program << ": --dot " << o.dot_file << " would overwrite the input " << *o.input
          << "; give another file name\n";
      return 2;
    }
    // "-" is standard input; the empty name is no file.
    std::optional<SourceRead> text = o.input->empty() ? std::nullopt
                                     : read_source(*o.input == "-" ? std::string() : *o.input);
    if (text && !text->readable) {
      err << unreadable_file(*o.input, text->reason);
      return 2;
    }
    const std::string name = *o.input == "-" ? std::string("<stdin>") : *o.input;
    const RunBounds bounds(o.limits, start_point);
    TimbukFile f;
    try {
      // Without text from read_source, the reader is given the name and opens the file itself.
      f = text ? read_timbuk(name, text->text, bounds.reading()) : read_timbuk_file(*o.input, bounds.reading());
    } catch (const ReadLimitReached& e) {
      return reading_stopped(o, name, false, e, out);
    }
    CheckRun run;
    run.input = name;
    run.rules = rules_from_input(f);
    // The options are shared and const, so the limits meant for the completion go into a copy.
    CheckOptions bounded = o;
    bounded.limits = bounds.completion();
    return check_file(f, std::move(run), bounded, started, out, err, progress, rows);
  }
  CommandLine cl;
  cl.run = true;
  cl.file = file == "-" ? std::string() : file;
  if (o.output_directory) cl.output_directory = *o.output_directory;
  cl.proof_mode = o.proof_mode;
  cl.options = o.options;
  const bool write_status = o.output_directory.has_value();
  // The name "-" in place of a secret marks a verdict on the whole file; write_html recognises it
  // and shows the row as the file's error.
  auto row = [&](std::string verdict) {
    if (rows) rows->push_back({"-", std::move(verdict)});
  };
  const std::string spec = cl.file.empty() ? std::string("read from standard input") : cl.file;
  if (o.has_dot && is_input_file(cl.file, o.dot_file)) {
    err << shown_program << ": --dot " << o.dot_file << " would overwrite the specification " << spec
        << "; give another file name\n";
    return 2;
  }
  // Without an output directory the string stays empty and the test passes, since no status file
  // will be written.
  if (const std::string status = write_status ? status_file_read_as_input(cl.output_directory, cl.file)
                                              : std::string();
      !status.empty()) {
    err << shown_program << ": " << status << " is the specification"
        << (cl.file.empty() ? " read from standard input" : "")
        << "; its status files would replace it: give another output directory\n";
    return 2;
  }
  std::optional<SourceRead> read = read_source(cl.file);
  if (read && !read->readable) {
    err << unreadable_file(file, read->reason);
    row("cannot be read: " + read->reason);
    return 2;
  }
  // The warnings of the static checks are shown only when the translation
  // fails: they may tell why, and a file that translates keeps its account.
  std::string warnings;
  if (read) {
    std::vector<Diagnostic> errors, notes;
    // Errors end the check before the translation starts; warnings are only set aside.
    for (Diagnostic& d : static_problems(read->text)) (d.warning ? notes : errors).push_back(std::move(d));
    // Formatted now, while the text is still here: observe_text below takes it over by move.
    warnings = format_diagnostics(file, read->text, notes);
    if (!errors.empty()) {
      err << format_diagnostics(file, read->text, errors);
      row(std::to_string(errors.size()) + (errors.size() == 1 ? " static error" : " static errors"));
      return 2;
    }
  }
  const Mode mode = cl.proof_mode ? Mode::Proof : Mode::Normal;
  // The two processor times enclose the translation alone, so the seconds in the status files
  // leave out the static checks before it and the completion after it.
  const double cpu_start = processor_time();
  const RunBounds bounds(o.limits, start_point);
  ObservedRun tr = read ? observe_text(cl.file, std::move(read->text), cl.options, mode, bounds.translation())
                        : observe_file(cl.file, cl.options, mode, bounds.translation());
  const double cpu_end = processor_time();
  // Three endings return from inside the switch; Success alone goes on to the completion.
  switch (tr.ending.kind) {
    case RunEnding::Kind::SyntaxError: {
      Diagnostic d;
      d.pos = SourcePos{tr.ending.line, tr.ending.column};
      // The end of input is named bare, other tokens are quoted and escaped: a stray ) reads as:
      // syntax error: unexpected ")".
      d.message = "syntax error: unexpected " +
                  (tr.ending.token == "end of input" ? tr.ending.token : "\"" + escape_bytes(tr.ending.token) + "\"");
      if (!tr.ending.expected.empty()) d.message += "; expected " + tr.ending.expected;
      if (!tr.observer.source.syntax_within.empty()) d.notes.push_back("in " + tr.observer.source.syntax_within);
      err << format_diagnostic(file, tr.source, d);
      row("syntax error");
      if (write_status) {
        write_failure_status(cl, cpu_end - cpu_start, failure_comment(tr.ending.failure, tr.ending.text));
      }
      return 2;
    }
    case RunEnding::Kind::Rejection:
      // The translation refuses a construct of a readable specification.
      err << (cl.file.empty() ? "<stdin>" : cl.file) << ": " << tr.ending.rejection << "\n";
      row("refused");
      return kExitInconclusive;
    case RunEnding::Kind::Failure: {
      const std::string comment = failure_comment(tr.ending.failure, tr.ending.text);
      row(std::string("not translated (") + failure_name(tr.ending.failure) + ")");
      err << warnings;
      if (write_status) write_failure_status(cl, cpu_end - cpu_start, comment);
      if (o.json) {
        out << "{\"input\":" << json_string(cl.file.empty() ? std::string("<stdin>") : cl.file) << ",\"translated\":false,\"outcome\":\"not translated\""
            << ",\"complete\":false,\"failure\":" << json_string(failure_name(tr.ending.failure))
            << ",\"comment\":" << json_string(comment) << ",\"secrets\":[]}\n";
      } else {
        out << (cl.file.empty() ? "<stdin>" : cl.file) << ": not translated (" << failure_name(tr.ending.failure) << "): " << comment;
        // The comment may bring its own line break; the test for empty comes first because back()
        // needs at least one character.
        if (comment.empty() || comment.back() != '\n') out << "\n";
        out << "inconclusive: nothing was checked\n";
      }
      return kExitInconclusive;
    }
    case RunEnding::Kind::Success:
      break;
  }
  // Written before the completion runs: these files record that the translation succeeded,
  // whatever the check then finds.
  if (write_status) {
    const DirectoryLock lock(cl.output_directory);
    remove_status_files(cl.output_directory);
    write_success_files(cl.output_directory, tr.participants, cpu_end - cpu_start);
  }
  TimbukFile f;
  try {
    f = read_timbuk((cl.file.empty() ? std::string("<stdin>") : cl.file) + " (translated)", tr.output,
                    bounds.reading());
  } catch (const ReadLimitReached& e) {
    return reading_stopped(o, cl.file, true, e, out);
  }
  CheckRun run;
  run.input = cl.file.empty() ? std::string("<stdin>") : cl.file;
  run.translated = true;
  // These three calls are given the translated run, so they come before its output is released
  // below.
  run.rules = rules_from_run(f, tr);
  run.names = value_names_from_run(tr, f);
  run.limits.specialised = specialised_variables(f, tr);
  // Swapping with an empty temporary gives up the buffer itself; clear() would usually keep its
  // capacity.
  std::string().swap(tr.output);  // read: its memory goes back before the completion
  CheckOptions bounded = o;
  bounded.limits = bounds.completion();
  return check_file(f, std::move(run), bounded, started, out, err, progress, rows);
}

// check_one on the translation's large stack, with the failures that end a
// check mapped to their messages and statuses.
int check_guarded(const std::string& program, const std::string& file, const CheckOptions& o,
                  std::ostream& out, std::ostream& err, bool progress,
                  std::vector<SummaryRow>* rows) {
  auto row = [&](std::string verdict) {
    if (rows) rows->push_back({"-", std::move(verdict)});
  };
  return run_on_large_stack([&]() -> int {
    // The exceptions are caught inside the function that runs on the large stack, so these
    // failures come back as a plain status and need not unwind through run_on_large_stack.
    try {
      return check_one(file, o, out, err, progress, rows);
    } catch (const ReadError& e) {
      err << e.what() << "\n";
      row("ill formed");
      return 2;
    } catch (const FileWriteError& e) {
      err << program << ": cannot write " << e.path() << ": " << e.reason() << "\n";
      row("cannot write " + e.path());
      return 2;
    } catch (const std::bad_alloc&) {
      // What was already written of the account goes out ahead of the message, which keeps the two
      // in order when both streams reach one terminal.
      out.flush();
      err << program << ": out of memory: inconclusive\n";
      row("out of memory");
      return kExitInconclusive;
    }
  });
}

// The page of --html for the files checked: each file's verdicts, its
// attacks as charts and its text. A file that gave no verdict shows why.
int write_html(const std::string& program, const std::string& path,
               const std::vector<FileOutcome>& outcomes, std::ostream& err) {
  std::vector<ProtocolReport> reports;
  for (const FileOutcome& r : outcomes) {
    ProtocolReport p;
    p.file = r.file == "-" ? std::string("<stdin>") : r.file;
    p.seconds = r.seconds;
    if (r.file != "-") {
      // The outcomes carry no source text, so the file is read a second time. Standard input
      // cannot be, and its report goes without; so does a file that is no longer readable, without
      // failing the page.
      const std::optional<SourceRead> text = read_source(r.file);
      if (text && text->readable) p.source_text = text->text;
    }
    for (const SummaryRow& row : r.rows) {
      // A row for the whole file becomes the error text, with the captured messages after the
      // verdict, and adds no secret.
      if (row.secret == "-") {
        p.error = row.verdict + (r.err.empty() ? "" : ": " + r.err);
        continue;
      }
      p.secrets.push_back({row.secret, row.verdict, row.notes});
      if (!row.trace.empty()) p.attacks.push_back({row.secret, row.trace});
    }
    reports.push_back(std::move(p));
  }
  std::ofstream page(path, std::ios::binary);
  page << html_report(reports);
  page.close();
  if (!page) {
    err << program << ": cannot write " << path << "\n";
    return 2;
  }
  return 0;
}

// Several files, or directories: each checked in a child process.
int check_library(const std::string& program, const CheckOptions& o, std::ostream& out,
                  std::ostream& err) {
  std::vector<std::string> empty;
  // Directories that hold no specification are collected in `empty`: they are reported at once,
  // and they count again in the status at the end.
  const std::vector<std::string> files = library_files(o.files, &empty);
  for (const std::string& d : empty) {
    err << shown_file_name(d) << ": no .if file in this directory\n";
  }
  if (files.empty()) return 2;
  // The test is on files found, not on names given: a directory with a single .if file still works
  // with --dot.
  if (files.size() > 1 && (o.has_dot || o.output_directory)) {
    err << program << ": " << (o.has_dot ? "--dot" : "--output")
        << " takes one specification; " << files.size() << " are given\nTry '" << program
        << " --help' for the options.\n";
    return 2;
  }
  // Text still buffered is written before the children start, so it precedes their accounts.
  out.flush();
  err.flush();
  bool first = true;
  const std::vector<FileOutcome> outcomes = check_files(
      files, o.jobs,
      [&](const std::string& file, std::ostream& fo, std::ostream& fe, std::vector<SummaryRow>* rows) {
        // Progress is off: the streams are captured per file, where a line that redraws itself has
        // no use.
        return check_guarded(program, file, o, fo, fe, false, rows);
      },
      [&](const FileOutcome& r) {
        // With --json the separate accounts are not printed as they arrive; library_json builds
        // one result from all the outcomes at the end.
        if (!o.json && !r.out.empty()) {
          if (!first) out << "\n";
          out << r.out;
          first = false;
        }
        err << r.err;
        out.flush();
        err.flush();
      });
  if (o.json) {
    out << library_json(outcomes);
  } else {
    out << "\n" << summary_table(outcomes);
  }
  out.flush();
  if (o.html_file && write_html(program, *o.html_file, outcomes, err) != 0) return 2;
  // A directory without a specification counts as a file that cannot be read.
  const int status = library_status(outcomes);
  // Only a status of 0 is raised to 3; a file's own failure, such as 2, is kept.
  return !empty.empty() && status == 0 ? 3 : status;
}

}  // namespace

int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  const std::string program = args.empty() ? "velor-check" : args[0];
  if (args.size() < 2) {
    err << check_usage(program);
    return 2;
  }
  const CheckOptions o = parse_check_options(args);
  switch (o.action) {
    case CheckOptions::Action::Help:
      out << check_usage(program);
      return 0;
    case CheckOptions::Action::Version:
      out << "velor-check " VELOR_VERSION "\n";
      return 0;
    case CheckOptions::Action::Wrong:
      err << program << ": " << o.error << "\nTry '" << program << " --help' for the options.\n";
      return 2;
    case CheckOptions::Action::Run:
      break;
  }
  // The page of --html replaces no file that is checked, whatever path names
  // it (standard input included).
  if (o.html_file) {
    // This list of empty directories is dropped, since check_library gathers and reports them
    // itself.
    std::vector<std::string> empty;
    std::vector<std::string> inputs = o.input ? std::vector<std::string>{*o.input} : library_files(o.files, &empty);
    for (const std::string& file : inputs) {
      if (is_input_file(file == "-" ? std::string() : file, *o.html_file)) {
        err << program << ": --html " << *o.html_file << " would overwrite " << (o.input ? "the input " : "the specification ")
            << (file == "-" ? std::string("read from standard input") : file) << "; give another file name\n";
        return 2;
      }
    }
  }
  std::error_code ec;
  // The form of is_directory with an error code returns false for a missing path instead of
  // throwing, so such a name goes on as a file and gets the usual message for one that cannot be
  // read.
  if (o.input || (o.files.size() == 1 && (o.files[0] == "-" || !std::filesystem::is_directory(o.files[0], ec)))) {
    const std::string file = o.input ? *o.input : o.files[0];
    if (o.json && !o.html_file) {
      // A file that gives no account still gives one JSON object, with
      // what went wrong, so that a program reading standard output learns it.
      std::ostringstream account, messages;
      // Both streams are captured because only an empty account, known once the check is over,
      // calls for the error object. The messages still go to the error stream.
      const int status = check_guarded(program, file, o, account, messages, progress, nullptr);
      err << messages.str();
      if (account.str().empty()) {
        out << "{\"input\":" << json_string(file == "-" ? std::string("<stdin>") : file)
            << ",\"translated\":false,\"outcome\":\"error\",\"complete\":false,\"error\":"
            << json_string(messages.str()) << ",\"secrets\":[]}\n";
      } else {
        out << account.str();
      }
      return status;
    }
    if (!o.html_file) return check_guarded(program, file, o, out, err, progress, nullptr);
    // A single file is wrapped as one outcome, so that write_html serves it just as it serves a
    // library. The account goes straight to `out`; the messages are captured because the page
    // shows them too.
    FileOutcome one;
    one.file = file;
    const double started = now_seconds();
    std::ostringstream messages;
    one.status = check_guarded(program, file, o, out, messages, progress, &one.rows);
    one.seconds = now_seconds() - started;
    one.err = messages.str();
    err << one.err;
    if (write_html(program, *o.html_file, {one}, err) != 0) return 2;
    return one.status;
  }
  return check_library(program, o, out, err);
}

}  // namespace velor::check
