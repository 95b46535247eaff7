/*
 * Turns the words of the command line into a CheckOptions and builds the help text. One pass over
 * the words sorts files from options, splits off or fetches each option's value, and stores it
 * through a chain of comparisons; number helpers check the numeric values. Combinations are judged
 * only after the pass, because options and files may come in any order. An error raised along the
 * way ends up as an action and a message in the result, so the caller has to look at the action
 * before using the other fields.
 */
#include "check/check_options.h"

#include <algorithm>
#include <exception>

#include "diagnostics/names.h"

namespace velor::check {

namespace {

// Accepts decimal digits only, so a sign, a space or a unit makes it fail. Leading zeros pass:
// "007" gives 7.
bool parse_count(const std::string& w, size_t* out) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the conversion below cannot
  // overflow or throw.
  if (w.empty() || w.size() > 18) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::stoull(w);
  // Zero is refused, but *out has already been set to 0 by then; callers must not use it after a
  // false result.
  return *out > 0;
}

// Unlike parse_count, leaves *out untouched on failure. Fractions and exponents are accepted:
// "0.5" and "1e3" both pass.
bool parse_seconds(const std::string& w, double* out) {
  try {
    size_t used = 0;
    const double v = std::stod(w, &used);
    // The length test refuses trailing text such as "5s", where only one character is used.
    // Writing !(v > 0) instead of v <= 0 also refuses NaN, and the upper bound refuses infinity.
    if (used != w.size() || !(v > 0) || v > 1e7) return false;
    *out = v;
    return true;
  } catch (const std::exception&) {
    // std::stod throws when there is no number to read or when it is out of range for a double;
    // both count as a malformed value.
    return false;
  }
}

// The options that take a value, and those that do not.
const std::vector<std::string> kWithValue = {"--input",     "--dot",         "--dot-secret",
                                             "--html",      "--max-steps",
                                             "--max-transitions", "--timeout", "--widen-after",
                                             "--output",    "--jobs",        "-j",
                                             "--search-configurations", "--search-firings",
                                             "--search-candidates"};
// An option has to be in one of these two lists to be recognised at all, and also needs its branch
// in parse_check_options: a listed name without a branch would be accepted and do nothing.
const std::vector<std::string> kFlags = {"--json",        "--no-widening", "--2AgentsOnly",
                                         "--CoarserAbstractions", "--prouve", "--help", "-h",
                                         "--version"};

// Thrown from any depth of the parsing and caught at the end of the same function, so it never
// reaches a caller.
struct Wrong {
  std::string why;
};

}  // namespace

// When an option is repeated the later value replaces the earlier one, while files accumulate.
CheckOptions parse_check_options(const std::vector<std::string>& args) {
  CheckOptions o;
  bool options_end = false;
  try {
    for (size_t k = 1; k < args.size(); ++k) {
      std::string w = args[k];
      // An empty word is kept as a file name, and testing it first keeps w[0] meaningful. After
      // "--" even "--json" is a file, and so is a second "--".
      if (options_end || w == "-" || w.empty() || w[0] != '-') {
        o.files.push_back(w);
        continue;
      }
      if (w == "--") {
        options_end = true;
        continue;
      }
      // --name=value and -jN carry their value in the word.
      std::optional<std::string> inline_value;
      // Only the first "=" splits, so --html=a=b has the value "a=b". The short form has no "="
      // syntax: -j=4 yields the value "=4", which parse_count then refuses.
      if (const size_t eq = w.find('='); w.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        inline_value = w.substr(eq + 1);
        w = w.substr(0, eq);
      } else if (w.size() > 2 && w.compare(0, 2, "-j") == 0) {
        inline_value = w.substr(2);
        w = "-j";
      }
      const bool takes_value =
          std::find(kWithValue.begin(), kWithValue.end(), w) != kWithValue.end();
      const bool flag = std::find(kFlags.begin(), kFlags.end(), w) != kFlags.end();
      if (!takes_value && !flag) {
        std::vector<std::string> known = kWithValue;
        known.insert(known.end(), kFlags.begin(), kFlags.end());
        const std::string close = closest_option(w, known);
        throw Wrong{"unknown option " + w + (close.empty() ? "" : "; did you mean " + close + "?")};
      }
      // Even --json= is refused, since an empty inline value is still a value.
      if (flag && inline_value) throw Wrong{"option " + w + " takes no value"};
      std::string value;
      if (takes_value) {
        if (inline_value) {
          value = *inline_value;
        } else if (k + 1 < args.size()) {
          // The next word is taken whatever it looks like: "--dot --json" names the file "--json"
          // and does not turn on JSON. This is also how "--input -" gets its dash.
          value = args[++k];
        } else {
          throw Wrong{"option " + w + " needs a value after it"};
        }
      }
      // Returning here skips the remaining words and the final checks. So "--help --jsn" gives
      // help, whereas "--jsn --help" stops at the unknown option first.
      if (w == "-h" || w == "--help") {
        o.action = CheckOptions::Action::Help;
        return o;
      }
      if (w == "--version") {
        o.action = CheckOptions::Action::Version;
        return o;
      }
      if (w == "--json") {
        o.json = true;
      } else if (w == "--no-widening") {
        // Zero stands for never widening. It cannot be given through --widen-after, because
        // parse_count refuses it.
        o.limits.widen_after = 0;
      } else if (w == "--2AgentsOnly") {
        o.options.two_agents_only = true;
      } else if (w == "--CoarserAbstractions") {
        o.options.coarser_abstractions = true;
      } else if (w == "--prouve") {
        o.proof_mode = true;
      } else if (w == "--dot") {
        // Kept apart from the name, so that --dot= with an empty name still counts as a request.
        o.has_dot = true;
        o.dot_file = value;
      } else if (w == "--dot-secret") {
        o.dot_secret = value;
      } else if (w == "--html") {
        o.html_file = value;
      } else if (w == "--input") {
        o.input = value;
      } else if (w == "--output") {
        o.output_directory = value;
      } else if (w == "--max-steps" || w == "--max-transitions") {
        size_t n = 0;
        if (!parse_count(value, &n)) throw Wrong{w + " needs a positive whole number"};
        (w == "--max-steps" ? o.limits.max_steps : o.limits.max_transitions) = n;
      } else if (w == "--widen-after") {
        if (!parse_count(value, &o.limits.widen_after)) throw Wrong{w + " needs a positive whole number"};
      } else if (w == "--timeout") {
        if (!parse_seconds(value, &o.limits.timeout_seconds)) {
          throw Wrong{"--timeout needs a positive number of seconds"};
        }
      } else if (w == "--search-configurations" || w == "--search-firings" || w == "--search-candidates") {
        size_t n = 0;
        if (!parse_count(value, &n)) throw Wrong{w + " needs a positive whole number"};
        (w == "--search-configurations" ? o.search.configurations
         : w == "--search-firings"      ? o.search.firings_per_instance
                                        : o.search.candidates_per_variable) = n;
      } else if (w == "-j" || w == "--jobs") {
        // An explicit 0 is refused, which leaves 0 to mean that no number was given.
        if (!parse_count(value, &o.jobs) || o.jobs > 4096) {
          throw Wrong{w + " needs a number of files to check at once, from 1 to 4096"};
        }
      }
    }
    // These checks need the whole command line, since --input may come after the words it
    // conflicts with.
    if (o.input) {
      if (!o.files.empty()) {
        throw Wrong{"unknown option " + o.files.front() +
                    " (with --input only velor-check's options apply)"};
      }
      if (o.output_directory || o.proof_mode || o.options.two_agents_only ||
          o.options.coarser_abstractions) {
        throw Wrong{"velor's options do not apply with --input"};
      }
    } else if (o.files.empty()) {
      // Also reached when args is empty, as the loop then never runs.
      throw Wrong{"no specification given"};
    }
  } catch (const Wrong& e) {
    // Fields set before the error keep their values.
    o.action = CheckOptions::Action::Wrong;
    o.error = e.why;
  }
  return o;
}

// The defaults for widening and the search come from the constants themselves. Those for steps,
// transitions and the timeout are plain text, so a change to them has to be repeated here.
std::string check_usage(const std::string& program) {
  return "Usage: " + program + " [options] SPECIFICATION.if... | DIRECTORY...\n"
         "       " + program + " [check options] --input FILE.timbuk\n"
         "       " + program + " -h | --help | --version\n"
         "Translates each specification as velor does (or reads a completion-tool input),\n"
         "completes its automaton and says for every secret whether it is proved.\n"
         "A DIRECTORY stands for its *.if files, sorted; \"-\" reads standard input;\n"
         "\"--\" ends the options. With several files, each file's account is printed in\n"
         "the order given, then a summary table.\n"
         "Check options:\n"
         "         --input FILE     Check a completion-tool input instead of a specification\n"
         "                          (\"-\": standard input)\n"
         "         --json           Print the account as one JSON object (with several\n"
         "                          files: one JSON document with an entry per file)\n"
         "         --dot OUT        Draw each attack found as a message sequence chart\n"
         "                          (Graphviz; with no attack, the witness of the first\n"
         "                          secret not proved)\n"
         "         --dot-secret LABEL\n"
         "                          Draw only the attack on the secret LABEL\n"
         "         --html OUT       Write one self-contained HTML page: the summary, each\n"
         "                          file's verdicts, its attacks as charts, its text\n"
         "     -j, --jobs N         Check N files at once (default: the number of processors)\n"
         "         --max-steps N    Stop after N completion steps (default 1000000)\n"
         "         --max-transitions N\n"
         "                          Stop at N transitions (default 2000000)\n"
         "         --timeout S      Stop after S seconds (default 600)\n"
         "         --widen-after K  Widen a rule's variable bound to more than K states, or\n"
         "                          the busiest variable of a rule past K*K critical pairs\n"
         "                          (default " + std::to_string(kWidenAfter) + ")\n"
         "         --no-widening    Never widen\n"
         "         --search-configurations N\n"
         "                          The concrete attack search visits at most N\n"
         "                          configurations (default " + std::to_string(SearchBounds{}.configurations) + ")\n"
         "         --search-firings N\n"
         "                          ... fires at most N rules per role instance (default " + std::to_string(SearchBounds{}.firings_per_instance) + ")\n"
         "         --search-candidates N\n"
         "                          ... tries N values per free variable (default " + std::to_string(SearchBounds{}.candidates_per_variable) + ")\n"
         "     -h, --help           Print this text\n"
         "         --version        Print the version\n"
         "Velor options: --2AgentsOnly --CoarserAbstractions --prouve --output DIR\n"
         "         (--output also writes velor's status files into DIR; one file only)\n"
         "Verdicts, one per secret:\n"
         "         proved           no instance the honest agents own reaches the intruder\n"
         "                          (\"vacuously\" when no instance has only honest members)\n"
         "         attack           a concrete run, replayed, reveals it\n"
         "         not proved (WHY) reached by the over-approximation with no run found,\n"
         "                          a limit stopped the completion, or no decryption rule\n"
         "                          opens the encryption it hides under\n"
         "         model does not run\n"
         "                          some protocol step never fires: nothing is shown\n"
         "Exit status of one file:\n"
         "         0  every secret proved      1  some secret has an attack\n"
         "         2  wrong command line or unreadable input\n"
         "         3  otherwise (not proved, model does not run, not translated,\n"
         "            a limit or out of memory)\n"
         "With several files: 2 for a wrong command line, before anything runs; else 1\n"
         "when a file has status 1; else 3 when a file has status 3, or 2 (cannot be\n"
         "read, ill formed), unless every file has status 2 (then 2); else 0.\n";
}

}  // namespace velor::check
