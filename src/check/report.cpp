/*
 * Turns a finished check into output: a text report, a JSON report, a DOT graph of one witness,
 * and the exit status. Each report goes through the secrets of the CheckRun; a secret with an
 * instance also has a witness, a list of indices into the completion's steps, from which the
 * matched terms and the added transitions are spelled out. The text and JSON reports share the
 * helpers for rule names, notes and steps, so both describe a step alike. Completion steps are
 * stored from 0 and shown from 1 in text and JSON, while rule numbers stay 0-based and DOT node
 * names use the stored index.
 */
#include "check/report.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <unordered_map>

#include "check/flat_term_text.h"
#include "check/witness.h"

namespace velor::check {

namespace {

// Transitions listed per step before "and N more".
constexpr size_t kShownAdded = 8;
// Widened variables named in a verdict's note before "and N more".
constexpr size_t kShownWidened = 3;

// Fixed-point text with `digits` decimals. snprintf never writes past the buffer; text longer than
// 63 characters is cut.
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Decimal megabytes: 1,500,000 bytes give "1.5 MB".
std::string megabytes(size_t bytes) { return fixed(static_cast<double>(bytes) / 1e6, 1) + " MB"; }

// The left-hand side of rule `rule` with its variables replaced by the
// states of `sigma`.
std::string matched_text(const TimbukFile& f, const Completion& c, const Step& s) {
  const Automaton& a = c.automaton();
  return flat_term_text(f, c.lhs(static_cast<size_t>(s.rule)), 0, [&](const FlatTerm::Node& leaf) {
    // A variable leaf finds its state in sigma through its slot; another leaf carries the state
    // number in `name` itself. A negative number is shown as "?" because it cannot be passed on as
    // a state.
    const State q = leaf.kind == NodeKind::Variable ? s.sigma[static_cast<size_t>(leaf.slot)] : leaf.name;
    return q >= 0 ? a.state_name(q) : std::string("?");
  });
}

// Lists the step's epsilon transitions first, then the ordinary ones in the half-open range
// [first, end). Only those with a Step origin are taken: the range also holds copies, which
// copies_of() counts.
std::vector<std::string> added_texts(const TimbukFile& f, const Completion& c, const Step& s) {
  std::vector<std::string> out;
  const Automaton& a = c.automaton();
  for (int32_t e : s.epsilons) {
    const Epsilon& eps = a.epsilons()[static_cast<size_t>(e)];
    out.push_back(a.state_name(eps.from) + " -> " + a.state_name(eps.to));
  }
  for (TransitionId t = s.first; t < s.end; ++t) {
    if (a[t].origin.kind == Origin::Kind::Step) out.push_back(transition_text(f, a, t));
  }
  return out;
}

size_t copies_of(const Completion& c, const Step& s) {
  size_t n = 0;
  for (TransitionId t = s.first; t < s.end; ++t) {
    if (c.automaton()[t].origin.kind == Origin::Kind::Copy) ++n;
  }
  return n;
}

// "proved", "proved vacuously (...)", "not proved (...)", "attack", ...
std::string verdict_text(const SecretResult& s) {
  std::string t = verdict_name(s.verdict);
  if (s.vacuous) t += " vacuously";
  if (!s.reason.empty()) t += " (" + s.reason + ")";
  return t;
}

// Null when the rule number is outside run.rules, so callers test the result and fall back to the
// bare number or empty text. The pointer refers into `run` and lasts no longer than that vector
// stays unchanged.
const RuleInfo* info(const CheckRun& run, int rule) {
  if (rule < 0 || static_cast<size_t>(rule) >= run.rules.size()) return nullptr;
  return &run.rules[static_cast<size_t>(rule)];
}

std::string secret_owner(const CheckRun& run, const SecretResult& s) {
  const RuleInfo* r = info(run, s.rule);
  if (!r) return "rule " + std::to_string(s.rule);
  std::string t = r->name;
  if (!r->where.empty()) t += " (" + r->where + ")";
  return t;
}

// "Nastate_Bob of step_1 (widened at completion step 12)".
std::string widened_text(const TimbukFile& f, const Completion& c, const CheckRun& run, size_t w) {
  const Widened& v = c.widened()[w];
  // The widened entry names a slot of the rule's left-hand side; slot_variable leads from there to
  // the index of the variable's name in the file.
  const int32_t var = c.lhs(static_cast<size_t>(v.rule)).slot_variable[static_cast<size_t>(v.slot)];
  const RuleInfo* r = info(run, v.rule);
  return f.variables[static_cast<size_t>(var)] + " of " +
         (r && !r->name.empty() ? r->name : "rule " + std::to_string(v.rule)) + " (widened at completion step " +
         std::to_string(v.step + 1) + ")";
}

}  // namespace

// The two notes exclude each other: one needs the verdict Attack, the other Proved or NotProved.
// The result is therefore empty or a single line.
std::vector<std::string> secret_notes(const TimbukFile& f, const Completion& c, const CheckRun& run,
                                      const SecretResult& s) {
  std::vector<std::string> out;
  if (s.verdict == Verdict::Attack && s.shares_fresh_value) {
    std::string made;
    for (size_t k = 0; k < s.shared_sessions.size(); ++k) {
      // Joins the sessions as a phrase. With A, B and C, B gets ", " and C, being last, gets " and
      // ", which gives "A, B and C"; two sessions give "A and B".
      made += (k == 0 ? "" : k + 1 == s.shared_sessions.size() ? " and " : ", ") + s.shared_sessions[k];
    }
    out.push_back("warning: the run uses one fresh value in two sessions between the same agents" +
                  (s.shared_value.empty() ? std::string() : ": " + s.shared_value + ", made by " + made) +
                  " (the model's fresh values stand for one value per agent tuple, where the protocol draws one per "
                  "session: the attack on " + s.label + " may rest on that confusion)");
  }
  if (!s.relied_widening.empty() && (s.verdict == Verdict::Proved || s.verdict == Verdict::NotProved)) {
    std::string line = "relied on widening: ";
    // Up to kShownWidened + 1 = 4 entries are all shown, so the line never ends in "and 1 more".
    // With 5 entries 3 are shown, followed by "and 2 more".
    const size_t shown = s.relied_widening.size() <= kShownWidened + 1 ? s.relied_widening.size() : kShownWidened;
    for (size_t k = 0; k < shown; ++k) line += (k ? ", " : "") + widened_text(f, c, run, s.relied_widening[k]);
    if (shown < s.relied_widening.size()) line += " and " + std::to_string(s.relied_widening.size() - shown) + " more";
    line += s.verdict == Verdict::Proved ? "; the proof holds over the merged states"
                                         : "; the merged states may be what lets the intruder learn it "
                                           "(--no-widening completes without them)";
    out.push_back(std::move(line));
  }
  return out;
}

// The name of a rule in the text and DOT reports. Protocol rules read "name of role (where)",
// leaving out empty parts; the others get the prefix "intruder". An index without a RuleInfo
// yields just its number, so a short run.rules does no harm here.
std::string rule_title(const CheckRun& run, int32_t rule) {
  if (rule < 0 || static_cast<size_t>(rule) >= run.rules.size()) return "rule " + std::to_string(rule);
  const RuleInfo& r = run.rules[static_cast<size_t>(rule)];
  if (r.protocol) {
    std::string t = r.name;
    if (!r.role.empty()) t += " of " + r.role;
    if (!r.where.empty()) t += " (" + r.where + ")";
    return t;
  }
  return "intruder " + r.name + (r.where.empty() ? "" : " (" + r.where + ")");
}

// Classifies by shape alone; `rule` must be a valid index into f.rules. Only a rule that rewrites
// to a lone variable gets a specific name: pair(x,y) -> x is a "projection", iknows(x) -> x is
// "reading a sent message".
std::string intruder_rule_kind(const TimbukFile& f, size_t rule) {
  const RewriteRule& r = f.rules[rule];
  const TermNode& lhs = f.terms[r.lhs];
  const TermNode& rhs = f.terms[r.rhs];
  if (lhs.kind != NodeKind::Symbol) return "intruder rule";
  const std::string& head = f.symbols[static_cast<size_t>(lhs.name)];
  if (rhs.kind == NodeKind::Variable) {
    bool flat = true;
    for (TermId a : lhs.args) flat = flat && f.terms[a].kind == NodeKind::Variable;
    if (head == "iknows" && flat) return "reading a sent message";
    if (head == "pair" && flat) return "projection";
    // What remains has a variable on the right and either another head or an argument that is not
    // a plain variable. A left-hand side iknows(g(x)) thus ends up here too.
    return "decryption";
  }
  return "intruder rule";
}

// Builds rule descriptions from the input alone. The entries follow the order of f.rules, since
// other functions look them up by rule number. The role stays unset.
std::vector<RuleInfo> rules_from_input(const TimbukFile& f) {
  std::vector<RuleInfo> out;
  for (size_t k = 0; k < f.rules.size(); ++k) {
    const RewriteRule& r = f.rules[k];
    const TermNode& lhs = f.terms[r.lhs];
    RuleInfo info;
    const std::string head = lhs.kind == NodeKind::Symbol ? f.symbols[static_cast<size_t>(lhs.name)] : "";
    // A rule counts as protocol unless its head is iknows or pair or its right-hand side is a lone
    // variable. So f(x) -> g(x) as the first rule becomes "rule 0", while pair(x,y) -> x goes to
    // intruder_rule_kind() for its name.
    info.protocol = head != "iknows" && head != "pair" && f.terms[r.rhs].kind != NodeKind::Variable;
    info.name = info.protocol ? "rule " + std::to_string(k) : intruder_rule_kind(f, k);
    info.where = f.file + ":" + std::to_string(r.pos.line);
    out.push_back(info);
  }
  return out;
}

int check_status(const CheckRun& run) {
  // A proof needs more than proved secrets: the completion must have reached its fixpoint and the
  // model must run. With no secrets at all, these two conditions alone decide the status.
  bool all_proved = run.outcome == Outcome::Fixpoint && run.executability.runs();
  for (const SecretResult& s : run.secrets) {
    // Returns at once, so a single attack decides the status even if the completion stopped early
    // or other secrets are proved.
    if (s.verdict == Verdict::Attack) return kExitAttack;
    if (s.verdict != Verdict::Proved) all_proved = false;
  }
  return all_proved ? kExitProved : kExitInconclusive;
}

// Empty when the model runs, which lets the callers print the result without a test.
std::vector<std::string> executability_lines(const CheckRun& run) {
  std::vector<std::string> out;
  const Executability& e = run.executability;
  if (e.runs()) return out;
  // front() needs an element, so a run that reports runs() as false must have at least one entry
  // in never_fired.
  const size_t first = e.never_fired.front();
  out.push_back("the model does not run: " + rule_title(run, static_cast<int32_t>(first)) + " never fires");
  // The detailed account concerns the first dead rule only, and it may be absent. The names are
  // passed in rule order, so position k is rule k.
  if (e.first) {
    std::vector<std::string> names;
    for (const RuleInfo& r : run.rules) names.push_back(r.name);
    for (std::string& l : dead_rule_lines(*e.first, names)) out.push_back(std::move(l));
  }
  if (e.never_fired.size() > 1) {
    std::string also = "  also never fire";
    // Starts at 1 because entry 0 already has its own line above.
    for (size_t k = 1; k < e.never_fired.size(); ++k) {
      const size_t r = e.never_fired[k];
      also += (k == 1 ? ": " : ", ") + (r < run.rules.size() ? run.rules[r].name : "rule " + std::to_string(r));
    }
    out.push_back(also);
  }
  return out;
}

// One line per unopened encryption, then one per rule with specialised variables. json_limits()
// gives the same data as fields, so a new kind of limit has to be added in both.
static std::vector<std::string> limit_lines(const CheckRun& run) {
  std::vector<std::string> out;
  for (const UnopenedEncryption& u : run.limits.unopened) {
    out.push_back("limit: " + rule_title(run, static_cast<int32_t>(u.rule)) + " sends " + u.encrypted +
                  ", whose key " + u.key + " no decryption rule fits: the model never opens it");
  }
  for (const SpecialisedVariables& v : run.limits.specialised) {
    std::string names;
    for (size_t k = 0; k < v.variables.size(); ++k) names += (k ? ", " : "") + v.variables[k];
    out.push_back("warning: " + rule_title(run, static_cast<int32_t>(v.rule)) + " reads " + names +
                  " only in the shape of the honest execution; attacks that send another shape are "
                  "outside the model");
  }
  return out;
}

std::string text_report(const TimbukFile& f, Completion& c, const CheckRun& run) {
  std::ostringstream out;
  const Automaton& a = c.automaton();
  out << run.input << ": " << (run.translated ? "translated, " : "") << f.rules.size()
      << " rewrite rules, " << c.initial_transitions() << " initial transitions, "
      << run.secrets.size() << " secret" << (run.secrets.size() == 1 ? "" : "s") << "\n";
  for (const SecretResult& s : run.secrets) {
    out << "secret " << s.label << " of " << secret_owner(run, s) << ": " << s.term << ": "
        << verdict_text(s) << "\n";
    // The run that reveals it, one line per message, then what the
    // verdict rests on.
    if (s.verdict == Verdict::Attack) {
      for (const std::string& l : s.trace) out << "  " << l << "\n";
    }
    for (const std::string& l : secret_notes(f, c, run, s)) out << "  " << l << "\n";
    // A secret without an instance has no witness to print. The notes come before this test, so
    // they appear in either case.
    if (s.instance.empty()) continue;
    out << "  the over-approximation lets the intruder learn " << s.instance << "\n";
    out << "  witness: " << s.witness.size() << " completion step"
        << (s.witness.size() == 1 ? "" : "s") << " (the shortest of " << s.instances_found
        << " instance" << (s.instances_found == 1 ? "" : "s") << " examined)\n";
    for (size_t k = 0; k < s.witness.size(); ++k) {
      const Step& st = c.steps()[static_cast<size_t>(s.witness[k])];
      // Two numberings meet here: the place in the witness and the step's number in the whole
      // completion. A witness whose first entry is 11 starts with "1." and "[step 12]".
      out << "    " << k + 1 << ". " << rule_title(run, st.rule) << " [step " << s.witness[k] + 1
          << "]\n";
      out << "       matched " << matched_text(f, c, st) << " -> " << a.state_name(st.target) << "\n";
      std::vector<std::string> added = added_texts(f, c, st);
      out << "       added";
      // At most kShownAdded = 8 are written: 10 added transitions give 8 and "and 2 more". The
      // JSON report lists them all.
      for (size_t j = 0; j < added.size() && j < kShownAdded; ++j) out << (j ? ", " : " ") << added[j];
      if (added.size() > kShownAdded) out << " and " << added.size() - kShownAdded << " more";
      // Copies are not among the added texts, so they are reported as a separate count.
      const size_t copies = copies_of(c, st);
      if (copies) out << " (and " << copies << " cop" << (copies == 1 ? "y" : "ies") << " along epsilon transitions)";
      out << "\n";
    }
  }
  for (const std::string& l : executability_lines(run)) out << l << "\n";
  for (const std::string& l : limit_lines(run)) out << l << "\n";
  out << "completion: " << outcome_name(run.outcome) << " after " << c.steps().size()
      << " completion steps; " << a.state_count() << " states, " << a.size() << " transitions ("
      << c.initial_transitions() << " initial); " << fixed(run.completion_seconds, 2) << " s; peak memory "
      << megabytes(run.peak_memory_bytes);
  if (!c.widened().empty()) {
    out << "; " << c.widened().size() << " rule variable" << (c.widened().size() == 1 ? "" : "s") << " widened";
  }
  out << "\n";
  return out.str();
}

// Returns the string with its quotes. Bytes from 0x80 up pass through unchanged, so the result is
// valid UTF-8 only if the input is.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  // The loop variable is unsigned on purpose: as a signed char, a byte of 0x80 or more would be
  // negative, pass the test for less than 0x20 and be escaped wrongly.
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

namespace {

// A run of fields without braces, so the caller can add its own fields to the same object. "step"
// is the rule's name here, not a completion step; an unknown rule gives empty strings but keeps
// its number.
std::string json_rule(const CheckRun& run, size_t rule) {
  const RuleInfo* r = info(run, static_cast<int>(rule));
  return "\"rule\":" + std::to_string(rule) + ",\"step\":" + json_string(r ? r->name : "") +
         ",\"where\":" + json_string(r ? r->where : "");
}

std::string json_widened(const TimbukFile& f, const Completion& c, size_t w) {
  // Resolves the slot to a variable as widened_text() does, and shifts the step by one in the same
  // way, so both reports show the same number.
  const Widened& v = c.widened()[w];
  const int32_t var = c.lhs(static_cast<size_t>(v.rule)).slot_variable[static_cast<size_t>(v.slot)];
  return "{\"rule\":" + std::to_string(v.rule) + ",\"variable\":" + json_string(f.variables[static_cast<size_t>(var)]) +
         ",\"state\":" + json_string(c.automaton().state_name(v.state)) +
         ",\"completion_step\":" + std::to_string(v.step + 1) + "}";
}

}  // namespace

// Returns one named member without surrounding braces; json_report() places it inside its
// top-level object.
std::string executability_json(const CheckRun& run) {
  const Executability& e = run.executability;
  // The std::string conversion starts the chain: a literal and the chosen "true" or "false" are
  // both plain pointers and could not be joined with +.
  std::string out = "\"executability\":{\"checked\":" + std::string(e.checked ? "true" : "false") +
                    ",\"runs\":" + (e.runs() ? "true" : "false") + ",\"never_fired\":[";
  for (size_t k = 0; k < e.never_fired.size(); ++k) out += (k ? ",{" : "{") + json_rule(run, e.never_fired[k]) + "}";
  out += "]";
  // Without an account the "first" member is left out, and with it the remedy and the lines; there
  // is no null in its place.
  if (e.first) {
    const DeadRuleAccount& d = *e.first;
    out += ",\"first\":{" + json_rule(run, d.rule) + ",\"in_message\":" + (d.in_message ? "true" : "false") +
           ",\"argument\":" + std::to_string(d.argument) + ",\"state\":" + json_string(d.state) +
           ",\"part\":" + json_string(d.part) + ",\"whole\":" + json_string(d.whole) + ",\"instead\":[";
    for (size_t k = 0; k < d.instead.size(); ++k) out += (k ? "," : "") + json_string(d.instead[k]);
    std::vector<std::string> names;
    for (const RuleInfo& r : run.rules) names.push_back(r.name);
    out += "],\"remedy\":" + json_string(dead_rule_remedy(d, names)) + ",\"lines\":[";
    const std::vector<std::string> lines = executability_lines(run);
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "," : "") + json_string(lines[k]);
    out += "]}";
  }
  return out + "}";
}

namespace {

// Like executability_json(), a single named member without outer braces. Both arrays are written
// even when empty.
std::string json_limits(const CheckRun& run) {
  std::string out = "\"limits\":{\"unopened\":[";
  for (size_t k = 0; k < run.limits.unopened.size(); ++k) {
    const UnopenedEncryption& u = run.limits.unopened[k];
    out += (k ? ",{" : "{") + json_rule(run, u.rule) + ",\"key\":" + json_string(u.key) +
           ",\"encryption\":" + json_string(u.encrypted) + "}";
  }
  out += "],\"specialised\":[";
  for (size_t k = 0; k < run.limits.specialised.size(); ++k) {
    const SpecialisedVariables& v = run.limits.specialised[k];
    out += (k ? ",{" : "{") + json_rule(run, v.rule) + ",\"variables\":[";
    for (size_t j = 0; j < v.variables.size(); ++j) out += (j ? "," : "") + json_string(v.variables[j]);
    out += "]}";
  }
  return out + "]}";
}

}  // namespace

// Writes the whole object by hand on one line, ending in a newline. Each element puts its comma in
// front of itself, tested by index, which avoids a trailing comma. Strings that come from the
// input or the run go through json_string(); a new text field needs the same.
std::string json_report(const TimbukFile& f, Completion& c, const CheckRun& run) {
  const Automaton& a = c.automaton();
  std::ostringstream out;
  out << "{\"input\":" << json_string(run.input) << ",\"translated\":" << (run.translated ? "true" : "false")
      << ",\"outcome\":" << json_string(outcome_name(run.outcome))
      << ",\"complete\":" << (run.outcome == Outcome::Fixpoint ? "true" : "false") << ",\"secrets\":[";
  for (size_t k = 0; k < run.secrets.size(); ++k) {
    const SecretResult& s = run.secrets[k];
    const RuleInfo* r = info(run, s.rule);
    out << (k ? "," : "") << "{\"label\":" << json_string(s.label) << ",\"term\":" << json_string(s.term)
        << ",\"rule\":" << s.rule << ",\"step\":" << json_string(r ? r->name : "")
        << ",\"where\":" << json_string(r ? r->where : "") << ",\"members\":[";
    for (size_t m = 0; m < s.members.size(); ++m) out << (m ? "," : "") << json_string(s.members[m]);
    out << "],\"verdict\":" << json_string(verdict_name(s.verdict))
        << ",\"vacuous\":" << (s.vacuous ? "true" : "false") << ",\"reason\":" << json_string(s.reason)
        << ",\"instances_counted\":" << s.instances_counted << ",\"trace\":[";
    for (size_t l = 0; l < s.trace.size(); ++l) out << (l ? "," : "") << json_string(s.trace[l]);
    out << "],\"shares_fresh_value\":" << (s.shares_fresh_value ? "true" : "false");
    // Optional members are left out when they do not apply, so a reader of the JSON must test for
    // their presence.
    if (s.shares_fresh_value && !s.shared_value.empty()) {
      out << ",\"shared_value\":" << json_string(s.shared_value) << ",\"shared_sessions\":[";
      for (size_t m = 0; m < s.shared_sessions.size(); ++m) out << (m ? "," : "") << json_string(s.shared_sessions[m]);
      out << "]";
    }
    // The same condition as in secret_notes(); change the two together, or the text and the JSON
    // will disagree on when widening mattered.
    if (!s.relied_widening.empty() && (s.verdict == Verdict::Proved || s.verdict == Verdict::NotProved)) {
      out << ",\"relied_widening\":[";
      for (size_t m = 0; m < s.relied_widening.size(); ++m) out << (m ? "," : "") << json_widened(f, c, s.relied_widening[m]);
      out << "]";
    }
    if (!s.instance.empty()) {
      out << ",\"instance\":" << json_string(s.instance) << ",\"instances_examined\":" << s.instances_found
          << ",\"witness\":[";
      for (size_t w = 0; w < s.witness.size(); ++w) {
        const Step& st = c.steps()[static_cast<size_t>(s.witness[w])];
        const RuleInfo* sr = info(run, st.rule);
        out << (w ? "," : "") << "{\"completion_step\":" << s.witness[w] + 1 << ",\"rule\":" << st.rule
            << ",\"protocol\":" << (sr && sr->protocol ? "true" : "false")
            << ",\"name\":" << json_string(sr ? sr->name : "")
            << ",\"role\":" << json_string(sr ? sr->role : "")
            << ",\"where\":" << json_string(sr ? sr->where : "")
            << ",\"matched\":" << json_string(matched_text(f, c, st))
            << ",\"state\":" << json_string(a.state_name(st.target)) << ",\"added\":[";
        std::vector<std::string> added = added_texts(f, c, st);
        for (size_t j = 0; j < added.size(); ++j) out << (j ? "," : "") << json_string(added[j]);
        // The count stands beside the full "added" list, which leaves copies out.
        out << "],\"copies\":" << copies_of(c, st) << "}";
      }
      out << "]";
    }
    out << "}";
  }
  // The two helpers bring their own member names, so only the commas are added here.
  out << "]," << executability_json(run) << "," << json_limits(run) << ",\"widened\":[";
  for (size_t w = 0; w < c.widened().size(); ++w) out << (w ? "," : "") << json_widened(f, c, w);
  out << "],\"totals\":{\"states\":" << a.state_count() << ",\"transitions\":" << a.size()
      << ",\"initial_transitions\":" << c.initial_transitions() << ",\"completion_steps\":" << c.steps().size()
      << ",\"epsilon_transitions\":" << a.epsilons().size()
      << ",\"widened_variables\":" << c.widened().size()
      << ",\"presumed_intersections\":" << c.intersections().presumed()
      << ",\"matches_examined\":" << c.matches_examined()
      << ",\"completion_seconds\":" << fixed(run.completion_seconds, 6)
      << ",\"search_seconds\":" << fixed(run.search_seconds, 3)
      << ",\"seconds\":" << fixed(run.total_seconds, 3)
      << ",\"peak_memory_bytes\":" << run.peak_memory_bytes << "}}\n";
  return out.str();
}

// Draws the first secret that has an instance and ignores later ones; without any, the result is
// an empty string and not an empty graph.
std::string dot_report(const TimbukFile& f, Completion& c, const CheckRun& run) {
  const SecretResult* s = nullptr;
  for (const SecretResult& r : run.secrets) {
    if (!r.instance.empty()) {
      s = &r;
      break;
    }
  }
  if (!s) return "";
  const Automaton& a = c.automaton();
  auto label = [](const std::string& t) {
    // Newlines become the two characters \n, which DOT draws as a line break inside the box.
    std::string q = json_string(t);  // a DOT string takes the same escapes
    return q;
  };
  // The step that made a transition, following copies.
  auto maker = [&](TransitionId t) -> std::vector<int32_t> {
    std::vector<int32_t> out;
    // Walks back along copies and collects the steps it depends on. A copy along an epsilon of
    // step 4, taken from a transition made by step 2, gives {4, 2}. An origin that is neither Step
    // nor Copy ends the walk, so the result may be empty. The guard bounds the walk at 1,000,000
    // links.
    for (int guard = 0; guard < 1000000; ++guard) {
      const Origin& o = a[t].origin;
      if (o.kind == Origin::Kind::Step) {
        out.push_back(o.index);
        break;
      }
      if (o.kind != Origin::Kind::Copy) break;
      if (o.epsilon >= 0) out.push_back(a.epsilons()[static_cast<size_t>(o.epsilon)].step);
      t = o.index;
    }
    return out;
  };
  const std::set<int32_t> in_witness(s->witness.begin(), s->witness.end());
  std::ostringstream out;
  out << "digraph witness {\n  rankdir=TB;\n  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n";
  for (size_t k = 0; k < s->witness.size(); ++k) {
    const Step& st = c.steps()[static_cast<size_t>(s->witness[k])];
    std::vector<std::string> added = added_texts(f, c, st);
    std::string text = std::to_string(k + 1) + ". " + rule_title(run, st.rule) + "\n" + matched_text(f, c, st) +
                       " -> " + a.state_name(st.target) + "\nadds";
    // Boxes show at most four added transitions, fewer than the text report, and mark the rest
    // with "...".
    for (size_t j = 0; j < added.size() && j < 4; ++j) text += (j ? ", " : " ") + added[j];
    if (added.size() > 4) text += " ...";
    const RuleInfo* r = info(run, st.rule);
    // The node is named by the stored step index, which the edges below use as well, while the
    // label shows the place in the witness. Dashed boxes are intruder rules or rules without a
    // RuleInfo.
    out << "  s" << s->witness[k] << " [label=" << label(text)
        << (r && r->protocol ? "" : ", style=dashed") << "];\n";
  }
  out << "  secret [shape=ellipse, style=bold, label="
      << label("the intruder learns\n" + s->instance + "\n(secret " + s->label + ")") << "];\n";
  // A set, because several matched transitions can come from the same step: each edge is drawn
  // once, and the output order is stable.
  std::set<std::pair<int32_t, int32_t>> edges;
  for (int32_t id : s->witness) {
    for (TransitionId t : c.steps()[static_cast<size_t>(id)].match) {
      for (int32_t from : maker(t)) {
        // Steps outside the witness have no box, and naming one in an edge would make DOT create
        // it, so they are dropped, as are loops. If step 5 matched a transition made by step 2 and
        // both are in the witness, the edge is s2 -> s5.
        if (from != id && in_witness.count(from)) edges.insert({from, id});
      }
    }
  }
  // The witness steps that made the transitions of the secret's own run; these, and not simply the
  // last step, point to the final ellipse.
  std::set<int32_t> last;
  for (TransitionId t : s->run) {
    for (int32_t from : maker(t)) {
      if (in_witness.count(from)) last.insert(from);
    }
  }
  for (const auto& [x, y] : edges) out << "  s" << x << " -> s" << y << ";\n";
  for (int32_t x : last) out << "  s" << x << " -> secret;\n";
  out << "}\n";
  return out.str();
}

}  // namespace velor::check
