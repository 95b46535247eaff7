/*
 * Turns the command line into an ExplainOptions and holds the help text. The parser makes one pass
 * from left to right and stops at the first help, version or wrong word; the checks on the files
 * as a whole wait until the pass is over. It prints nothing itself: run_explain reads the action
 * and writes the help, the version or the error.
 */
#include "explain/explain_options.h"

#include "diagnostics/names.h"

namespace velor {

ExplainOptions parse_explain_options(const std::vector<std::string>& args) {
  ExplainOptions o;
  // Returns a copy of `o` with the action and message set, so a caller can write `return
  // wrong(...)`. Options and files read so far stay in it.
  auto wrong = [&o](std::string why) {
    o.action = ExplainOptions::Action::Wrong;
    o.error = std::move(why);
    return o;
  };
  bool options_end = false;
  for (size_t k = 1; k < args.size(); ++k) {
    const std::string& w = args[k];
    // This test comes first so that, after "--", words such as "--json" are files. A lone "-" and
    // an empty word are files at any place.
    if (options_end || w == "-" || w.empty() || w[0] != '-') {
      o.files.push_back(w);
    } else if (w == "--") {
      options_end = true;
    } else if (w == "-h" || w == "--help") {
      // Returns at once, so words after it are not examined: "--help --bogus" gives the help,
      // while "--bogus --help" reports the unknown option.
      o.action = ExplainOptions::Action::Help;
      return o;
    } else if (w == "--version") {
      o.action = ExplainOptions::Action::Version;
      return o;
    } else if (w == "--dot" || w == "--output") {
      // The next word is taken as it stands, even if it begins with a dash; this is what lets
      // "--dot -" name standard output.
      if (k + 1 >= args.size()) return wrong("option " + w + " needs a file name after it");
      if (w == "--dot") {
        if (o.dot) return wrong("option --dot given twice");
        o.dot = true;
        o.dot_file = args[k + 1];
      }
      // Steps over the file name, which the loop would otherwise read as a specification. For
      // --output this is all that happens to it.
      ++k;
    } else if (w == "--json") {
      o.json = true;
    } else if (w == "--full") {
      o.full = true;
    } else if (w == "--prouve") {
      o.proof_mode = true;
    } else if (w == "--2AgentsOnly") {
      o.options.two_agents_only = true;
    } else if (w == "--CoarserAbstractions") {
      o.options.coarser_abstractions = true;
    } else {
      // An empty result means that no option is close enough to suggest. A new option has to be
      // added to this list as well as to the tests above.
      const std::string close = closest_option(
          w, {"--help", "-h", "--version", "--dot", "--output", "--json", "--full", "--prouve",
              "--2AgentsOnly", "--CoarserAbstractions"});
      return wrong("unknown option " + w + (close.empty() ? "" : "; did you mean " + close + "?"));
    }
  }
  if (o.files.empty()) return wrong("no specification file given");
  // Counted after the loop, since files may follow --dot: "--dot d.gv a.if b.if" is refused with
  // "2 are given". A file named twice counts twice.
  if (o.dot && o.files.size() > 1)
    return wrong("--dot draws one specification; " + std::to_string(o.files.size()) + " are given");
  return o;
}

// The exit statuses and the limit of 20 are plain text here. They must be kept in step with
// run_explain and with kListed, which Explainer::listed applies.
std::string explain_usage(const std::string& program) {
  return "Usage: " + program +
         " [options] FILE...\n"
         "Translates each specification FILE as velor does, writes no status file and\n"
         "tells on standard output how the translation ends and why: where a failure\n"
         "is in the specification and what to change. \"-\" reads standard input.\n"
         "\n"
         "Options:\n"
         "  -h, --help             print this text and exit\n"
         "  --version              print the version of velor-explain and of velor\n"
         "  --dot OUT              also draw the execution of the account (the honest one,\n"
         "                         or the partial one of a session that stops) as a\n"
         "                         Graphviz diagram into the file OUT; with \"-\" the\n"
         "                         diagram goes to standard output and the account to\n"
         "                         standard error. OUT may not be the specification\n"
         "                         itself. One FILE only.\n"
         "  --json                 print each account as one JSON object on one line\n"
         "  --full                 print long listings whole (by default the first 20\n"
         "                         sessions, executions or rules are shown)\n"
         "\n"
         "Options of velor, with the same effect on the translation:\n"
         "  --2AgentsOnly          abstract every honest agent as the agent a, and every\n"
         "                         key as one of four representatives\n"
         "  --CoarserAbstractions  coarser default abstractions of fresh values\n"
         "  --prouve               proof mode: every rule receives a message and a role\n"
         "                         may fire twice in a row\n"
         "  --output DIR           accepted and ignored: no status file is written\n"
         "\n"
         "Before the translation, every use of a fact, function, constant or variable\n"
         "is checked against the signature and types sections: an error (a fact with\n"
         "another number of arguments, an undeclared fact, a fresh value of a type\n"
         "that cannot be fresh) is shown instead of the account; a warning (an\n"
         "undeclared name, a function's number of arguments, a key of the wrong\n"
         "type) comes before it.\n"
         "With several files, one account per file, then a table of the outcomes.\n"
         "Exit status: 0 when every file translates, 1 when one does not or has\n"
         "static errors, 2 for a wrong command line, a file that cannot be read\n"
         "(its reason on standard error), or a diagram that cannot be written, has\n"
         "nothing to draw or would overwrite the specification.\n";
}

}  // namespace velor
