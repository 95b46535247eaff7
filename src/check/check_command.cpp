#include "check/check_command.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <new>
#include <optional>
#include <ostream>

#include "check/completion.h"
#include "check/executability.h"
#include "check/model_limits.h"
#include "check/properties.h"
#include "check/reader.h"
#include "check/report.h"
#include "check/translated_run.h"
#include "core/failure.h"
#include "core/render.h"
#include "driver/command_line.h"
#include "driver/large_stack.h"
#include "driver/report.h"
#include "driver/observed_run.h"
#include "driver/source_text.h"
#include "driver/status_files.h"

namespace velor::check {

namespace {

// The failure form of velor's status files, in place of any earlier run's.
void write_failure_status(const CommandLine& cl, double seconds, const std::string& comment) {
  const DirectoryLock lock(cl.output_directory);
  remove_status_files(cl.output_directory);
  write_failure_files(cl.output_directory,
                      inconclusive_report(cl.file, comment, format_seconds(seconds)));
}

struct CheckOptions {
  bool json = false;
  bool has_dot = false;
  std::string dot_file;
  std::optional<std::string> input;
  Limits limits;
};

// A wrong command line: the reason, then the usage.
struct UsageError {
  std::string reason;
};

bool parse_count(const std::string& w, size_t* out) {
  if (w.empty() || w.size() > 18) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::stoull(w);
  return *out > 0;
}

bool parse_seconds(const std::string& w, double* out) {
  try {
    size_t used = 0;
    const double v = std::stod(w, &used);
    if (used != w.size() || !(v > 0) || v > 1e7) return false;
    *out = v;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Takes velor-check's own option at args[k] (and its value) when it is one;
// returns the number of words used, 0 when it is not one of them.
size_t own_option(const std::vector<std::string>& args, size_t k, size_t end, CheckOptions* o) {
  const std::string& w = args[k];
  auto value = [&]() -> const std::string& {
    if (k + 1 >= end) throw UsageError{w + " needs a value"};
    return args[k + 1];
  };
  if (w == "--json") {
    o->json = true;
    return 1;
  }
  if (w == "--dot") {
    o->dot_file = value();
    o->has_dot = true;
    return 2;
  }
  if (w == "--input") {
    o->input = value();
    return 2;
  }
  if (w == "--max-steps" || w == "--max-transitions") {
    size_t n = 0;
    if (!parse_count(value(), &n)) throw UsageError{w + " needs a positive whole number"};
    (w == "--max-steps" ? o->limits.max_steps : o->limits.max_transitions) = n;
    return 2;
  }
  if (w == "--widen-after") {
    if (!parse_count(value(), &o->limits.widen_after)) throw UsageError{w + " needs a positive whole number"};
    return 2;
  }
  if (w == "--no-widening") {
    o->limits.widen_after = 0;
    return 1;
  }
  if (w == "--timeout") {
    if (!parse_seconds(value(), &o->limits.timeout_seconds)) {
      throw UsageError{"--timeout needs a positive number of seconds"};
    }
    return 2;
  }
  return 0;
}

// Everything after the input is read: completion, decisions, account.
int check_file(const TimbukFile& f, CheckRun run, const CheckOptions& o, double started_at,
               std::ostream& out, std::ostream& err, bool progress) {
  using Clock = std::chrono::steady_clock;
  Completion c(f, o.limits);
  bool shown = false;
  auto show = [&](const Progress& p) {
    err << "\rvelor-check: " << p.steps << " steps, " << p.states << " states, " << p.transitions
        << " transitions, " << static_cast<long>(p.seconds) << " s   " << std::flush;
    shown = true;
  };
  const auto t0 = Clock::now();
  run.outcome = c.run(progress ? std::function<void(const Progress&)>(show) : nullptr);
  run.completion_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (shown) err << "\r" << std::string(78, ' ') << "\r" << std::flush;
  const bool fixpoint = run.outcome == Outcome::Fixpoint;
  std::vector<char> protocol(f.rules.size(), 0);
  for (size_t k = 0; k < run.rules.size() && k < protocol.size(); ++k) protocol[k] = run.rules[k].protocol;
  run.executability = check_executability(f, c, protocol, fixpoint);
  std::vector<SpecialisedVariables> specialised = std::move(run.limits.specialised);
  run.limits = find_model_limits(f, protocol);
  run.limits.specialised = std::move(specialised);
  VerdictInputs in;
  in.complete = fixpoint;
  in.outcome = run.outcome;
  in.executability = &run.executability;
  in.limits = &run.limits;
  for (const RuleInfo& r : run.rules) in.rule_names.push_back(r.name);
  // The concrete search's outcome per secret item: a run that reveals it,
  // or the bound that stopped the search. None is given here, so no secret
  // has an attack and a secret the over-approximation reaches says that no
  // search was run.
  const std::vector<AttackOutcome> attacks;
  run.secrets = decide_secrets(f, c, in, attacks);
  run.total_seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - started_at;
  run.peak_memory_bytes = peak_resident_bytes();
  out << (o.json ? json_report(f, c, run) : text_report(f, c, run));
  out.flush();
  const int status = check_status(run);
  if (!o.has_dot) return status;
  std::string dot = dot_report(f, c, run);
  if (dot.empty()) {
    err << "velor-check: no secret is known to the intruder: no witness to draw; " << o.dot_file
        << " not written\n";
    return status;
  }
  std::ofstream d(o.dot_file, std::ios::binary);
  d << dot;
  d.close();
  if (!d) {
    err << "velor-check: cannot write " << o.dot_file << "\n";
    return 2;
  }
  return status;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int run_parsed(const std::string& program, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, bool progress) {
  const double started = now_seconds();
  CheckOptions o;
  std::vector<std::string> rest{program};
  bool has_input = false;
  for (size_t k = 1; k + 1 < args.size(); ++k) has_input = has_input || args[k] == "--input";
  // With --input every word is an option; otherwise the last word is the
  // specification, as for velor.
  const size_t end = has_input ? args.size() : args.size() - 1;
  for (size_t k = 1; k < end;) {
    const size_t used = own_option(args, k, end, &o);
    if (used == 0) {
      if (has_input) throw UsageError{"unknown option " + args[k] + " (with --input only velor-check's options apply)"};
      rest.push_back(args[k]);
      ++k;
    } else {
      k += used;
    }
  }
  if (o.input) {
    TimbukFile f = read_timbuk_file(*o.input);
    CheckRun run;
    run.input = *o.input;
    run.rules = rules_from_input(f);
    return check_file(f, std::move(run), o, started, out, err, progress);
  }
  rest.push_back(args.back());
  CommandLine cl = parse_command_line(rest);
  if (!cl.run) throw UsageError{"unknown option or missing specification"};
  const bool write_status = std::find(rest.begin(), rest.end(), "--output") != rest.end();
  if (!cl.file.empty()) {
    std::ifstream probe(cl.file, std::ios::binary);
    if (!probe) {
      err << cl.file << ":0:0: cannot read the file\n";
      return 2;
    }
  }
  const Mode mode = cl.proof_mode ? Mode::Proof : Mode::Normal;
  const double cpu_start = processor_time();
  ObservedRun tr = observe_file(cl.file, cl.options, mode);
  const double cpu_end = processor_time();
  switch (tr.ending) {
    case Ending::SyntaxError:
      err << where(cl.file, SourcePos{tr.line, tr.column}) << ": syntax error: unexpected \"" << tr.token
          << "\"";
      if (!tr.expected.empty()) err << "; expected " << tr.expected;
      err << "\n";
      if (write_status) {
        write_failure_status(cl, cpu_end - cpu_start, failure_comment(tr.kind, tr.failure_text));
      }
      return 2;
    case Ending::Rejection:
      // The translation refuses a construct of a readable specification.
      err << (cl.file.empty() ? "<stdin>" : cl.file) << ": " << tr.rejection << "\n";
      return kExitInconclusive;
    case Ending::Failure: {
      const std::string comment = failure_comment(tr.kind, tr.failure_text);
      if (write_status) write_failure_status(cl, cpu_end - cpu_start, comment);
      if (o.json) {
        out << "{\"input\":" << json_string(cl.file) << ",\"translated\":false,\"outcome\":\"not translated\""
            << ",\"complete\":false,\"failure\":" << json_string(failure_name(tr.kind))
            << ",\"comment\":" << json_string(comment) << ",\"secrets\":[]}\n";
      } else {
        out << cl.file << ": not translated (" << failure_name(tr.kind) << "): " << comment;
        if (comment.empty() || comment.back() != '\n') out << "\n";
        out << "inconclusive: nothing was checked\n";
      }
      return kExitInconclusive;
    }
    case Ending::Success:
      break;
  }
  if (write_status) {
    const DirectoryLock lock(cl.output_directory);
    remove_status_files(cl.output_directory);
    write_success_files(cl.output_directory, tr.participants, cpu_end - cpu_start);
  }
  TimbukFile f = read_timbuk((cl.file.empty() ? std::string("<stdin>") : cl.file) + " (translated)", tr.output);
  CheckRun run;
  run.input = cl.file;
  run.translated = true;
  run.rules = rules_from_run(f, tr);
  run.limits.specialised = specialised_variables(f, tr);
  return check_file(f, std::move(run), o, started, out, err, progress);
}

}  // namespace

std::string check_usage(const std::string& program) {
  return "Usage: " + program + " [check options] [velor options] SPECIFICATION.if\n"
         "       " + program + " [check options] --input FILE.timbuk\n"
         "       " + program + " --help\n"
         "Translates the specification as velor does (or reads a completion-tool input),\n"
         "completes its automaton and says for every secret whether it is proved.\n"
         "Check options:\n"
         "         --input FILE     Check a completion-tool input instead of a specification\n"
         "         --json           Print the account as one JSON object\n"
         "         --dot OUT        Write the witness of the first secret not proved (Graphviz)\n"
         "         --max-steps N    Stop after N completion steps (default 1000000)\n"
         "         --max-transitions N\n"
         "                          Stop at N transitions (default 2000000)\n"
         "         --timeout S      Stop after S seconds (default 600)\n"
         "         --widen-after K  Widen a rule's variable bound to more than K states, or\n"
         "                          the busiest variable of a rule past K*K critical pairs\n"
         "                          (default " + std::to_string(kWidenAfter) + ")\n"
         "         --no-widening    Never widen\n"
         "Velor options: --2AgentsOnly --CoarserAbstractions --prouve --output DIR\n"
         "         (--output also writes velor's status files into DIR)\n"
         "Verdicts, one per secret:\n"
         "         proved           no instance the honest agents own reaches the intruder\n"
         "                          (\"vacuously\" when no instance has only honest members)\n"
         "         attack           a concrete run, replayed, reveals it\n"
         "         not proved (WHY) reached by the over-approximation with no run found,\n"
         "                          a limit stopped the completion, or no decryption rule\n"
         "                          opens the encryption it hides under\n"
         "         model does not run\n"
         "                          some protocol step never fires: nothing is shown\n"
         "Exit status:\n"
         "         0  every secret proved      1  some secret has an attack\n"
         "         2  wrong command line or unreadable input\n"
         "         3  otherwise (not proved, model does not run, not translated,\n"
         "            a limit or out of memory)\n";
}

int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  const std::string program = args.empty() ? "velor-check" : args[0];
  if (args.size() == 2 && args[1] == "--help") {
    out << check_usage(program);
    return 0;
  }
  if (args.size() < 2) {
    err << check_usage(program);
    return 2;
  }
  return run_on_large_stack([&]() -> int {
    try {
      return run_parsed(program, args, out, err, progress);
    } catch (const UsageError& e) {
      err << program << ": " << e.reason << "\n" << check_usage(program);
      return 2;
    } catch (const ReadError& e) {
      err << e.what() << "\n";
      return 2;
    } catch (const FileWriteError& e) {
      err << program << ": cannot write " << e.path() << ": " << e.reason() << "\n";
      return 2;
    } catch (const std::bad_alloc&) {
      out.flush();
      err << program << ": out of memory: inconclusive\n";
      return kExitInconclusive;
    }
  });
}

}  // namespace velor::check
