/*
 * Builds the account of one observed run, both as running text and as the fields of an Account.
 * The constructor ties an Explainer to the run, and account() picks the writer that fits the way
 * the run ended, then adds the notes and the verdict. Writers send lines to out_ through say or
 * print; while in_body_ is set, say also records the line as a cause. Rules are described in the
 * specification's own words where its source can be found, and by the translation's terms
 * otherwise.
 */
#include "explain/explanation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "core/render.h"
#include "driver/report.h"
#include "explain/explainer.h"
#include "explain/hints.h"
#include "driver/source_text.h"

namespace velor {

// The members refer into `run`, which must outlive the Explainer. written_ and written_read_ have
// one slot per step of the source and are indexed alike.
Explainer::Explainer(ObservedRun& run, const AccountSettings& settings)
    : run_(run),
      settings_(settings),
      s_(run.ctx->terms),
      src_(run.observer.source),
      trace_(run.observer.pipeline),
      nil_(run.ctx->terms.iknows(run.ctx->terms.cst("nil"))),
      index_(run.observer.pipeline.session_rules),
      written_(run.observer.source.steps.size()),
      written_read_(run.observer.source.steps.size(), false) {
  // Without an assembled translation origins_ stays empty. The methods that look up a rule's
  // origin test k against its size, and so fall back by themselves.
  if (trace_.assembled) origins_ = session_origins(s_, trace_);
  a_.file_label = run.file.empty() ? "<stdin>" : escape_bytes(run.file);
}

// Call it once: it moves a_ out at the end. notes() must come before verdict(), which closes the
// body and would keep the notes out of the causes.
Account Explainer::account() {
  switch (run_.ending.kind) {
    case RunEnding::Kind::Success:
      success();
      break;
    case RunEnding::Kind::SyntaxError:
      syntax_error();
      break;
    case RunEnding::Kind::Rejection:
      rejection();
      break;
    case RunEnding::Kind::Failure:
      failure_ending();
      break;
  }
  notes();
  verdict();
  a_.translated = run_.ending.kind == RunEnding::Kind::Success;
  a_.text = out_.str();
  return std::move(a_);
}

// ---- writing ----

void Explainer::say(const std::string& line) {
  out_ << line << "\n";
  // Headings are written before in_body_ is set, so they are kept as the cause and not repeated
  // among the causes.
  if (in_body_) a_.causes.push_back(line);
}

void Explainer::print(const std::string& line) { out_ << line << "\n"; }

void Explainer::headline(const std::string& what) {
  a_.cause = what;
  // A writer that wants a more precise outcome than "failed" sets it before calling headline.
  if (a_.outcome.empty()) a_.outcome = "failed";
  a_.failure = failure_name(run_.ending.failure);
  out_ << where(run_.file, {}) << ": " << what << " (" << failure_name(run_.ending.failure) << ")\n";
  in_body_ = true;
  if (run_.mode == Mode::Proof) {
    say("mode: proof (--prouve): every rule receives a message and a role may fire twice "
        "in a row");
  }
}

void Explainer::show_position(SourcePos pos) {
  if (pos.line > 0 && !run_.source.empty()) {
    a_.line = pos.line;
    a_.column = pos.column;
    a_.source_line = escape_bytes(source_line(run_.source, pos.line));
    out_ << caret_lines(run_.source, pos.line, pos.column);
  }
}

size_t Explainer::listed(size_t count) const {
  return settings_.full ? count : std::min(count, kListed);
}

// `count` is the full number of items, not the number left over. With a limit of 20, 27 items give
// "... and 7 more"; 20 items or --full give no line.
void Explainer::more(size_t count, const std::string& indent) {
  if (count > listed(count)) {
    print(indent + "... and " + std::to_string(count - listed(count)) +
          " more (--full shows them all)");
  }
}

// ---- the specification ----

std::string Explainer::render(Term t) const { return t.valid() ? str_term(s_, t) : "?"; }

std::string Explainer::shown_term(Term t) const { return user_names(render(t)); }

std::string Explainer::rule_name(size_t k) const {
  // The fallback counts from 1, so rule 0 without an origin is called "rule 1".
  if (k < origins_.size()) return origin_name(src_, origins_[k], k);
  return "rule " + std::to_string(k + 1);
}

std::string Explainer::rule_role(size_t k) const {
  if (k >= trace_.session_rules.size()) return "?";
  return role_of_symbol(state_symbol(s_, trace_.session_rules[k]));
}

// Returns 0 when the rule has no origin or its step is out of range; rule_with_line then leaves
// out the file and line.
int Explainer::rule_line(size_t k) const {
  if (k < origins_.size() && origins_[k].step < src_.steps.size()) {
    return src_.steps[origins_[k].step].pos.line;
  }
  return 0;
}

std::string Explainer::rule_with_line(size_t k) const {
  std::string n = rule_name(k);
  if (int line = rule_line(k); line > 0)
    n += " (" + a_.file_label + ":" + std::to_string(line) + ")";
  return n;
}

// Reads a step from the source at its first use and keeps it. The pointer returned leads into
// written_, which is sized in the constructor and not resized here, so it stays valid for later
// calls. Null means that the step is out of range, the source is empty or no written form was
// found.
const WrittenStep* Explainer::written(size_t step) {
  if (step >= src_.steps.size() || run_.source.empty()) return nullptr;
  if (!written_read_[step]) {
    if (!lines_) lines_ = std::make_unique<LineStarts>(run_.source);
    const SourcePos pos = src_.steps[step].pos;
    const size_t at = lines_->offset(pos);
    if (at != std::string::npos) written_[step] = written_step_at(run_.source, at, pos.line);
    // Set even when the position has no offset, so a failed search is not repeated; the slot then
    // keeps its default value, and the empty left side below turns it into null.
    written_read_[step] = true;
  }
  return written_[step].left.empty() ? nullptr : &written_[step];
}

const WrittenStep* Explainer::written_receiver(size_t k) {
  return k < origins_.size() ? written(origins_[k].step) : nullptr;
}

const WrittenStep* Explainer::written_sender(size_t k) {
  if (k >= origins_.size()) return nullptr;
  const RuleOrigin& o = origins_[k];
  // A merged index outside the steps means that no step was merged in, and the rule sends what its
  // own step sends.
  return written(o.merged < src_.steps.size() ? o.merged : o.step);
}

namespace {

std::string joined(const std::vector<WrittenFact>& facts) {
  std::string out;
  for (const WrittenFact& f : facts) out += (out.empty() ? "" : ", ") + f.text;
  return out;
}

}  // namespace

std::string Explainer::received_text(size_t k) {
  if (const WrittenStep* w = written_receiver(k)) {
    // A step that was found but receives no fact gives "nothing"; the rule's left message is used
    // only when the step itself could not be read.
    return w->received.empty() ? "nothing" : joined(w->received);
  }
  if (k >= trace_.session_rules.size()) return "?";
  return shown_term(trace_.session_rules[k].lmsg);
}

std::string Explainer::sent_text(size_t k) {
  if (const WrittenStep* w = written_sender(k)) {
    return w->sent.empty() ? "nothing" : joined(w->sent);
  }
  if (k >= trace_.session_rules.size()) return "?";
  const Term m = trace_.session_rules[k].rmsg;
  // A rule that sends nothing still has a right message, iknows(nil), which must not be shown as
  // if it were sent.
  return m == nil_ ? "nothing" : shown_term(m);
}

bool Explainer::role_in_initial_state(const std::string& symbol) const {
  for (const WFact& f : trace_.initial_facts) {
    // The state symbol is the first child of a fact's term. Terms without children, or whose first
    // child is not an atom, are passed over before a name is asked for.
    auto items = s_.children(f.term);
    if (!items.empty() && is_atom(s_.kind(items[0])) && s_.name(items[0]) == symbol) {
      return true;
    }
  }
  return false;
}

int Explainer::properties_line() const {
  return line_starting_with(run_.source, "section properties");
}

// ---- syntax errors and refusals ----

void Explainer::syntax_error() {
  const bool end = run_.ending.token == "end of input";
  a_.outcome = "syntax error";
  a_.failure = failure_name(run_.ending.failure);
  // "end of input" is a description and not a piece of the text, so it stands without quotes; a
  // real token is quoted and escaped.
  a_.cause =
      "syntax error: unexpected " + (end ? run_.ending.token : "\"" + escape_bytes(run_.ending.token) + "\"");
  out_ << where(run_.file, SourcePos{run_.ending.line, run_.ending.column}) << ": " << a_.cause << "\n";
  in_body_ = true;
  show_position(SourcePos{run_.ending.line, run_.ending.column});
  say("expected " + run_.ending.expected);
  if (!src_.syntax_within.empty()) say("in " + src_.syntax_within);
  if (has_crlf(run_.source)) {
    say(crlf_hint(run_.file));
  }
}

void Explainer::refusal(const std::string& why) {
  const Refusal& r = src_.refusal;
  a_.outcome = "refused";
  a_.failure = failure_name(run_.ending.failure);
  // With a noted construct, that construct is the cause and `why` appears only on its own line
  // below. Otherwise `why` serves as both.
  a_.cause = "refused: " + (r.noted ? r.construct : why);
  out_ << where(run_.file, r.pos) << ": " << a_.cause << "\n";
  in_body_ = true;
  show_position(r.pos);
  if (r.noted) say("in " + r.within);
  say("why: " + why + " (" + failure_name(run_.ending.failure) + ")");
  say_remedy();
}

void Explainer::rejection() {
  const Refusal& r = src_.refusal;
  a_.outcome = "refused";
  a_.failure = "ParserRejection";
  std::string message = run_.ending.rejection;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  a_.cause = "refused: " + (r.noted ? r.construct : escape_bytes(message));
  out_ << where(run_.file, r.pos) << ": " << a_.cause << "\n";
  in_body_ = true;
  show_position(r.pos);
  if (r.noted) say("in " + r.within);
  // The remedy is looked up with the message as the run gave it, final newlines included, not with
  // the trimmed copy used for the cause.
  if (std::string remedy = rejection_remedy(run_.ending.rejection); !remedy.empty()) {
    say("what to do: " + remedy);
  }
}

// ---- success ----

void Explainer::success() {
  a_.outcome = "translated";
  a_.cause = "translated";
  out_ << where(run_.file, {}) << ": translated\n";
  in_body_ = true;
  if (run_.mode == Mode::Proof) {
    say("mode: proof (--prouve): every rule receives a message and a role may fire twice "
        "in a row");
  }
  // Roles, in the order of the specification's rules.
  std::vector<std::string> roles;
  std::map<std::string, size_t> rules_per_role;
  // Session rules are walked from last to first to get the specification's order. The test `n-- >
  // 0` lets the unsigned index reach 0 and stop: three rules are visited as 2, 1, 0.
  for (size_t n = trace_.session_rules.size(); n-- > 0;) {
    std::string role = rule_role(n);
    // The count is 0 only at a role's first rule, so each role enters the list once. The list is
    // needed because the map would give the roles in alphabetical order.
    if (rules_per_role[role]++ == 0) roles.push_back(role);
  }
  std::string line = "roles (" + std::to_string(roles.size()) + "):";
  for (const std::string& r : roles) {
    line += " " + r + " (" + std::to_string(rules_per_role[r]) + " rules)";
  }
  say(line);
  say("rules: " + std::to_string(src_.steps.size()) + " steps, " +
      std::to_string(trace_.session_rules.size()) + " session rules, " +
      std::to_string(run_.result.rewrite_rules.size()) + " rewrite rules in the output");
  sessions();
  say("agents (" + std::to_string(trace_.agents.size()) + "): " + agent_list());
  honest_execution();
  secrets();
  output_parts();
}

void Explainer::sessions() {
  // Only the first initial state is named and used for positions.
  const NamedSource* init = src_.inits.empty() ? nullptr : &src_.inits.front();
  say("sessions: " + std::to_string(trace_.initial_facts.size()) + " role instances" +
      (init ? " in initial state " + init->name : std::string()) + ":");
  const size_t n = trace_.initial_facts.size();
  for (size_t k = 0; k < listed(n); ++k) {
    // Facts and positions are paired by index. A fact without a position, or whose text cannot be
    // found, is shown as the translation's term.
    SourcePos pos = init && k < init->state_fact_pos.size() ? init->state_fact_pos[k] : SourcePos{};
    std::string text = pos.line > 0 ? construct_text(run_.source, pos) : "";
    say("  " + (text.empty() ? render(trace_.initial_facts[k].term) : text));
  }
  more(n);
}

void Explainer::secrets() {
  // The heading gives the total, so the secrets are counted in a first pass. This listing is not
  // cut, whatever --full says.
  size_t count = 0;
  for (const SecretRule& r : run_.result.secret_rules) count += r.secrets.size();
  print("secrets (" + std::to_string(count) + "):");
  for (const SecretRule& r : run_.result.secret_rules) {
    for (const Secret& sec : r.secrets) {
      std::string line = shown_term(sec.term) + " (label " + render(sec.label) + "), known to ";
      if (sec.members.empty()) {
        line += "nobody but its creator";
      } else {
        for (size_t k = 0; k < sec.members.size(); ++k) {
          line += (k ? ", " : "") + shown_term(sec.members[k]);
        }
      }
      a_.secrets.push_back(line);
      print("  " + line);
    }
  }
}

// Splits the output into its parts and reports the entries and bytes of each. The bytes of a part
// include its header line and run up to the next header found, or to the end of the output.
void Explainer::output_parts() {
  // The parts begin with these header lines, in this order.
  static const char* const kHeaders[] = {
      "Ops",   "Vars",        "TRS",           "Automaton", "States", "Final States",
      "Prior", "Transitions", "Approximation", "States",    "Rules",  "PropertiesDeclaration"};
  // Parallel to kHeaders, index by index. "States" occurs twice there, and the two are told apart
  // by order alone: the second is searched for after "Approximation".
  static const char* const kNames[] = {"operators",           "variables",
                                       "rewrite rules",       "automaton",
                                       "automaton states",    "final states",
                                       "prior transitions",   "transitions",
                                       "approximation",       "approximation states",
                                       "approximation rules", "properties"};
  const std::string& text = run_.output;
  print("output: " + std::to_string(text.size()) + " bytes");
  // Header k's line starts part k; find each after the previous one.
  std::vector<size_t> starts;
  size_t from = 0;
  for (const char* h : kHeaders) {
    std::string_view header(h);
    size_t at = from;
    for (;;) {
      at = text.find(header, at);
      // A header counts only at the start of a line, so "States" does not match inside "Final
      // States". The npos test must come first, as it guards the look at the character before.
      if (at == std::string::npos || at == 0 || text[at - 1] == '\n') break;
      at += header.size();
    }
    // The search ends at the first header that is missing. Later parts are not reported, and the
    // last one found takes all the remaining text.
    if (at == std::string::npos) break;
    starts.push_back(at);
    from = at + header.size();
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    std::string_view part(text.data() + starts[k], end - starts[k]);
    size_t nl = part.find('\n');
    std::string_view head = part.substr(0, nl);
    size_t entries = 0;
    if (nl != std::string_view::npos) {
      std::string_view body = part.substr(nl + 1);
      size_t at = 0;
      while (at < body.size()) {
        size_t e = body.find('\n', at);
        if (e == std::string_view::npos) e = body.size();
        // Counts lines that are not empty: a body of "a", an empty line and "b" has 2 entries. A
        // last line without a newline counts too.
        if (e > at) ++entries;
        at = e + 1;
      }
    }
    // One-line parts count the words after the header.
    if (entries == 0) {
      std::istringstream words{std::string(head)};
      std::string w;
      size_t n = 0;
      while (words >> w) ++n;
      // The header's own words are taken off: "Final States q1 q2" has 4 words, less 2, which
      // leaves 2 entries. "Ops" would take off one.
      size_t header_words =
          std::string_view(kHeaders[k]).find(' ') == std::string_view::npos ? 1 : 2;
      entries = n > header_words ? n - header_words : 0;
    }
    std::string line = "  " + std::string(kNames[k]) + ": ";
    // These two headers are followed by their own "States" part, where the entries are counted, so
    // only their bytes are given.
    if (std::string_view(kNames[k]) != "automaton" &&
        std::string_view(kNames[k]) != "approximation") {
      line += std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ");
    }
    print(line + std::to_string(part.size()) + " bytes");
    a_.sizes.emplace_back(kNames[k], part.size());
  }
}

// ---- notes and what velor reports ----

void Explainer::notes() {
  // A failure gets notes only if normalised rules exist and no refusal was noted; syntax errors
  // and rejections get none, as the note speaks of a specification that was read.
  const bool parsed =
      run_.ending.kind == RunEnding::Kind::Success ||
      (run_.ending.kind == RunEnding::Kind::Failure && !src_.refusal.noted && !trace_.normalised.empty());
  if (!parsed) return;
  if (int line = properties_line(); line > 0) {
    say("note: the properties section and everything after it (from line " + std::to_string(line) +
        ") are not read; secrecy comes from the secret(...) facts of the steps");
  }
  if (run_.ending.kind == RunEnding::Kind::Success) {
    say("note: the translation checks no secret by itself; to check them, run velor-check "
        "on this specification with the same options (or give velor's output to the "
        "completion tool)");
  }
}

void Explainer::verdict() {
  in_body_ = false;
  // The simulator's dump of an unbound variable and its rule's substitution
  // (in the translation's own names) says nothing that the account above
  // has not said in the specification's: it is left out.
  const bool simulator_dump =
      run_.ending.kind == RunEnding::Kind::Failure && run_.ending.failure == FailureKind::RuleNotInstantiable;
  if (!run_.diagnostics.empty() && !simulator_dump) {
    print("diagnostics printed on the way:");
    std::istringstream lines(run_.diagnostics);
    std::string l;
    while (std::getline(lines, l)) print("  " + escape_bytes(l));
  }
  switch (run_.ending.kind) {
    case RunEnding::Kind::Success:
      a_.verdict = "OK, " + std::to_string(run_.participants) + " participants";
      break;
    case RunEnding::Kind::Rejection: {
      std::string message = run_.ending.rejection;
      // Looked at before the newlines are trimmed, since the trimming removes the evidence: "bad"
      // with a final newline is reported as prints "bad" and an empty line.
      const bool empty_line = !message.empty() && message.back() == '\n';
      while (!message.empty() && message.back() == '\n') message.pop_back();
      a_.verdict = "prints \"" + escape_bytes(message) + "\"" +
                   (empty_line ? " and an empty line" : "") +
                   " and ends with exit status 255, without status files";
      break;
    }
    case RunEnding::Kind::SyntaxError:
    case RunEnding::Kind::Failure: {
      // Only the first line of the comment is quoted, without its trailing spaces; " ..." marks
      // that more lines follow. When there is no newline, substr with npos keeps the whole
      // comment.
      std::string comment = failure_comment(run_.ending.failure, run_.ending.text);
      size_t nl = comment.find('\n');
      std::string first = comment.substr(0, nl);
      while (!first.empty() && first.back() == ' ') first.pop_back();
      a_.verdict = "NO, inconclusive report: \"" + escape_bytes(first) +
                   (nl == std::string::npos ? "" : " ...") + "\"";
      break;
    }
  }
  print("velor: " + a_.verdict);
}

Account explain_account(ObservedRun& run, const AccountSettings& settings) {
  // A fresh Explainer for each call, as account() empties the one it runs on.
  return Explainer(run, settings).account();
}

std::string explain(ObservedRun& run) { return explain_account(run).text; }

}  // namespace velor
