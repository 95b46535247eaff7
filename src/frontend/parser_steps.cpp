// Steps, exists clauses, initial states and attack states.
#include <span>
#include <string>
#include <utility>

#include "frontend/parser.h"

namespace velor {

// parameters -> LP VAR { COMMA VAR } RP DEF
// The parameter list of steps and attack states: read and not kept.
void SpecParser::parameters() {
  expect(Tok::LP);
  expect(Tok::VAR);
  while (at(Tok::COMMA)) {
    advance();
    expect(Tok::VAR);
  }
  expect(Tok::RP);
  expect(Tok::DEF);
}

// step -> STEP name LP VAR { COMMA VAR } RP DEF facts conditions [exists_part]
//           REACTION facts conditions
//       | STEP name LP VAR { COMMA VAR } RP DEF facts conditions
//           ACTION facts conditions
// Once the step is complete its left side is checked: a gives, secret,
// request or witness fact there is refused with a message (in that order of
// precedence). Then, for "=>", a left contains fact is SetHandling and
// conditions on both sides are ConditionsOnBothSides; for "-->", conditions on both
// sides are SetHandling when the left side has a contains fact and
// ConditionsOnBothSides otherwise, and left contains facts are dropped. Conditions on
// one side only are dropped.
StepIF SpecParser::step() {
  expect(Tok::STEP);
  step_name_ = expect(Tok::CONST);
  enter("step", step_name_.text);
  parameters();
  TermIF& left = left_;
  clear_facts(left);
  reset_left_positions();
  facts(left);
  const SourcePos left_conditions_at{tok_.line, tok_.column};
  const size_t left_conditions = conditions();
  StepIF result;
  bool reaction = true;
  if (at(Tok::EXISTS)) {
    result.exists = exists_part();
    expect(Tok::REACTION);
  } else if (at(Tok::REACTION)) {
    advance();
  } else if (at(Tok::ACTION)) {
    advance();
    reaction = false;
  } else {
    syntax_error(left_conditions > 0
                     ? "\"&\", \"=[exists\", \"=>\" or \"-->\""
                     : "\".\", \"&\", \"=[exists\", \"=>\" or \"-->\"");
  }
  clear_facts(right_);
  facts(right_);
  const SourcePos right_conditions_at{tok_.line, tok_.column};
  const size_t right_conditions = conditions();

  auto left_fact = [&](FactKind k) { return left_first_pos_[static_cast<size_t>(k)]; };
  if (!left.gives.empty()) {
    note_refusal("a gives fact in a left-hand side", left_fact(FactKind::Gives));
    throw ParserRejection("gives in left-hand side.");
  }
  if (!left.secret.empty()) {
    note_refusal("a secret fact in a left-hand side", left_fact(FactKind::Secret));
    throw ParserRejection("secret in left-hand side.");
  }
  if (!left.request.empty()) {
    note_refusal("a request fact in a left-hand side", left_fact(FactKind::Request));
    throw ParserRejection("request in left-hand side.");
  }
  if (!left.witness.empty()) {
    note_refusal("a witness fact in a left-hand side", left_fact(FactKind::Witness));
    throw ParserRejection("witness in left-hand side.");
  }
  const bool both_sides = left_conditions > 0 && right_conditions > 0;
  auto note_both_sides = [&] {
    note_refusal("conditions on both sides of a step (the right-hand ones start at " +
                     std::to_string(right_conditions_at.line) + ":" +
                     std::to_string(right_conditions_at.column) + ")",
                 left_conditions_at);
  };
  if (reaction) {
    if (!left.contains.empty()) {
      note_refusal("a contains fact (a set) in the left-hand side of a \"=>\" step",
                   left_fact(FactKind::Contains));
      throw Failure(FailureKind::SetHandling);
    }
    if (both_sides) {
      note_both_sides();
      throw Failure(FailureKind::ConditionsOnBothSides);
    }
  } else if (both_sides) {
    if (left.contains.empty()) {
      note_both_sides();
    } else {
      note_refusal("conditions on both sides of a \"-->\" step whose left-hand side "
                   "holds a contains fact (a set)",
                   left_fact(FactKind::Contains));
    }
    throw Failure(left.contains.empty() ? FailureKind::ConditionsOnBothSides
                                        : FailureKind::SetHandling);
  }
  result.lstates.assign(left.states.begin(), left.states.end());
  result.lknows.assign(left.iknows.begin(), left.iknows.end());
  copy_facts(right_, result.rhs);
  return result;
}

// exists_part -> EXISTS VAR { COMMA VAR } RB
//              | EXISTS abstraction { COMMA abstraction } RB
// abstraction -> LP atom ATRIB atom LP atom { COMMA atom } RP RP
// A variable X gives Equal(Var X, Fresh("nonce" X)); an abstraction
// (X=f(A1,...,An)) gives AbstractedBy(X, Abstraction(f, [A1; ...; An])).
std::vector<Condition> SpecParser::exists_part() {
  expect(Tok::EXISTS);
  std::vector<Condition> clauses;
  if (at(Tok::VAR)) {
    for (;;) {
      Token v = expect(Tok::VAR);
      Condition c;
      c.kind = CondKind::Equal;
      c.a = var(v.text);
      c.b = atoms_.get(Kind::Fresh, v.text);
      clauses.push_back(std::move(c));
      if (!at(Tok::COMMA)) break;
      advance();
    }
  } else if (at(Tok::LP)) {
    for (;;) {
      expect(Tok::LP);
      Term x = atom();
      expect(Tok::ATRIB);
      Term f = atom();
      expect(Tok::LP);
      size_t mark = stack_.size();
      for (;;) {
        Term a = atom();
        stack_.push_back(a);
        if (!at(Tok::COMMA)) break;
        advance();
      }
      if (!at(Tok::RP)) syntax_error("\",\" or \")\"");
      advance();
      expect(Tok::RP);
      Condition c;
      c.kind = CondKind::AbstractedBy;
      c.a = x;
      c.b = terms_.abstraction(
          f, std::span<const Term>(stack_.data() + mark, stack_.size() - mark));
      stack_.resize(mark);
      clauses.push_back(std::move(c));
      if (!at(Tok::COMMA)) break;
      advance();
    }
  } else {
    syntax_error("a variable or \"(\"");
  }
  if (!at(Tok::RB)) syntax_error("\",\" or \"]\"");
  advance();
  return clauses;
}

// initial_state -> INITSTATE name DEF fact { DOT fact }
// Once complete: a gives, request or witness fact is refused with a message
// (in that order of precedence); otherwise its contains facts are recorded in
// front of those of the earlier initial states, and the value is (knowledge,
// state facts, secret facts). The name is not kept.
InitialState SpecParser::initial_state() {
  expect(Tok::INITSTATE);
  const Token name = expect(Tok::CONST);
  enter("initial state", name.text);
  expect(Tok::DEF);
  TermIF& f = left_;
  clear_facts(f);
  reset_left_positions();
  facts(f);
  auto first = [&](FactKind k) { return left_first_pos_[static_cast<size_t>(k)]; };
  if (!f.gives.empty()) {
    note_refusal("a gives fact in an initial state", first(FactKind::Gives));
    throw ParserRejection("gives(..) in initial state\n");
  }
  if (!f.request.empty()) {
    note_refusal("a request fact in an initial state", first(FactKind::Request));
    throw ParserRejection("request(..) in initial state\n");
  }
  if (!f.witness.empty()) {
    note_refusal("a witness fact in an initial state", first(FactKind::Witness));
    throw ParserRejection("witness(..) in initial state\n");
  }
  if (tracking()) {
    note_named(ctx_.observer->source.inits, name);
    ctx_.observer->source.inits.back().state_fact_pos = left_state_pos_;
  }
  pending_contains_.insert(pending_contains_.end(), f.contains.rbegin(), f.contains.rend());
  InitialState s;
  s.iknows.assign(f.iknows.begin(), f.iknows.end());
  s.states.assign(f.states.begin(), f.states.end());
  s.secrets.assign(f.secret.begin(), f.secret.end());
  return s;
}

// attack_state -> ATTACK name LP VAR { COMMA VAR } RP DEF goal_fact
//                 { DOT goal_fact } { AND goal_condition }
// Read for its refusals only.
void SpecParser::attack_state() {
  expect(Tok::ATTACK);
  enter("attack state", expect(Tok::CONST).text);
  parameters();
  clear_facts(left_);
  goal_fact(left_);
  while (at(Tok::DOT)) {
    advance();
    goal_fact(left_);
  }
  while (at(Tok::AND)) {
    advance();
    goal_condition(left_);
  }
}

}  // namespace velor
