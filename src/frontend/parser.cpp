// The specification as a whole and its sections.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "frontend/parser.h"

namespace velor {

ParseReturn parse_specification(RunContext& ctx, std::string_view input) {
  // A translation builds fewer terms than its input has bytes, as a rule;
  // more terms only make the node array move.
  ctx.terms.reserve(ctx.terms.size() + input.size());
  // A name takes a few bytes and a separator at least, and most texts
  // repeat their names.
  ctx.terms.reserve_names(input.size() / 16);
  SpecParser parser(ctx, input);
  return parser.ifspec();
}

SpecParser::SpecParser(RunContext& ctx, std::string_view input)
    : ctx_(ctx),
      terms_(ctx.terms),
      atoms_(ctx.terms, input.data() + input.size()),
      lexer_(input),
      declared_(ctx.message),
      input_end_(input.data() + input.size()) {
  advance();
}

Token SpecParser::expect(Tok k) {
  if (!at(k)) syntax_error(token_spelling(k));
  Token t = tok_;
  advance();
  return t;
}

void SpecParser::syntax_error(std::string_view expected) const {
  std::string text = at(Tok::END) ? std::string(token_spelling(Tok::END))
                                  : std::string(tok_.text);
  if (tracking()) {
    ctx_.observer->source.syntax_within =
        std::string(where_kind_) + " " + std::string(where_name_);
  }
  throw SyntaxError(tok_.line, tok_.column, std::move(text), std::string(expected));
}

// ifspec -> [prelude] body END
// body   -> signature_section types_section inits_section rules_section
//           { goal_section }
ParseReturn SpecParser::ifspec() {
  if (at(Tok::SYMBOLS)) prelude();
  signature_section();
  types_section(true);
  ParseReturn result;
  result.inits = inits_section();
  // Each initial state's facts went in reversed: the last state's come
  // first, each in text order.
  result.contains_facts.assign(pending_contains_.rbegin(), pending_contains_.rend());
  std::vector<ContainsFact>().swap(pending_contains_);
  result.steps = rules_section();
  bool goals = false;
  while (at(Tok::GOALS) || at(Tok::PROPERTIES)) {
    goal_section();
    goals = true;
  }
  install_type_table();
  if (!at(Tok::END)) {
    syntax_error(goals ? "a goal section or end of input"
                       : "\"step\", a goal section or end of input");
  }
  return result;
}

// prelude -> symbols_section signature_section types_section
//            equations_section intruder_section
// Everything in it is read and refused as elsewhere, and then forgotten.
void SpecParser::prelude() {
  symbols_section();
  signature_section();
  types_section(false);
  equations_section();
  intruder_section();
}

// symbols_section -> SYMBOLS type { COMMA type }
void SpecParser::symbols_section() {
  expect(Tok::SYMBOLS);
  enter("section", "typeSymbols");
  type(1);
  while (at(Tok::COMMA)) {
    advance();
    type(1);
  }
}

// signature_section    -> SIGNATURE [ subtype_declaration { subtype_declaration }
//                                   | function_declaration { function_declaration } ]
// subtype_declaration  -> name INCLUDE name
// function_declaration -> name COLON type { PROD type } FUNC type
// The first declaration decides the kind of all of them.
void SpecParser::signature_section() {
  expect(Tok::SIGNATURE);
  enter("section", "signature");
  if (!at(Tok::CONST)) return;
  advance();
  if (at(Tok::INCLUDE)) {
    advance();
    expect(Tok::CONST);
    while (at(Tok::CONST)) {
      advance();
      expect(Tok::INCLUDE);
      expect(Tok::CONST);
    }
    return;
  }
  if (!at(Tok::COLON)) syntax_error("\">\" or \":\"");
  for (;;) {
    expect(Tok::COLON);
    type(1);
    while (at(Tok::PROD)) {
      advance();
      type(1);
    }
    expect(Tok::FUNC);
    type(1);
    if (!at(Tok::CONST)) return;
    advance();
  }
}

// types_section -> TYPES { atom { COMMA atom } COLON type }
// When `keep`, the (atoms, type) declarations in text order become the
// entries of declared_.
void SpecParser::types_section(bool keep) {
  expect(Tok::TYPES);
  enter("section", "types");
  if (keep) {
    // A declaration takes a few bytes per atom and a few more for its type.
    const size_t rest = static_cast<size_t>(input_end_ - tok_.text.data());
    declared_.reserve(rest / 8, rest / 4);
  }
  if (terms_before_types_ == SIZE_MAX) terms_before_types_ = terms_.size();
  while (at(Tok::CONST) || at(Tok::VAR)) {
    declared_atoms_.clear();
    declared_atoms_.push_back(atom());
    while (at(Tok::COMMA)) {
      advance();
      declared_atoms_.push_back(atom());
      if (declared_atoms_.size() % 65536 == 0) count_declarations(declared_atoms_.size());
    }
    expect(Tok::COLON);
    const Term type = declared_type();
    if (keep) declared_.append(type, declared_atoms_);
    listed_names_ += declared_atoms_.size();
    count_declarations(0);
  }
}

void SpecParser::count_declarations(size_t pending) {
  ctx_.poll_bounds();
  const uint64_t listed = listed_names_ + pending;
  const uint64_t fresh = terms_.size() - terms_before_types_;
  if (listed * kBytesPerListedName + fresh * kBytesPerNewName > kMaxDeclarationBytes) {
    throw Failure(FailureKind::DeclarationsTooLarge);
  }
}

// The type of a declaration: type(1), or the type that the same bytes made
// before, when its name is followed by "(" and the bytes up to its ")" hold
// no line feed (so that the position of what follows is known).
Term SpecParser::declared_type() {
  const char* start = tok_.text.data();
  const size_t rest = static_cast<size_t>(input_end_ - start);
  const bool compound = at(Tok::CONST) && tok_.text.size() < rest && start[tok_.text.size()] == '(';
  if (compound) {
    for (size_t k = 0; k < seen_type_count_; ++k) {
      const SeenType& seen = seen_types_[k];
      if (seen.text.size() <= rest && std::memcmp(seen.text.data(), start, seen.text.size()) == 0) {
        lexer_.skip_to(start + seen.text.size());
        advance();
        return seen.type;
      }
    }
  }
  // Only a type that read its own arguments has a text to remember: `f(-)`
  // is the name f and the token "(-)", which reads none.
  arguments_end_ = nullptr;
  const Term t = type(1);
  if (compound && arguments_end_ != nullptr && arguments_end_ > start) {
    const std::string_view text(start, static_cast<size_t>(arguments_end_ - start));
    if (text.find('\n') == text.npos) {
      seen_types_[seen_type_next_++ % kSeenTypes] = SeenType{text, t};
      seen_type_count_ = std::min(seen_type_count_ + 1, kSeenTypes);
    }
  }
  return t;
}

// equations_section -> EQNS { term ATRIB term }
void SpecParser::equations_section() {
  expect(Tok::EQNS);
  enter("section", "equations");
  while (at(Tok::CONST) || at(Tok::VAR)) {
    term(1);
    expect(Tok::ATRIB);
    term(1);
  }
}

// intruder_section -> INTRUDER { step }
void SpecParser::intruder_section() {
  expect(Tok::INTRUDER);
  enter("section", "intruder");
  while (at(Tok::STEP)) step();
}

// inits_section -> INITS initial_state { initial_state }
std::vector<InitialState> SpecParser::inits_section() {
  expect(Tok::INITS);
  enter("section", "inits");
  std::vector<InitialState> inits;
  do {
    inits.push_back(initial_state());
    if (inits.size() % 1024 == 0) ctx_.poll_bounds();
  } while (at(Tok::INITSTATE));
  return inits;
}

// rules_section -> RULES { step }
std::vector<StepIF> SpecParser::rules_section() {
  expect(Tok::RULES);
  enter("section", "rules");
  std::vector<StepIF> steps;
  while (at(Tok::STEP)) {
    steps.push_back(step());
    if (tracking()) note_named(ctx_.observer->source.steps, step_name_);
    // The bounds of a program that runs the parser in process.
    if (steps.size() % 1024 == 0) ctx_.poll_bounds();
  }
  return steps;
}

// goal_section -> GOALS { attack_state } | PROPERTIES
void SpecParser::goal_section() {
  if (at(Tok::PROPERTIES)) {
    advance();
    return;
  }
  expect(Tok::GOALS);
  enter("section", "goals");
  while (at(Tok::ATTACK)) attack_state();
}

// The body's declarations become the type table; then the intruder i is
// registered as an agent and true and false as bool, each with the parser's
// insertion (which leaves a term alone that some entry already holds).
void SpecParser::install_type_table() {
  TypeTable& table = ctx_.type_table;
  table = std::move(declared_);
  table.add_parser(terms_.cst("agent"), terms_.cst("i"));
  Term bool_type = terms_.cst("bool");
  table.add_parser(bool_type, terms_.cst("true"));
  table.add_parser(bool_type, terms_.cst("false"));
}

}  // namespace velor
