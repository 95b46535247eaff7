#include "explain/explanation.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "driver/report.h"
#include "explain/source_text.h"
#include "explain/step_names.h"
#include "frontend/parser.h"
#include "core/render.h"
#include "simulator/sim_limits.h"
#include "translator/prior_terms.h"

namespace velor {

namespace {

// Explanation builder: the run, its store and the origins of its rules.
class Explainer {
 public:
  // REQUIRES: run.ctx is set (observe_file and observe_text set it).
  explicit Explainer(ObservedRun& run)
      : run_(run),
        s_(run.ctx->terms),
        src_(run.observer.source),
        trace_(run.observer.pipeline),
        nil_(run.ctx->terms.iknows(run.ctx->terms.cst("nil"))) {
    if (trace_.assembled) origins_ = session_origins(s_, trace_);
  }

  std::string text() {
    switch (run_.ending) {
      case Ending::Success:
        success();
        break;
      case Ending::SyntaxError:
        syntax_error();
        break;
      case Ending::Rejection:
        refusal();
        break;
      case Ending::Failure:
        failure_ending();
        break;
    }
    verdict();
    return out_.str();
  }

 private:
  std::string render(Term t) const { return t.valid() ? str_term(s_, t) : "?"; }

  std::string rule_name(size_t k) const {
    if (k < origins_.size()) return origin_name(src_, origins_[k], k);
    return "rule " + std::to_string(k + 1);
  }

  std::string rule_role(size_t k) const {
    if (k >= trace_.session_rules.size()) return "?";
    return role_of_symbol(state_symbol(s_, trace_.session_rules[k]));
  }

  // "step_1 (line 20)", when the step's position is known.
  std::string rule_with_line(size_t k) const {
    std::string n = rule_name(k);
    if (k < origins_.size() && origins_[k].step < src_.steps.size()) {
      n += " (line " + std::to_string(src_.steps[origins_[k].step].pos.line) + ")";
    }
    return n;
  }

  void show_position(SourcePos pos) {
    if (pos.line > 0 && !run_.source.empty()) {
      out_ << caret_lines(run_.source, pos.line, pos.column);
    }
  }

  // ---- syntax errors and refusals ----

  void syntax_error() {
    const bool end = run_.token == "end of input";
    out_ << where(run_.file, SourcePos{run_.line, run_.column})
         << ": syntax error: unexpected "
         << (end ? run_.token : "\"" + run_.token + "\"") << "\n";
    show_position(SourcePos{run_.line, run_.column});
    out_ << "expected " << run_.expected << "\n";
    if (!src_.syntax_within.empty()) out_ << "in " << src_.syntax_within << "\n";
  }

  static std::string what_is_refused(FailureKind k) {
    switch (k) {
      case FailureKind::Xor_operator:
        return "the xor operator is not supported";
      case FailureKind::Exp_operator:
        return "the exp operator is not supported";
      case FailureKind::SetHandling:
        return "sets are not supported";
      case FailureKind::ConditionsinIF:
        return "a step may carry conditions on one side only";
      case FailureKind::NestingTooDeep:
        return "terms and types may nest at most " + std::to_string(kMaxNesting) +
               " levels deep";
      default:
        return failure_name(k);
    }
  }

  void refusal() {
    const Refusal& r = src_.refusal;
    out_ << where(run_.file, r.pos) << ": refused: "
         << (r.noted ? r.construct : run_.rejection) << "\n";
    show_position(r.pos);
    if (r.noted) out_ << "in " << r.within << "\n";
    if (run_.ending == Ending::Failure) {
      out_ << "why: " << what_is_refused(run_.kind) << " (" << failure_name(run_.kind)
           << ")\n";
    }
  }

  // ---- failures ----

  void failure_ending() {
    switch (run_.kind) {
      case FailureKind::ConditionsinIF:
      case FailureKind::Xor_operator:
      case FailureKind::Exp_operator:
      case FailureKind::SetHandling:
      case FailureKind::NestingTooDeep:
        refusal();
        return;
      case FailureKind::NoRuleUnifiable:
        no_rule_unifiable();
        return;
      case FailureKind::SomeRulesAreNotExecutable:
        rules_not_fired();
        return;
      case FailureKind::VerificationNotPossible1:
      case FailureKind::VerificationNotPossible2:
      case FailureKind::VerificationNotPossible3:
      case FailureKind::SessionLoops:
      case FailureKind::SimulationLimit:
        simulator_failure();
        return;
      default:
        other_failure();
        return;
    }
  }

  void headline(const std::string& what) {
    out_ << where(run_.file, {}) << ": " << what << " (" << failure_name(run_.kind) << ")\n";
  }

  void no_rule_unifiable() {
    headline("an initial state fact matches no rule");
    // The failure names the fact as the translation prints it; find it.
    size_t fact = RuleOrigin::npos;
    for (size_t k = 0; k < trace_.initial_facts.size(); ++k) {
      const std::string printed = render(trace_.initial_facts[k].term);
      const std::string& t = run_.failure_text;
      if (t.size() >= printed.size() &&
          t.compare(t.size() - printed.size(), printed.size(), printed) == 0) {
        fact = k;
        break;
      }
    }
    std::string symbol;
    size_t arity = 0;
    if (fact == RuleOrigin::npos) {
      out_ << run_.failure_text << "\n";
    } else {
      Term t = trace_.initial_facts[fact].term;
      auto items = s_.children(t);
      if (!items.empty() && is_atom(s_.kind(items[0]))) symbol = s_.name(items[0]);
      arity = items.empty() ? 0 : items.size() - 1;
      SourcePos pos;
      const NamedSource* init = src_.inits.empty() ? nullptr : &src_.inits.front();
      if (init && fact < init->state_fact_pos.size()) pos = init->state_fact_pos[fact];
      out_ << "the fact, in " << (init ? "initial state " + init->name : "the initial state")
           << ":\n";
      if (pos.line > 0) {
        out_ << "  " << where(run_.file, pos) << ": " << construct_text(run_.source, pos)
             << "\n";
      } else {
        out_ << "  " << render(t) << "\n";
      }
    }
    // The steps whose left state symbols are closest.
    size_t best = RuleOrigin::npos;
    std::vector<size_t> closest;
    for (size_t i = 0; i < trace_.normalised.size(); ++i) {
      const StepRule& r = trace_.normalised[i];
      if (r.left.states.empty()) continue;
      auto items = s_.children(r.left.states.front().term);
      if (items.empty() || !is_atom(s_.kind(items[0]))) continue;
      size_t d = edit_distance(symbol, s_.name(items[0]));
      if (d < best) {
        best = d;
        closest.clear();
      }
      if (d == best) closest.push_back(i);
    }
    if (closest.empty()) {
      out_ << "no step has a state fact on its left-hand side\n";
      return;
    }
    out_ << "the steps whose state symbol is closest"
         << (best == 0 ? " (the same symbol: the arguments differ)" : "") << ":\n";
    const size_t shown = std::min<size_t>(closest.size(), 8);
    for (size_t k = 0; k < shown; ++k) {
      const size_t i = closest[k];
      auto items = s_.children(trace_.normalised[i].left.states.front().term);
      std::string name = i < src_.steps.size() ? src_.steps[i].name : "rule " + std::to_string(i + 1);
      SourcePos pos = i < src_.steps.size() ? src_.steps[i].pos : SourcePos{};
      std::string fact_text = pos.line > 0 ? step_first_fact_text(run_.source, pos) : "";
      if (fact_text.empty()) fact_text = render(trace_.normalised[i].left.states.front().term);
      out_ << "  " << name;
      if (pos.line > 0) out_ << " (line " << pos.line << ")";
      out_ << ": " << fact_text;
      if (items.size() - 1 != arity) {
        out_ << "  [" << items.size() - 1 << " arguments against " << arity << "]";
      }
      out_ << "\n";
    }
    if (closest.size() > shown) out_ << "  ... and " << closest.size() - shown << " more\n";
  }

  // The executions' rules as indexes into the session rules.
  std::vector<size_t> fired_indexes(const Execution& e, const RuleIndex& index) const {
    std::vector<size_t> out;
    out.reserve(e.plain.size());
    for (const SessionRule& r : e.plain) out.push_back(index.find(r));
    return out;
  }

  void list_execution(const Execution& e, const RuleIndex& index) {
    std::vector<size_t> fired = fired_indexes(e, index);
    for (size_t k = 0; k < fired.size(); ++k) {
      out_ << "  " << k + 1 << ". " << rule_name(fired[k]) << " (" << rule_role(fired[k])
           << ")\n";
    }
  }

  void rules_not_fired() {
    headline("an honest session cannot fire every rule");
    const std::vector<Execution>& ex = trace_.executions;
    const size_t total = trace_.session_rules.size();
    RuleIndex index(trace_.session_rules);
    size_t longest = 0;
    for (size_t k = 1; k < ex.size(); ++k) {
      if (ex[k].fired.size() > ex[longest].fired.size()) longest = k;
    }
    out_ << "the simulator found " << ex.size() << " execution" << (ex.size() == 1 ? "" : "s");
    if (ex.empty()) {
      out_ << "\n";
    } else {
      out_ << "; the longest fires " << ex[longest].fired.size() << " of " << total
           << " rules:\n";
      list_execution(ex[longest], index);
    }
    std::vector<bool> fired(total, false);
    if (!ex.empty()) {
      for (size_t i : fired_indexes(ex[longest], index)) {
        if (i < total) fired[i] = true;
      }
    }
    out_ << "never fired there:\n";
    // Rule order of the specification: the session rules are in reverse.
    for (size_t n = total; n-- > 0;) {
      if (fired[n]) continue;
      out_ << "  " << rule_with_line(n) << " (" << rule_role(n)
           << "), waiting for " << render(trace_.session_rules[n].lmsg) << "\n";
      out_ << "      in state " << render(trace_.session_rules[n].lstate) << "\n";
    }
  }

  void session_start() {
    out_ << "the session starts from the knowledge iknows(start) and these states:\n";
    for (const SessionRule& r : trace_.initial_session_rules) {
      out_ << "  " << render(r.lstate) << "\n";
    }
    out_ << "the session rules (" << trace_.session_rules.size() << "):\n";
    for (size_t n = trace_.session_rules.size(); n-- > 0;) {
      const SessionRule& r = trace_.session_rules[n];
      out_ << "  " << rule_with_line(n) << ": receives " << render(r.lmsg) << ", sends "
           << render(r.rmsg) << "\n";
    }
  }

  void simulator_failure() {
    switch (run_.kind) {
      case FailureKind::SimulationLimit:
        headline("the simulation of one honest session went past its limits");
        out_ << "limits: " << kMaxNestedSessions << " nested session steps, "
             << kMaxSessionCalls << " session steps in all\n";
        break;
      case FailureKind::VerificationNotPossible2:
        headline("no rule can fire at the start of the honest session");
        break;
      case FailureKind::VerificationNotPossible1:
      case FailureKind::VerificationNotPossible3:
        headline("a rule runnable in the honest session cannot be instantiated");
        break;
      default:
        headline("the honest session loops");
        break;
    }
    if (!run_.failure_text.empty()) out_ << run_.failure_text << "\n";
    if (trace_.assembled) session_start();
  }

  void other_failure() {
    switch (run_.kind) {
      case FailureKind::NoSecretToCheck:
        headline("there is no secrecy property to check");
        out_ << "no fired rule carries a secret(...) fact on its right-hand side\n";
        if (trace_.chosen >= 0) honest_execution();
        return;
      case FailureKind::TooManyInstances:
        headline("the prior terms would be too many");
        out_ << "more than " << kMaxPriorInstances << " instances for "
             << trace_.agents.size() << " agents: " << agent_list() << "\n";
        return;
      case FailureKind::NoVariableShouldBeHere:
        headline("the initial state holds variables");
        out_ << run_.failure_text;
        if (!run_.failure_text.empty() && run_.failure_text.back() != '\n') out_ << "\n";
        return;
      case FailureKind::Generic:
        headline("the translation failed");
        if (run_.source.empty() && !run_.failure_text.empty()) {
          out_ << "cannot read the specification: " << run_.failure_text << "\n";
          return;
        }
        break;
      default:
        headline("the translation failed");
        break;
    }
    if (!run_.failure_text.empty()) out_ << run_.failure_text << "\n";
    out_ << "reached: " << stage_reached() << "\n";
    if (trace_.chosen >= 0) honest_execution();
  }

  std::string stage_reached() const {
    if (trace_.chosen >= 0) return "the honest execution was chosen";
    if (trace_.simulated) return "the honest session was simulated";
    if (trace_.assembled) return "the session rules were assembled";
    if (!trace_.normalised.empty()) return "the rules were normalised";
    return "the specification was parsed";
  }

  std::string agent_list() const {
    std::string out;
    for (Term a : trace_.agents) out += (out.empty() ? "" : ", ") + render(a);
    return out.empty() ? "none" : out;
  }

  // ---- success ----

  void honest_execution() {
    const Execution& e = trace_.executions[static_cast<size_t>(trace_.chosen)];
    RuleIndex index(trace_.session_rules);
    out_ << "honest execution (" << e.fired.size() << " rules fired):\n";
    std::vector<size_t> fired = fired_indexes(e, index);
    const size_t n = fired.size();
    for (size_t k = 0; k < n; ++k) {
      out_ << "  " << k + 1 << ". " << rule_name(fired[k]) << " (" << rule_role(fired[k])
           << ")";
      if (k < e.sent.size()) {
        const Term sent = e.sent[n - 1 - k];
        if (sent == nil_) {
          out_ << " sends nothing";
        } else {
          const bool shown = k < trace_.protected_messages.size();
          out_ << " sends " << render(shown ? trace_.protected_messages[n - 1 - k] : sent);
        }
      }
      out_ << "\n";
    }
  }

  void success() {
    out_ << where(run_.file, {}) << ": translated\n";
    // Roles, in the order of the specification's rules.
    std::vector<std::string> roles;
    std::map<std::string, size_t> rules_per_role;
    for (size_t n = trace_.session_rules.size(); n-- > 0;) {
      std::string role = rule_role(n);
      if (rules_per_role[role]++ == 0) roles.push_back(role);
    }
    out_ << "roles (" << roles.size() << "):";
    for (const std::string& r : roles) out_ << " " << r << " (" << rules_per_role[r] << " rules)";
    out_ << "\n";
    out_ << "rules: " << src_.steps.size() << " steps, " << trace_.session_rules.size()
         << " session rules, " << run_.result.rewrite_rules.size()
         << " rewrite rules in the output\n";
    sessions();
    out_ << "agents (" << trace_.agents.size() << "): " << agent_list() << "\n";
    honest_execution();
    secrets();
    output_parts();
  }

  void sessions() {
    const NamedSource* init = src_.inits.empty() ? nullptr : &src_.inits.front();
    out_ << "sessions: " << trace_.initial_facts.size() << " role instances";
    if (init) out_ << " in initial state " << init->name;
    out_ << ":\n";
    for (size_t k = 0; k < trace_.initial_facts.size(); ++k) {
      SourcePos pos = init && k < init->state_fact_pos.size() ? init->state_fact_pos[k]
                                                                : SourcePos{};
      std::string text = pos.line > 0 ? construct_text(run_.source, pos) : "";
      out_ << "  " << (text.empty() ? render(trace_.initial_facts[k].term) : text) << "\n";
    }
  }

  void secrets() {
    size_t count = 0;
    for (const SecretRule& r : run_.result.secret_rules) count += r.secrets.size();
    out_ << "secrets (" << count << "):\n";
    for (const SecretRule& r : run_.result.secret_rules) {
      for (const Secret& sec : r.secrets) {
        out_ << "  " << render(sec.term) << " (label " << render(sec.label) << "), known to ";
        if (sec.members.empty()) {
          out_ << "nobody but its creator";
        } else {
          for (size_t k = 0; k < sec.members.size(); ++k) {
            out_ << (k ? ", " : "") << render(sec.members[k]);
          }
        }
        out_ << "\n";
      }
    }
  }

  void output_parts() {
    // The parts begin with these header lines, in this order.
    static const char* const kHeaders[] = {
        "Ops", "Vars", "TRS", "Automaton", "States", "Final States", "Prior",
        "Transitions", "Approximation", "States", "Rules", "PropertiesDeclaration"};
    static const char* const kNames[] = {
        "operators", "variables", "rewrite rules", "automaton", "automaton states",
        "final states", "prior transitions", "transitions", "approximation",
        "approximation states", "approximation rules", "properties"};
    const std::string& text = run_.output;
    out_ << "output: " << text.size() << " bytes\n";
    // Header k's line starts part k; find each after the previous one.
    std::vector<size_t> starts;
    size_t from = 0;
    for (const char* h : kHeaders) {
      std::string_view header(h);
      size_t at = from;
      for (;;) {
        at = text.find(header, at);
        if (at == std::string::npos || at == 0 || text[at - 1] == '\n') break;
        at += header.size();
      }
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
        size_t header_words = std::string_view(kHeaders[k]).find(' ') == std::string_view::npos ? 1 : 2;
        entries = n > header_words ? n - header_words : 0;
      }
      out_ << "  " << kNames[k] << ": ";
      if (std::string_view(kNames[k]) != "automaton" &&
          std::string_view(kNames[k]) != "approximation") {
        out_ << entries << (entries == 1 ? " entry, " : " entries, ");
      }
      out_ << part.size() << " bytes\n";
    }
  }

  // ---- what velor reports ----

  void verdict() {
    if (!run_.diagnostics.empty()) {
      out_ << "diagnostics printed on the way:\n";
      std::istringstream lines(run_.diagnostics);
      std::string l;
      while (std::getline(lines, l)) out_ << "  " << l << "\n";
    }
    switch (run_.ending) {
      case Ending::Success:
        out_ << "velor: OK, " << run_.participants << " participants\n";
        return;
      case Ending::Rejection:
      {
        std::string message = run_.rejection;
        const bool empty_line = !message.empty() && message.back() == '\n';
        while (!message.empty() && message.back() == '\n') message.pop_back();
        out_ << "velor: prints \"" << message << "\"" << (empty_line ? " and an empty line" : "")
             << " and ends with exit status 255, without status files\n";
        return;
      }
      case Ending::SyntaxError:
      case Ending::Failure:
        break;
    }
    std::string comment = failure_comment(run_.kind, run_.failure_text);
    size_t nl = comment.find('\n');
    std::string first = comment.substr(0, nl);
    while (!first.empty() && first.back() == ' ') first.pop_back();
    out_ << "velor: NO, inconclusive report: \"" << first << (nl == std::string::npos ? "" : " ...")
         << "\"\n";
  }

  const ObservedRun& run_;
  const TermStore& s_;
  const SourceInfo& src_;
  const PipelineTrace& trace_;
  const Term nil_;  // iknows(nil): a rule that sends nothing
  std::vector<RuleOrigin> origins_;
  std::ostringstream out_;
};

}  // namespace

std::string explain(ObservedRun& run) { return Explainer(run).text(); }

}  // namespace velor
