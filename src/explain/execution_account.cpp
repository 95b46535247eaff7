// The executions of an account: the honest one of a success, and the
// longest one of a session that cannot fire every rule, with where it stops.
#include <algorithm>
#include <vector>

#include "check/translated_run.h"
#include "explain/explainer.h"
#include "explain/hints.h"
#include "explain/session_replay.h"
#include "driver/source_text.h"

namespace velor {

namespace {

// The longest message a listing shows whole.
constexpr size_t kShown = 200;
// The completion that decides whether the model runs stops here; then the
// account says nothing of it.
constexpr double kModelCheckSeconds = 2;
constexpr size_t kModelCheckTransitions = 500000;

// The first place, in reading order, where the sent term `sent` and the
// awaited term `awaited` differ: a variable of `awaited` fits anything.
struct Difference {
  // While this is false no difference was met: the terms below stay unset and matched counts the
  // nodes compared in the whole walk.
  bool found = false;
  Term sent, awaited;
  size_t matched = 0;            // nodes that fit before it
  Term sent_type, awaited_type;  // set when only the types differ
};

// A typed variable fits a term of its own type; one of type message fits
// anything.
Difference first_difference(const RunContext& ctx, Term sent, Term awaited) {
  // The two terms are walked together in preorder on an explicit stack, so nesting costs no call
  // depth, and the walk ends at the first mismatch. With constants A, Na and Nb, sent f(A,Nb)
  // against awaited f(A,Na) matches f and A, then stops at Nb and Na with matched = 2.
  // where_it_stops ranks the waiting rules by that count.
  const TermStore& s = ctx.terms;
  Difference d;
  std::vector<std::pair<Term, Term>> stack{{sent, awaited}};
  while (!stack.empty()) {
    auto [a, w] = stack.back();
    stack.pop_back();
    const Kind kw = s.kind(w);
    const Kind ka = s.kind(a);
    if (kw == Kind::Var) {
      const Term tw = ctx.type_table.type_of(w);
      const Term ta = ctx.type_table.type_of(a);
      if (tw != ctx.message && ta != tw) {
        d.found = true;
        d.sent = a;
        d.awaited = w;
        d.sent_type = ta;
        d.awaited_type = tw;
        return d;
      }
      ++d.matched;
      continue;
    }
    bool same = ka == kw;
    if (same && is_atom(ka)) same = s.name(a) == s.name(w);
    auto ca = s.children(a);
    auto cw = s.children(w);
    if (same && ca.size() != cw.size()) same = false;
    if (same && (ka == Kind::App) && s.name(a) != s.name(w)) same = false;
    if (!same) {
      d.found = true;
      d.sent = a;
      d.awaited = w;
      return d;
    }
    ++d.matched;
    // Pushed last to first, so that the leftmost child is popped next and the difference found is
    // the first in reading order. The sizes are equal here, which keeps cw[k] in range.
    for (size_t k = ca.size(); k-- > 0;) stack.emplace_back(ca[k], cw[k]);
  }
  return d;
}

}  // namespace

// The result runs parallel to e.plain, oldest step first: list_execution numbers its steps from it
// and where_it_stops takes its back as the last step fired.
std::vector<size_t> Explainer::fired_indexes(const Execution& e) const {
  std::vector<size_t> out;
  out.reserve(e.plain.size());
  for (const SessionRule& r : e.plain) out.push_back(index_.find(r));
  return out;
}

// "  1. step_0 (Alice), spec.if:17: receives start; sends scrypt(K,Na)".
void Explainer::list_execution(const Execution& e, bool with_sent_terms) {
  const std::vector<size_t> fired = fired_indexes(e);
  const size_t n = fired.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t r = fired[k];
    AccountStep step;
    step.step = rule_name(r);
    step.role = rule_role(r);
    step.line = rule_line(r);
    step.receives = received_text(r);
    step.sends = sent_text(r);
    const WrittenStep* receiver = written_receiver(r);
    const WrittenStep* sender = written_sender(r);
    if (receiver) step.creates = created_names(receiver->exists);
    // When one written step both receives and sends, its created names are in the list already; a
    // separate sending step adds its own after a comma.
    if (sender && sender != receiver) {
      const std::string more_created = created_names(sender->exists);
      if (!more_created.empty()) {
        step.creates += (step.creates.empty() ? "" : ", ") + more_created;
      }
    }
    // e.sent has the newest message first while the steps run oldest first, hence the mirrored
    // index: of 3 steps, step k = 0 finds its message at e.sent[2]. A nil there replaces the text
    // that sent_text gave.
    if (with_sent_terms && k < e.sent.size() && e.sent[n - 1 - k] == nil_) {
      step.sends = "nothing";
    }
    if (k < listed(n)) {
      print(
          "  " + std::to_string(k + 1) + ". " + step.step + " (" + step.role + ")" +
          (step.line > 0 ? ", " + a_.file_label + ":" + std::to_string(step.line) : std::string()) +
          ": receives " + shortened(step.receives, kShown) + "; sends " +
          shortened(step.sends, kShown));
    }
    // The word is for the printed line; the stored step says the same with an empty string, so
    // this comes after the print.
    if (step.receives == "nothing") step.receives.clear();
    if (step.sends == "nothing") step.sends.clear();
    a_.execution.push_back(std::move(step));
  }
  more(n);
}

void Explainer::honest_execution() {
  const Execution& e = trace_.executions[static_cast<size_t>(trace_.chosen)];
  if (run_.ending.kind == RunEnding::Kind::Success) {
    // Whether the model the translation wrote follows this execution: as
    // velor-check decides it, every protocol rule must fire in the
    // completed automaton. A completion cut short by the limits says
    // nothing either way.
    check::Limits limits;
    limits.timeout_seconds = kModelCheckSeconds;
    limits.max_transitions = kModelCheckTransitions;
    const check::RunExecutability model = check::executability_of_run(run_, limits);
    // Kept whatever the verdict. A finished check in which the model does not run and an
    // unfinished check return from their own branches; a model that runs falls through to the
    // plain listing at the end, shared with runs of another ending.
    a_.model_json = model.json;
    if (model.checked && !model.runs) {
      a_.model_runs = false;
      a_.model_account = model.lines;
      for (const std::string& l : model.lines) print(l);
      print("the translation's honest execution (" + std::to_string(e.fired.size()) +
            " rules), which the model does not follow:");
      list_execution(e, true);
      return;
    }
    if (!model.checked) {
      print("honest execution (" + std::to_string(e.fired.size()) + " rules fired):");
      list_execution(e, true);
      print(std::string("note: whether the model runs is not decided here (its completion stopped: ") +
            check::outcome_name(model.outcome) + "); velor-check decides it");
      return;
    }
  }
  print("honest execution (" + std::to_string(e.fired.size()) + " rules fired):");
  list_execution(e, true);
}

void Explainer::rules_not_fired() {
  headline(texts().account);
  const std::vector<Execution>& ex = trace_.executions;
  const size_t total = trace_.session_rules.size();
  // The strict comparison keeps the first of equally long executions. With no executions this
  // stays 0, and the uses below test ex.empty() before indexing with it.
  size_t longest = 0;
  for (size_t k = 1; k < ex.size(); ++k) {
    if (ex[k].fired.size() > ex[longest].fired.size()) longest = k;
  }
  std::string line = "the simulator found " + std::to_string(ex.size()) + " execution" +
                     (ex.size() == 1 ? "" : "s");
  std::vector<bool> fired(total, false);
  std::vector<size_t> order;
  // The simulator keeps complete executions only: a branch whose later
  // steps fail is dropped whole. The replay finds how far it got.
  const Execution* shown = ex.empty() ? nullptr : &ex[longest];
  // Declared outside the branch because shown may point into it until the end of the function.
  SessionReplay replay;
  if (trace_.assembled) {
    replay = replay_session(*run_.ctx, trace_, run_.mode == Mode::Proof);
    if (replay.deepest.fired.size() > (shown ? shown->fired.size() : 0)) {
      shown = &replay.deepest;
    }
  }
  if (ex.empty()) {
    say(line);
  } else {
    say(line + "; the longest fires " + std::to_string(ex[longest].fired.size()) + " of " +
        std::to_string(total) + " rules" + (shown == &ex[longest] ? ":" : ""));
  }
  // True just when shown points into the replay. If the longest execution fires 3 of 6 rules and
  // the replay 4, the line above ends without a colon and this sentence introduces the listing
  // instead.
  if (shown && shown != (ex.empty() ? nullptr : &ex[longest])) {
    say("the session gets further on a branch the simulator drops (it keeps no execution "
        "that ends in a failure); it fires " +
        std::to_string(shown->fired.size()) + " of " + std::to_string(total) + " rules:");
  }
  // shown is null when there is no execution and the replay fired nothing: the account then ends
  // with the count line.
  if (shown) {
    list_execution(*shown, true);
    order = fired_indexes(*shown);
    for (size_t i : order) {
      if (i < total) fired[i] = true;
    }
    where_it_stops(*shown, order, fired);
  }
}

// The message last sent, the steps that wait, and for the closest one the
// first place where what was sent and what it awaits differ.
void Explainer::where_it_stops(const Execution& e, const std::vector<size_t>& order,
                               const std::vector<bool>& fired) {
  // Three explanations are tried in turn: all rules fired, so the last message has no receiver; a
  // rule could take the message but cannot be instantiated; otherwise the waiting rule closest to
  // firing, by first_difference. The first two return early, so the advice at the end belongs to
  // the third or to roles missing from the initial state.
  const size_t total = trace_.session_rules.size();
  Term last_sent;
  std::string last_line = "it stops at once: no step fired";
  if (!order.empty() && !e.sent.empty()) {
    const size_t r = order.back();
    // The front of e.sent is the newest message, so it belongs to the rule at the back of order.
    // With no step fired last_sent stays invalid, which rules out the comparisons below.
    last_sent = e.sent.front();
    last_line = "it stops after " + rule_name(r) + " (" + rule_role(r) + "), which sent " +
                (last_sent == nil_ ? std::string("nothing") : shortened(sent_text(r), kShown));
  }
  say(last_line);
  a_.partial = true;
  a_.stops = last_line.substr(3);  // without "it "
  if (std::find(fired.begin(), fired.end(), false) == fired.end()) {
    const std::string last = order.empty() ? std::string("the last step") : rule_name(order.back());
    say("every rule fires there, but " + last +
        " sends a message that no step receives, "
        "and the simulator ends an execution before such a step: the last step of a "
        "session must send nothing");
    say("what to do: let " + last +
        " send nothing (no iknows on its right-hand side), or "
        "add a step that receives its message");
    return;
  }
  say("the steps that never fired, with what they wait for:");
  struct Candidate {
    size_t rule;
    Difference diff;
    bool in_state;  // the difference is in the state, the message fits
  };
  bool have_best = false;
  Candidate best{};
  std::vector<std::string> missing_roles;
  size_t waiting = 0;
  // The walk goes from the last rule to the first, so the list comes out in falling index order
  // and a tie for the closest rule goes to the higher index.
  for (size_t n = total; n-- > 0;) {
    if (fired[n]) continue;
    ++waiting;
    const std::string symbol = state_symbol(s_, trace_.session_rules[n]);
    const bool instantiated = role_in_initial_state(symbol);
    std::string l = "  " + rule_name(n) + " (" + rule_role(n) +
                    (rule_line(n) > 0 ? ", " + a_.file_label + ":" + std::to_string(rule_line(n))
                                      : std::string()) +
                    ") waits for " + shortened(received_text(n), kShown);
    if (!instantiated) {
      l += "; no " + symbol + " fact in the initial state";
      if (std::find(missing_roles.begin(), missing_roles.end(), symbol) == missing_roles.end()) {
        missing_roles.push_back(symbol);
      }
    }
    if (waiting <= listed(total)) say(l);
    // Rules past the listed ones are not printed but still go on to the comparison, since the
    // closest may be among them. Left out are roles with no initial fact, and all rules when there
    // is no real message to compare.
    if (!instantiated || !last_sent.valid() || last_sent == nil_) continue;
    // In normal mode a role does not fire twice in a row.
    if (run_.mode == Mode::Normal && !e.fired.empty() &&
        state_symbol(s_, e.fired.back()) == symbol) {
      continue;
    }
    const SessionRule& rule = trace_.session_rules[n];
    Candidate c{n, first_difference(*run_.ctx, last_sent, rule.lmsg), false};

    if (!c.diff.found) {
      // The message fits: the state of the role is what differs.
      Term current;
      // Later firings overwrite earlier ones, leaving the state the role reached last; a role that
      // has not fired falls back to its fact in the initial session rules.
      for (const SessionRule& f : e.fired) {
        if (state_symbol(s_, f) == symbol) current = f.rstate;
      }
      if (!current.valid()) {
        for (const SessionRule& r0 : trace_.initial_session_rules) {
          if (state_symbol(s_, r0) == symbol) current = r0.lstate;
        }
      }
      if (current.valid()) {
        c.diff = first_difference(*run_.ctx, current, rule.lstate);
        c.in_state = true;
      }
    }
    if (!have_best || c.diff.matched > best.diff.matched) {
      best = c;
      have_best = true;
    }
  }
  if (waiting > listed(total)) {
    print("  ... and " + std::to_string(waiting - listed(total)) + " more (--full shows them all)");
  }
  // A rule that could fire on the last message but cannot be instantiated.
  bool blocked = false;
  if (!e.fired.empty()) {
    // One blocked rule is enough: the loop stops after the first, and the return below leaves out
    // the term comparison, since this rule could take the message.
    for (const BlockedRule& b : blocked_rules(*run_.ctx, trace_, e, run_.mode == Mode::Proof)) {
      if (blocked) break;
      blocked = true;
      say(rule_name(b.rule) + " (" + rule_role(b.rule) +
          ") could receive it, but cannot be "
          "instantiated (" +
          failure_name(b.kind) + ")" +
          (b.unbound.empty() ? std::string() : ": " + user_names(b.unbound) + " is unbound"));
      if (!b.unbound.empty()) explain_unbound(b.unbound);
    }
  }
  if (blocked) {
    for (const std::string& symbol : missing_roles) {
      say("also: add a " + symbol + "(...) fact to the initial state for the " +
          role_of_symbol(symbol) + " steps");
    }
    return;
  }
  if (have_best && best.diff.found) {
    const size_t n = best.rule;
    const int sender_line = !order.empty() ? rule_line(order.back()) : 0;
    if (best.in_state) {
      say("closest: " + rule_name(n) + " fits the message, but not the state of " + rule_role(n) +
          ":");
      say("  the state has    " + shown_term(best.diff.sent));
      say("  " + rule_name(n) + " awaits " + shown_term(best.diff.awaited) +
          (rule_line(n) > 0 ? " (" + a_.file_label + ":" + std::to_string(rule_line(n)) + ")"
                            : std::string()));
    } else {
      // order cannot be empty here: a candidate needs a valid last_sent, which is set only
      // together with a last fired rule.
      const size_t sender = order.back();
      const WrittenStep* ws = written_sender(sender);
      const WrittenStep* wr = written_receiver(n);
      // The line of the message itself is preferred; the line of the rule stands in when no
      // written step or message is known, and 0 leaves the place out.
      const int sent_line = ws && !ws->sent.empty() ? ws->sent.front().line : sender_line;
      const int awaited_line =
          wr && !wr->received.empty() ? wr->received.front().line : rule_line(n);
      say("closest: " + rule_name(n) + "; the first difference:");
      // Set when a typed variable met a term of another type: both types are then shown, as the
      // terms alone would not explain the mismatch.
      const bool typed = best.diff.awaited_type.valid();
      say("  sent    " + shown_term(best.diff.sent) +
          (typed ? " of type " + render(best.diff.sent_type) : std::string()) + "  (" +
          rule_name(sender) +
          (sent_line > 0 ? ", " + a_.file_label + ":" + std::to_string(sent_line) : std::string()) +
          ")");
      say("  awaited " + shown_term(best.diff.awaited) +
          (typed ? " of type " + render(best.diff.awaited_type) : std::string()) + "  (" +
          rule_name(n) +
          (awaited_line > 0 ? ", " + a_.file_label + ":" + std::to_string(awaited_line)
                            : std::string()) +
          ")");
    }
  }
  // A missing role takes precedence: the two hints after this are given just when no role is
  // missing.
  for (const std::string& symbol : missing_roles) {
    say("what to do: add a " + symbol +
        "(...) fact to the initial state, so that an honest "
        "session has a " +
        role_of_symbol(symbol) + " to run those steps");
  }
  if (missing_roles.empty() && have_best && best.in_state) {
    say("what to do: make the state fact of " + rule_name(best.rule) + " the one " +
        rule_role(best.rule) + " is in after its last step");
  } else if (missing_roles.empty() && have_best) {
    say("what to do: make what " +
        (order.empty() ? std::string("the session") : rule_name(order.back())) +
        " sends fit what " + rule_name(best.rule) + " awaits");
  }
}

}  // namespace velor
