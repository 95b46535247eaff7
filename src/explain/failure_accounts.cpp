// The accounts of the failures of a run that has been parsed.
#include <algorithm>
#include <iterator>
#include <sstream>

#include "core/term.h"
#include "explain/explainer.h"
#include "explain/hints.h"
#include "explain/session_replay.h"
#include "driver/source_text.h"
#include "frontend/parser.h"
#include "simulator/sim_limits.h"
#include "translator/prior_terms.h"

namespace velor {

namespace {

// Rejects a hit that sits inside a longer name. In "Na,Nab" the hit for "Na" at 0 passes, since a
// comma follows, while the hit at 3 fails because "b" follows. The cast to unsigned char is needed
// because isalnum is undefined for negative values.
bool is_word(std::string_view text, size_t at, size_t size) {
  auto name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  return (at == 0 || !name(text[at - 1])) && (at + size >= text.size() || !name(text[at + size]));
}

// A rejected hit does not end the search: it resumes one character further on, so a later
// whole-word occurrence is still found. Callers pass a non-empty word.
bool has_word(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if (is_word(text, at, word.size())) return true;
  }
  return false;
}

// The candidates no_rule_unifiable offers for a misspelt fact name. State symbols are not here;
// they are gathered from the normalised rules and tried second.
const char* const kFactNames[] = {"iknows",  "secret",   "contains", "witness",
                                  "request", "wrequest", "gives"};

}  // namespace

// Dispatches by position: the failure's numeric value indexes the table and the member function
// found there writes the account. The writers then fetch their wording through texts(), so several
// kinds can share one writer.
void Explainer::failure_ending() {
  // The account of each kind, in the order of FailureKind; the texts come
  // from the kind's row of the failure table.
  struct KindAccount {
    // Read only by the compile-time order check below; at run time the row is found by its index.
    FailureKind kind;
    void (Explainer::*write)();
  };
  static constexpr KindAccount kAccounts[] = {
      {FailureKind::ConditionsOnBothSides, &Explainer::refused_construct},
      {FailureKind::XorOperator, &Explainer::refused_construct},
      {FailureKind::ExpOperator, &Explainer::refused_construct},
      {FailureKind::SetHandling, &Explainer::refused_construct},
      {FailureKind::NestingTooDeep, &Explainer::too_deep},
      {FailureKind::DeclarationsTooLarge, &Explainer::other_failure},
      {FailureKind::NoRuleUnifiable, &Explainer::no_rule_unifiable},
      {FailureKind::SomethingIsWrong, &Explainer::inconsistency},
      {FailureKind::NoAbstractionDefined, &Explainer::inconsistency},
      {FailureKind::NoSecretToCheck, &Explainer::no_secret_to_check},
      {FailureKind::SomeRulesAreNotExecutable, &Explainer::rules_not_fired},
      {FailureKind::TooManyInstances, &Explainer::too_many_instances},
      {FailureKind::IllFormedOutput, &Explainer::ill_formed_output},
      {FailureKind::NoVariableShouldBeHere, &Explainer::variables_in_initial_state},
      {FailureKind::TableEntryNotTransition, &Explainer::inconsistency},
      {FailureKind::ConstantNotProtected, &Explainer::inconsistency},
      {FailureKind::AbstractionNotProtected, &Explainer::abstraction_not_protected},
      {FailureKind::RuleNotInstantiable, &Explainer::not_instantiable},
      {FailureKind::SessionStuck, &Explainer::simulator_failure},
      {FailureKind::SessionLoops, &Explainer::simulator_failure},
      {FailureKind::SimulationLimit, &Explainer::simulator_failure},
      {FailureKind::MatchingLimit, &Explainer::other_failure},
      {FailureKind::SessionTooLarge, &Explainer::other_failure},
      {FailureKind::SpecificationTooLarge, &Explainer::other_failure},
      {FailureKind::OutputTooLarge, &Explainer::other_failure},
      {FailureKind::TranslationTimeout, &Explainer::other_failure},
      {FailureKind::TranslationStackRefused, &Explainer::other_failure},
      {FailureKind::OutputNotWritten, &Explainer::other_failure},
      {FailureKind::OutOfMemory, &Explainer::other_failure},
      {FailureKind::Generic, &Explainer::generic_failure},
  };
  // A kind added to FailureKind without a row here stops the build, because the lookup below has
  // no search to fall back on.
  static_assert(std::size(kAccounts) == kFailureKindCount, "one account per failure kind");
  // Equal counts do not catch two swapped rows, which would send a failure to the wrong writer, so
  // the position of each row is compared with its kind as well.
  static_assert(
      [] {
        for (size_t k = 0; k < std::size(kAccounts); ++k) {
          if (kAccounts[k].kind != static_cast<FailureKind>(k)) return false;
        }
        return true;
      }(),
      "the accounts follow the order of FailureKind");
  // A value outside the enumeration is clamped to the last row, Generic, so the index stays within
  // the table.
  const auto at = static_cast<size_t>(run_.ending.failure);
  (this->*kAccounts[at < kFailureKindCount ? at : kFailureKindCount - 1].write)();
}

const FailureRow& Explainer::texts() const { return failure_row(run_.ending.failure); }

// A row without a remedy has a null pointer here, and then nothing is written; callers need not
// test for it.
void Explainer::say_remedy() {
  if (const char* remedy = texts().remedy) say(std::string("what to do: ") + remedy);
}

void Explainer::refused_construct() { refusal(texts().account); }

// A term or type nested too deeply: refused while parsing (the parser noted
// where), or built by the translation.
void Explainer::too_deep() {
  // The two origins need different accounts: a refusal noted by the parser has a place in the
  // source and quotes kMaxNesting, while a term built later has none and is measured against
  // kMaxTermDepth.
  if (src_.refusal.noted) {
    refusal("terms and types may nest at most " + std::to_string(kMaxNesting) + " levels deep");
  } else {
    too_deep_term();
  }
}

// ---- an initial state fact no rule starts from ----

void Explainer::no_rule_unifiable() {
  headline(texts().account);
  // The failure names the fact as the translation prints it; find it.
  size_t fact = RuleOrigin::npos;
  // The printed fact is expected at the end of the failure text, so each initial fact is rendered
  // and compared with the tail: for a text of 30 characters and a fact of 12, the comparison
  // starts at 18. The first match wins, and its index is used below to look up the source
  // position.
  for (size_t k = 0; k < trace_.initial_facts.size(); ++k) {
    const std::string printed = render(trace_.initial_facts[k].term);
    const std::string& t = run_.ending.text;
    if (t.size() >= printed.size() &&
        t.compare(t.size() - printed.size(), printed.size(), printed) == 0) {
      fact = k;
      break;
    }
  }
  std::string symbol, fact_text;
  if (fact == RuleOrigin::npos) {
    say(run_.ending.text);
  } else {
    Term t = trace_.initial_facts[fact].term;
    auto items = s_.children(t);
    // The symbol stays empty when the fact has no children or its head is not an atom; the
    // spelling hints below are then skipped.
    if (!items.empty() && is_atom(s_.kind(items[0]))) symbol = s_.name(items[0]);
    SourcePos pos;
    // Only the first initial state is consulted. Its state_fact_pos is read with the index into
    // trace_.initial_facts, so the two lists must keep the same order.
    const NamedSource* init = src_.inits.empty() ? nullptr : &src_.inits.front();
    if (init && fact < init->state_fact_pos.size()) pos = init->state_fact_pos[fact];
    say("the fact, in " +
        (init ? "initial state " + init->name : std::string("the initial state")) + ":");
    if (pos.line > 0) {
      fact_text = construct_text(run_.source, pos);
      a_.line = pos.line;
      a_.column = pos.column;
      a_.source_line = escape_bytes(source_line(run_.source, pos.line));
      say("  " + where(run_.file, pos) + ": " + fact_text);
    } else {
      fact_text = render(t);
      say("  " + fact_text);
    }
  }
  // Arguments are counted on the text that is displayed, and the steps' facts are counted the same
  // way below, so the two numbers compare like with like.
  const size_t arity = written_arguments(fact_text).size();
  // A misspelt fact name: no step has it, and it is one letter from one of
  // the fact names of the language.
  bool state_symbol_used = false;
  // Collects the head symbol of the first left-hand state fact of each rule that has one. It
  // serves both to tell whether the symbol is known to some step and as the candidates for the
  // second spelling hint.
  std::vector<std::string> state_symbols;
  for (const StepRule& r : trace_.normalised) {
    if (r.left.states.empty()) continue;
    auto items = s_.children(r.left.states.front().term);
    if (items.empty() || !is_atom(s_.kind(items[0]))) continue;
    state_symbols.push_back(s_.name(items[0]));
    if (state_symbols.back() == symbol) state_symbol_used = true;
  }
  if (!state_symbol_used && !symbol.empty()) {
    // The language's fact names are tried before the state symbols, and a hit ends the account:
    // the fact was meant as something other than a state, so a list of similar states would
    // mislead. A hit among the state symbols does not return, since the closest steps still help.
    const std::vector<std::string> facts(std::begin(kFactNames), std::end(kFactNames));
    if (std::string fix = did_you_mean(symbol, facts); !fix.empty()) {
      say("did you mean " + fix + "? " + symbol +
          " is no fact of the language, so it is "
          "read as the state of a role that no step has");
      // Swaps the name and keeps the arguments, which relies on fact_text beginning with the
      // symbol: for "iknow(start)" the 5 characters of "iknow" are dropped and "iknows" is put
      // before "(start)".
      say("what to do: write " + fix + fact_text.substr(symbol.size()));
      return;
    }
    if (std::string fix = did_you_mean(symbol, state_symbols); !fix.empty()) {
      say("did you mean " + fix + "? no step has a state fact " + symbol);
    }
  }
  // The steps whose left state symbols are closest.
  size_t best = RuleOrigin::npos;
  // Keeps all steps tied for the smallest distance in one pass: a smaller distance empties the
  // list, an equal one extends it. Distances 3, 1, 2, 1 leave the indices 1 and 3. best starts at
  // npos so that the first step compared replaces it.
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
    say("no step has a state fact on its left-hand side");
    return;
  }
  say(std::string("the steps whose state symbol is closest") +
      (best == 0 ? " (the same symbol: the arguments differ)" : "") + ":");
  // The heading and the list use the same limit: listed() gives how many to print, and more()
  // below accounts for the rest from the full count.
  const size_t shown = listed(closest.size());
  for (size_t k = 0; k < shown; ++k) {
    const size_t i = closest[k];
    // The normalised rules are matched to the written steps by index. A rule with no written step
    // gets a number counted from 1 instead of a name, and no position.
    std::string name = i < src_.steps.size() ? src_.steps[i].name : "rule " + std::to_string(i + 1);
    SourcePos pos = i < src_.steps.size() ? src_.steps[i].pos : SourcePos{};
    std::string step_fact = pos.line > 0 ? step_first_fact_text(run_.source, pos) : "";
    // Falls back to the rendered term when there is no position or no fact text could be taken
    // from the source, so the line still shows what to compare with.
    if (step_fact.empty()) step_fact = render(trace_.normalised[i].left.states.front().term);
    std::string line = "  " + name;
    if (pos.line > 0) line += " (" + a_.file_label + ":" + std::to_string(pos.line) + ")";
    line += ": " + step_fact;
    const size_t step_arity = written_arguments(step_fact).size();
    if (step_arity != arity) {
      line += "  [" + std::to_string(step_arity) + " arguments; the fact has " +
              std::to_string(arity) + "]";
    }
    say(line);
  }
  more(closest.size());
  say_remedy();
}

// ---- a generated term deeper than the term store allows ----

void Explainer::too_deep_term() {
  headline("the honest session builds a message deeper than " + std::to_string(kMaxTermDepth) +
           " levels");
  TooDeepStep deep;
  // The replay needs assembled session rules, and it is worth running only when the simulation did
  // not complete, since that is where a message of the session can outgrow the limit. In other
  // cases the stage reached is named instead of a step.
  if (trace_.assembled && !trace_.simulated) {
    deep = replay_session(*run_.ctx, trace_, run_.mode == Mode::Proof).too_deep;
  }
  if (deep.found) {
    const size_t k = deep.rule;
    // deep.depth is the place of the step in the session, while deep.rule is the index of its
    // rule, from which the name, role and line are taken. They are different numbers.
    say("at step " + std::to_string(deep.depth) + " of the session, " + rule_name(k) + " (" +
        rule_role(k) +
        (rule_line(k) > 0 ? ", " + a_.file_label + ":" + std::to_string(rule_line(k)) : "") +
        ") sends " + shortened(sent_text(k)));
    say("  on what it received: " + shortened(received_text(k)));
    say("terms may nest at most " + std::to_string(kMaxTermDepth) +
        " levels; each step that wraps what it received adds to the depth of the next");
  } else {
    say("the term was built while " + stage_reached() + "; terms may nest at most " +
        std::to_string(kMaxTermDepth) + " levels");
  }
  say("what to do: let the steps send messages of bounded depth (a step that wraps "
      "what it received in new levels makes every later message deeper)");
}

// ---- the simulator ----

void Explainer::session_start() {
  say("the session starts from the knowledge iknows(start) and these states:");
  const size_t n = trace_.initial_session_rules.size();
  for (size_t k = 0; k < listed(n); ++k) {
    say("  " + shown_term(trace_.initial_session_rules[k].lstate));
  }
  more(n);
  const size_t total = trace_.session_rules.size();
  say("the session rules (" + std::to_string(total) + "):");
  size_t shown = 0;
  // Walks the rules from the last index to the first because they are held last first, so the
  // listing follows the specification's order: with three rules it visits 2, 1, 0. The separate
  // count shown enforces the limit, as n2 runs downwards.
  for (size_t n2 = total; n2-- > 0 && shown < listed(total); ++shown) {
    say("  " + rule_with_line(n2) + ": receives " + received_text(n2) + ", sends " + sent_text(n2));
  }
  more(total);
}

// The bare names the steps receive that are one typing slip from "start"
// or from a constant of the specification (a name that starts with a
// lowercase letter).
void Explainer::start_hints() {
  // "start" is seeded by hand and skipped in the loop, so it is a candidate exactly once even if
  // the specification also mentions it.
  std::vector<std::string> constants{"start"};
  for (std::string& n : specification_names(run_.source)) {
    if (std::islower(static_cast<unsigned char>(n[0])) && n != "start") {
      constants.push_back(std::move(n));
    }
  }
  for (size_t i = 0; i < src_.steps.size(); ++i) {
    const WrittenStep* w = written(i);
    if (!w) continue;
    for (const WrittenFact& f : w->received) {
      // A text with a parenthesis is a composed term rather than a bare name, and "start" itself
      // is already right, so neither can be a slip of the kind sought here.
      if (f.text.find('(') != std::string::npos || f.text == "start") continue;
      // The received name is taken out of the candidates, so that a constant is measured against
      // the other names and not against itself.
      std::vector<std::string> others;
      for (const std::string& c : constants) {
        if (c != f.text) others.push_back(c);
      }
      const std::string meant = did_you_mean(f.text, others);
      if (meant.empty()) continue;
      std::string line = src_.steps[i].name + " (" + a_.file_label + ":" + std::to_string(f.line) +
                         ") receives " + f.text + ": did you mean " + meant + "?";
      // A capital where a constant was meant changes the meaning of the name, not just its
      // spelling, so the line says why the step did not match as intended.
      if (std::isupper(static_cast<unsigned char>(f.text[0]))) {
        line += " (" + f.text + " is a variable: capitalised names are variables)";
      }
      say(line);
    }
  }
}

// SessionStuck, SessionLoops and SimulationLimit.
void Explainer::simulator_failure() {
  headline(texts().account);
  if (run_.ending.failure == FailureKind::SimulationLimit) {
    say("limits: " + std::to_string(kMaxNestedSessions) + " nested session steps, " +
        std::to_string(kMaxSessionCalls) + " session steps in all");
  }
  if (!run_.ending.text.empty()) say(run_.ending.text);
  // The spelling hints are kept for a stuck session, where a step may be waiting for a name that
  // nobody sends; a loop or an exhausted limit means that steps did fire.
  if (run_.ending.failure == FailureKind::SessionStuck) start_hints();
  if (trace_.assembled) session_start();
  say_remedy();
}

// The step that uses the relabelled variable `variable` on its right-hand
// side without receiving, holding or creating it, and the remedy.
bool Explainer::explain_unbound(const std::string& variable) {
  // Two things are read from the relabelled name: the user's own name for it, through user_names,
  // and the role, which is whatever follows "state_". A variable ending in "state_alice" gives the
  // role "alice"; without that part the role stays empty and steps of all roles are considered.
  const std::string name = user_names(variable);
  const size_t at = variable.find("state_");
  const std::string role = at != std::string::npos ? variable.substr(at + 6) : std::string();
  bool found = false;
  if (!name.empty()) {
    for (size_t i = 0; i < src_.steps.size() && !found; ++i) {
      const WrittenStep* w = written(i);
      if (!w) continue;
      // rfind with position 0 tests for a prefix. The parenthesis belongs to the prefix so that
      // role "a" does not also accept a step whose state is "state_ab(".
      if (!role.empty() && w->left.front().text.rfind("state_" + role + "(", 0) != 0) continue;
      bool right = false, left = false;
      for (const WrittenFact& f : w->right) right = right || has_word(f.text, name);
      for (const WrittenFact& f : w->left) left = left || has_word(f.text, name);
      // The step is to blame when the name occurs on the right but neither on the left nor in the
      // exists clause. Whole words are compared, so Na is not taken as bound by Nab. The first
      // such step ends the search.
      if (!right || left || has_word(w->exists, name)) continue;
      found = true;
      say(src_.steps[i].name + " (" + role + ", " + a_.file_label + ":" +
          std::to_string(src_.steps[i].pos.line) + ") uses " + name +
          " on its right-hand side, but " + name +
          " is neither received nor in the state, and the step does not create it");
      // Without an exists clause a complete new one is proposed; with one, the user is told to add
      // the name to the clause already there.
      say(std::string("what to do: create it with ") +
          (w->exists.empty() ? "=[exists " + name + "]=>" : "\"" + name + "\" in " + w->exists) +
          " in " + src_.steps[i].name + ", or receive it in an earlier step");
    }
  }
  return found;
}

// A runnable rule leaves a variable unbound; the simulator printed its name.
void Explainer::not_instantiable() {
  headline(texts().account);
  std::string variable;
  {
    // The variable is taken to be the first non-empty diagnostic line without a parenthesis, which
    // passes over printed terms. With the lines "f(x)" and "Na" the result is "Na". If no line
    // qualifies, variable stays empty and explain_unbound returns false.
    std::istringstream lines(run_.diagnostics);
    std::string l;
    while (std::getline(lines, l)) {
      if (!l.empty() && l.find('(') == std::string::npos) {
        variable = l;
        break;
      }
    }
  }
  const bool found = explain_unbound(variable);
  const std::string name = user_names(variable);
  // When no step could be blamed, the bare name and the starting states are all that can be shown;
  // otherwise explain_unbound has already given both step and remedy.
  if (!found) {
    if (!name.empty()) say("the variable left unbound: " + name);
    if (trace_.assembled) session_start();
  }
}

// ---- the initial state ----

void Explainer::variables_in_initial_state() {
  headline(texts().account);
  std::vector<std::string> variables;
  {
    // Splits the failure text into names: commas and parentheses become blanks and the word is
    // split again, so "(A,B)" yields A and B. Duplicates are dropped and the order kept, because
    // the first name serves as the example in the remedy.
    std::istringstream words(run_.ending.text);
    std::string w;
    while (words >> w) {
      for (char& c : w) {
        if (c == ',' || c == '(' || c == ')') c = ' ';
      }
      std::istringstream parts(w);
      std::string p;
      while (parts >> p) {
        if (std::find(variables.begin(), variables.end(), p) == variables.end()) {
          variables.push_back(p);
        }
      }
    }
  }
  const NamedSource* init = src_.inits.empty() ? nullptr : &src_.inits.front();
  bool shown = false;
  if (init && init->pos.line > 0) {
    std::vector<WrittenFact> facts = written_facts_after(run_.source, init->pos);
    for (const WrittenFact& f : facts) {
      std::string held;
      for (const std::string& v : variables) {
        // Whole words are compared, so the variable A is not reported for a fact that merely
        // contains Alice.
        if (has_word(f.text, v)) held += (held.empty() ? "" : ", ") + v;
      }
      if (held.empty()) continue;
      // The account's position is that of the first offending fact; later ones are listed but do
      // not move it.
      if (!shown) {
        a_.line = f.line;
        a_.source_line = escape_bytes(source_line(run_.source, f.line));
      }
      shown = true;
      say("  " + a_.file_label + ":" + std::to_string(f.line) + ": " + f.text + " holds " + held);
    }
  }
  // The raw failure text is used when no written fact could be shown, for instance when the
  // initial state has no position.
  if (!shown && !run_.ending.text.empty()) say(run_.ending.text);
  say("capitalised names are variables; an initial state names agents, keys and values "
      "by constants (lowercase names declared in section types)");
  say("what to do: write a constant instead, e.g. " +
      (variables.empty() ? std::string("x") : [&] {
        // Builds the example by lowering the first letter of the first variable, so Kab becomes
        // kab. Names taken from the stream are not empty, so c[0] exists; with no variables at all
        // the example is x.
        std::string c = variables.front();
        c[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(c[0])));
        return c;
      }()) +
      ", and declare it in section types");
}

// ---- the approximation ----

void Explainer::abstraction_not_protected() {
  headline(texts().account);
  bool found = false;
  for (size_t i = 0; i < src_.steps.size(); ++i) {
    const WrittenStep* w = written(i);
    if (!w || w->exists.empty()) continue;
    // "=[exists (K=fk(A,B)), Na]=>": the declarations with "=".
    std::string inner = w->exists;
    // The offset 6 is the length of "exists", and the three characters cut from the end are the
    // closing "]=>". From the clause above, " (K=fk(A,B)), Na" remains.
    size_t open = inner.find("exists");
    if (open == std::string::npos) continue;
    inner = inner.substr(open + 6);
    if (inner.size() >= 3) inner.resize(inner.size() - 3);  // "]=>"
    std::vector<std::string> items;
    {
      // Splits at commas outside parentheses and drops spaces. In " (K=fk(A,B)), Na" the comma
      // between A and B is at depth 2 and stays, giving "(K=fk(A,B))" and "Na". The last item has
      // no comma after it and is added after the loop.
      int depth = 0;
      std::string cur;
      for (char c : inner) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
          items.push_back(cur);
          cur.clear();
        } else if (c != ' ') {
          cur += c;
        }
      }
      items.push_back(cur);
    }
    // The first argument of the step's first left-hand fact is taken as the role's own agent; each
    // declaration's first argument is compared with it below.
    const std::vector<std::string> state_args = written_arguments(w->left.front().text);
    const std::string own = state_args.empty() ? std::string() : state_args.front();
    const std::string state = w->left.front().text.substr(0, w->left.front().text.find('('));
    for (std::string item : items) {
      // Removes the pair of parentheses around a declaration, turning "(K=fk(A,B))" into
      // "K=fk(A,B)". An item without "=" is a plain fresh value and is passed over next.
      if (item.size() > 2 && item.front() == '(' && item.back() == ')') {
        item = item.substr(1, item.size() - 2);
      }
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string declared = item.substr(0, eq);
      const std::string abstraction = item.substr(eq + 1);
      const std::vector<std::string> args = written_arguments(abstraction);
      const bool own_first = !args.empty() && args.front() == own;
      found = true;
      // The first declaration found fixes the account's position, while the later ones are still
      // reported.
      if (a_.line == 0) {
        a_.line = src_.steps[i].pos.line;
        a_.source_line = escape_bytes(source_line(run_.source, a_.line));
      }
      say(src_.steps[i].name + " (" + a_.file_label + ":" + std::to_string(src_.steps[i].pos.line) +
          ") declares " + declared + "=" + abstraction);
      if (own_first) {
        say("  its first argument " + own + " is the first argument of " + state +
            ", the role's own agent, so the rules keep " + abstraction +
            " unprotected and the approximation cannot abstract it");
        // The example exchanges the first two arguments: with own agent A, fk(A,B) is shown as
        // fk(B,A). With a single argument there is nothing to exchange, so the remedy is given
        // without an example.
        std::vector<std::string> swapped = args;
        if (swapped.size() > 1) std::swap(swapped[0], swapped[1]);
        std::string other = abstraction.substr(0, abstraction.find('(')) + "(";
        for (size_t k = 0; k < swapped.size(); ++k) other += (k ? "," : "") + swapped[k];
        other += ")";
        say("what to do: put another argument first" +
            (swapped.size() > 1 ? ", e.g. " + other : std::string()) +
            ", or create a plain fresh value with =[exists " + declared + "]=>");
      }
    }
  }
  // found is set for any declaration, even one whose first argument is not the own agent, so this
  // branch means that no written step declares an abstraction. The execution is added if one was
  // chosen.
  if (!found) {
    say("no exists clause declares an abstraction (X=f(...)); the abstraction comes from "
        "the translation of the fresh values");
    if (trace_.chosen >= 0) honest_execution();
  }
}

// ---- the completion-tool text ----

void Explainer::ill_formed_output() {
  headline(texts().account);
  // Without the detail of the check, neither an output item nor a remedy can be named, so the
  // account stops after the raw text.
  if (!run_.ending.ill_formed) {
    if (!run_.ending.text.empty()) say(run_.ending.text);
    return;
  }
  const IllFormedOutputFailure::Detail& d = *run_.ending.ill_formed;
  say("check " + d.check + ": " + d.problem);
  // Items are counted from 1; 0 means that the problem is in the section's own line.
  if (d.item == 0) {
    say("in the output: the " + d.section + " line");
  } else {
    say("in the output: " + d.section + ", item " + std::to_string(d.item) + ": " +
        shortened(d.item_text, 160));
  }
  // Where it comes from in the specification.
  bool placed = false;
  if (d.section == "TRS" && trace_.assembled && d.item > 0) {
    // The TRS section begins with one rule per session rule, in the
    // specification's order (the session rules are held last first); the
    // rules after them are the ones the translation adds.
    const size_t total = trace_.session_rules.size();
    if (d.item <= total) {
      // Turns the 1-based output position into an index of the reversed list: with 5 session
      // rules, item 1 is index 4 and item 5 is index 0.
      const size_t n = total - d.item;
      const std::string st = state_symbol(s_, trace_.session_rules[n]);
      // The position alone is not trusted: the item must also contain the rule's state symbol. If
      // it does not, placed stays false and the search by name below gets its turn.
      if (!st.empty() && d.item_text.find(st) != std::string::npos) {
        const int line = rule_line(n);
        say("it comes from " + rule_name(n) + " (" + rule_role(n) +
            (line > 0 ? ", " + a_.file_label + ":" + std::to_string(line) : std::string()) +
            "): receives " + received_text(n) + ", sends " + sent_text(n));
        if (line > 0) {
          a_.line = line;
          a_.source_line = escape_bytes(source_line(run_.source, line));
        }
        placed = true;
      }
    } else {
      say("it is one of the rules the translation adds to the steps' rules");
      placed = true;
    }
  }
  // A weaker clue than the rule's position: the first line holding the name may not be the use
  // that caused the problem, so it is consulted only when the item could not be placed.
  if (!placed && !d.name.empty()) {
    const int line = first_line_with_name(run_.source, d.name);
    if (line > 0) {
      a_.line = line;
      a_.source_line = escape_bytes(source_line(run_.source, line));
      say(d.name + " first occurs at " + a_.file_label + ":" + std::to_string(line) + ":");
      say("    " + a_.source_line);
      placed = true;
    } else {
      say(d.name + " does not occur in the specification: the translation made it");
    }
  }
  std::string remedy;
  if (d.check == "W1") {
    remedy =
        "use each symbol with one number of arguments (rename one of the uses of " + d.name + ")";
  } else if (d.check == "W3") {
    remedy = "give " + d.name + " another name: it is both a symbol and a variable";
  } else if (d.check == "W4") {
    // The protection hides a declared abstraction f(...) as the variable Xf.
    std::string declared;
    // The leading X is removed to get the function's name, so Xfk leads to a search of the exists
    // clauses for "=fk(". The search ends at the first step that yields a declared variable.
    if (d.name.size() > 1 && d.name[0] == 'X') {
      const std::string function = d.name.substr(1);
      for (size_t i = 0; i < src_.steps.size() && declared.empty(); ++i) {
        const WrittenStep* w = written(i);
        if (!w) continue;
        const size_t at = w->exists.find("=" + function + "(");
        if (at == std::string::npos) continue;
        // From the "=" the search goes back to the nearest opening parenthesis, and the text
        // between them is the variable: in "(K=fk(A,B))" that is K.
        size_t from = w->exists.rfind('(', at);
        from = from == std::string::npos ? at : from + 1;
        const std::string variable = w->exists.substr(from, at - from);
        size_t end = at + 1;
        // Counts parentheses to find the one closing the function's arguments. end has already
        // moved past it when the loop stops, so the quoted text is "K=fk(A,B)" without the outer
        // parenthesis.
        int depth = 0;
        while (end < w->exists.size()) {
          const char c = w->exists[end++];
          if (c == '(') ++depth;
          if (c == ')' && --depth == 0) break;
        }
        declared = variable;
        say(d.name + " stands for " + w->exists.substr(from, end - from) + ", declared by " +
            src_.steps[i].name + " (" + a_.file_label + ":" +
            std::to_string(src_.steps[i].pos.line) +
            "): the protection hides it on the right-hand side, where no left-hand side binds it");
      }
    }
    // With a declaration at hand the advice names its variable; without one it stays general,
    // since the unbound variable may have been written by the user.
    remedy = declared.empty()
                 ? "bind the variable on the left-hand side of the rule, or create the value "
                   "with =[exists ...]=>"
                 : "create " + declared + " as a plain fresh value with =[exists " + declared +
                       "]=> instead of the declared abstraction";
  } else if (d.check == "W6") {
    remedy = "give the symbol " + d.name + " a name with a letter";
  } else {
    remedy =
        "this is a fault of the translation itself; please report it with the "
        "specification";
  }
  say("what to do: " + remedy);
}

// ---- everything else ----

void Explainer::no_secret_to_check() {
  headline(texts().account);
  say("no fired rule carries a secret(...) fact on its right-hand side");
  // An execution is shown only if one was chosen. It lets the reader see which steps fired and so
  // where a secret fact could have been carried.
  if (trace_.chosen >= 0) honest_execution();
  say_remedy();
}

void Explainer::too_many_instances() {
  headline(texts().account);
  say("more than " + std::to_string(kMaxPriorInstances) + " instances for " +
      std::to_string(trace_.agents.size()) + " agents: " + agent_list());
  say_remedy();
}

void Explainer::inconsistency() {
  headline(texts().account);
  if (!run_.ending.text.empty()) say(escape_bytes(run_.ending.text));
  // These failures have no place in the source to point at, so the last stage completed is given
  // to show how far the translation came.
  say("reached: " + stage_reached());
  say_remedy();
}

void Explainer::generic_failure() {
  // An unreadable file shares its failure kind with other generic failures, so the flag tells them
  // apart. It returns early because no stage or execution exists to report.
  if (run_.unreadable) {
    headline("the specification cannot be read");
    say("cannot read the specification: " + escape_bytes(run_.ending.text));
    return;
  }
  other_failure();
}

void Explainer::other_failure() {
  headline(texts().account);
  if (!run_.ending.text.empty()) say(escape_bytes(run_.ending.text));
  say("reached: " + stage_reached());
  if (trace_.chosen >= 0) honest_execution();
}

// The stages are tested from the latest to the earliest and the first that holds is named, because
// the marks of earlier stages remain set as the run goes on. Testing in another order would report
// too early a stage. An empty source is considered only after all of them.
std::string Explainer::stage_reached() const {
  if (trace_.chosen >= 0) return "the honest execution was chosen";
  if (trace_.simulated) return "the honest session was simulated";
  if (trace_.assembled) return "the session rules were assembled";
  if (!trace_.normalised.empty()) return "the rules were normalised";
  if (run_.source.empty()) return "nothing: the translation did not start";
  return "the specification was parsed";
}

// An empty list gives "none", so the sentence built from it still reads whole.
std::string Explainer::agent_list() const {
  std::string out;
  for (Term a : trace_.agents) out += (out.empty() ? "" : ", ") + render(a);
  return out.empty() ? "none" : out;
}

}  // namespace velor
