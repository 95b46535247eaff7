// Facts, step conditions, and the facts and conditions of attack states.
#include <span>

#include "frontend/parser.h"

namespace velor {

void SpecParser::clear_facts(TermIF& s) {
  s.states.clear();
  s.iknows.clear();
  s.witness.clear();
  s.request.clear();
  s.secret.clear();
  s.gives.clear();
  s.contains.clear();
}

void SpecParser::copy_facts(const TermIF& from, TermIF& to) {
  to.states.assign(from.states.begin(), from.states.end());
  to.iknows.assign(from.iknows.begin(), from.iknows.end());
  to.witness.assign(from.witness.begin(), from.witness.end());
  to.request.assign(from.request.begin(), from.request.end());
  to.secret.assign(from.secret.begin(), from.secret.end());
  to.gives.assign(from.gives.begin(), from.gives.end());
  to.contains.assign(from.contains.begin(), from.contains.end());
}

// facts -> fact { DOT fact }
// Each fact goes to the end of the sequence of its kind, so that every
// sequence of `into` lists its facts in text order.
void SpecParser::facts(TermIF& into) {
  fact(into);
  while (at(Tok::DOT)) {
    advance();
    fact(into);
  }
}

// Reads `count` terms separated by COMMA onto stack_, each starting at
// depth 1. The closing parenthesis is left to the caller.
void SpecParser::fact_arguments(size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) expect(Tok::COMMA);
    Term t = term(1);
    stack_.push_back(t);
  }
}

// fact -> name LP term { COMMA term } RP       W(0, Pair([Const name; args]))
//       | IKNOWS LP term { COMMA term } RP     I(Pair(args))
//       | WITNESS LP 4 terms RP                Witness(A1, A2, Pair([A1; A2; A3; A4]))
//       | REQUEST LP 4 terms RP | REQUEST LP 5 terms RP | SREQUEST LP 4 terms RP
//                                              Request(A2, A1, false, Pair([A2; A1; A3; A4]))
//       | WREQUEST LP 5 terms RP               Request(A2, A1, true, Pair([A2; A1; A3; A4]))
//       | SECRET LP 3 terms RP                 Secret(A1, A2, A3, [])
//       | GIVES LP term RP                     Gives(A1)
//       | CONTAINS LP term COMMA term RP       Contains(A1, A2)
// A fifth request argument is read and dropped.
void SpecParser::fact(TermIF& into) {
  const Tok kind = tok_.kind;
  const size_t mark = stack_.size();
  const int line = tok_.line, column = tok_.column;
  switch (kind) {
    case Tok::CONST:
    case Tok::IKNOWS: {
      std::string_view name = tok_.text;
      advance();
      expect(Tok::LP);
      if (kind == Tok::CONST) stack_.push_back(cst(name));
      for (;;) {
        Term t = term(1);
        stack_.push_back(t);
        if (!at(Tok::COMMA)) break;
        advance();
      }
      if (!at(Tok::RP)) syntax_error("\",\" or \")\"");
      advance();
      Term args = terms_.pair(std::span<const Term>(stack_.data() + mark, stack_.size() - mark));
      if (kind == Tok::CONST) {
        into.states.push_back(WFact{0, args});
        note_fact(into, FactKind::W, line, column);
      } else {
        into.iknows.push_back(args);
      }
      break;
    }
    case Tok::WITNESS: {
      advance();
      expect(Tok::LP);
      fact_arguments(4);
      expect(Tok::RP);
      const Term* a = stack_.data() + mark;
      into.witness.push_back(WitnessFact{a[0], a[1], terms_.pair({a[0], a[1], a[2], a[3]})});
      note_fact(into, FactKind::Witness, line, column);
      break;
    }
    case Tok::REQUEST:
    case Tok::SREQUEST:
    case Tok::WREQUEST: {
      advance();
      expect(Tok::LP);
      fact_arguments(kind == Tok::WREQUEST ? 5 : 4);
      if (kind == Tok::REQUEST && at(Tok::COMMA)) {
        advance();
        Term t = term(1);
        stack_.push_back(t);
      } else if (kind == Tok::REQUEST && !at(Tok::RP)) {
        syntax_error("\",\" or \")\"");
      }
      expect(Tok::RP);
      const Term* a = stack_.data() + mark;
      into.request.push_back(RequestFact{a[1], a[0], kind == Tok::WREQUEST,
                                         terms_.pair({a[1], a[0], a[2], a[3]})});
      note_fact(into, FactKind::Request, line, column);
      break;
    }
    case Tok::SECRET: {
      advance();
      expect(Tok::LP);
      fact_arguments(3);
      expect(Tok::RP);
      const Term* a = stack_.data() + mark;
      into.secret.push_back(Secret{a[0], a[1], a[2], {}});
      note_fact(into, FactKind::Secret, line, column);
      break;
    }
    case Tok::GIVES: {
      advance();
      expect(Tok::LP);
      fact_arguments(1);
      expect(Tok::RP);
      into.gives.push_back(stack_[mark]);
      note_fact(into, FactKind::Gives, line, column);
      break;
    }
    case Tok::CONTAINS: {
      advance();
      expect(Tok::LP);
      fact_arguments(2);
      expect(Tok::RP);
      into.contains.push_back(ContainsFact{stack_[mark], stack_[mark + 1]});
      note_fact(into, FactKind::Contains, line, column);
      break;
    }
    default:
      syntax_error("a fact");
  }
  stack_.resize(mark);
}

// conditions -> { AND condition }
// Returns how many conditions were read; their values are not kept.
size_t SpecParser::conditions() {
  size_t n = 0;
  while (at(Tok::AND)) {
    advance();
    condition();
    ++n;
  }
  return n;
}

// condition -> EQUAL term COMMA term RP
//            | LEQ LP term COMMA term RP         refused with a message
//            | CONTAINS LP term COMMA term RP    SetHandling
//            | NOT LP condition RP
// The negations are counted rather than recursed into; an inner condition is
// refused as soon as it is complete, before the closing parentheses.
void SpecParser::condition() {
  size_t nots = 0;
  while (at(Tok::NOT)) {
    advance();
    expect(Tok::LP);
    ++nots;
  }
  const Tok kind = tok_.kind;
  const int line = tok_.line, column = tok_.column;
  switch (kind) {
    case Tok::EQUAL:
      advance();
      break;
    case Tok::LEQ:
    case Tok::CONTAINS:
      advance();
      expect(Tok::LP);
      break;
    default:
      syntax_error(nots > 0 ? "a condition" : "\"equal(\", \"leq\", \"contains\" or \"not\"");
  }
  term(1);
  expect(Tok::COMMA);
  term(1);
  expect(Tok::RP);
  if (kind == Tok::LEQ) {
    note_refusal("a leq(...) condition", line, column);
    throw ParserRejection("LEQ(...) is not supportedat the moment.");
  }
  if (kind == Tok::CONTAINS) {
    note_refusal("a contains(...) condition (a set)", line, column);
    throw Failure(FailureKind::SetHandling);
  }
  negation_closers(nots);
}

void SpecParser::negation_closers(size_t count) {
  for (size_t k = 0; k < count; ++k) expect(Tok::RP);
}

// goal_fact -> name LP term { COMMA term } RP | IKNOWS LP terms RP
//            | WITNESS LP 4 terms RP | REQUEST LP 5 terms RP
//            | WREQUEST LP 5 terms RP | SECRET LP 3 terms RP
//            | GIVES LP term RP | CONTAINS LP term COMMA term RP
//            | NOT LP fact RP
// Nothing is kept; `scratch` only receives the fact while it is read.
void SpecParser::goal_fact(TermIF& scratch) {
  if (at(Tok::NOT)) {
    advance();
    expect(Tok::LP);
    fact(scratch);
    expect(Tok::RP);
  } else if (at(Tok::REQUEST)) {
    advance();
    expect(Tok::LP);
    size_t mark = stack_.size();
    fact_arguments(5);
    expect(Tok::RP);
    stack_.resize(mark);
  } else if (at(Tok::SREQUEST)) {
    syntax_error("a goal fact");
  } else {
    fact(scratch);
  }
  clear_facts(scratch);
}

// goal_condition -> EQUAL term COMMA term RP
//                 | LEQ LP term COMMA term RP    refused with a message
//                 | NOT LP fact RP | NOT LP goal_condition RP
void SpecParser::goal_condition(TermIF& scratch) {
  size_t nots = 0;
  while (at(Tok::NOT)) {
    advance();
    expect(Tok::LP);
    ++nots;
  }
  switch (tok_.kind) {
    case Tok::EQUAL:
      advance();
      term(1);
      expect(Tok::COMMA);
      term(1);
      expect(Tok::RP);
      break;
    case Tok::LEQ: {
      const SourcePos leq_at{tok_.line, tok_.column};
      advance();
      expect(Tok::LP);
      term(1);
      expect(Tok::COMMA);
      term(1);
      expect(Tok::RP);
      note_refusal("a leq(...) condition", leq_at);
      throw ParserRejection("Sorry, no leq(...) for now.");
    }
    case Tok::CONST:
    case Tok::IKNOWS:
    case Tok::WITNESS:
    case Tok::REQUEST:
    case Tok::SREQUEST:
    case Tok::WREQUEST:
    case Tok::SECRET:
    case Tok::GIVES:
    case Tok::CONTAINS:
      if (nots > 0) {
        fact(scratch);
        clear_facts(scratch);
        break;
      }
      [[fallthrough]];
    default:
      syntax_error(nots > 0 ? "a fact or a condition" : "\"equal(\", \"leq\" or \"not\"");
  }
  negation_closers(nots);
}

}  // namespace velor
