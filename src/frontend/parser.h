// The grammar of the IF specification format and the building of the parsed
// values.
//
// A recursive-descent parser with one token of lookahead. It behaves as a
// bottom-up parser of the same grammar would:
//   1. A construct's value is built, and its refusals are made, when the
//      construct is complete: its last token has been read and the next token
//      cannot continue it. A refusal therefore comes before any syntax error
//      that the next token causes.
//   2. A step is checked only once its last fact or condition has been read;
//      an initial state is checked, and its contains facts are recorded, once
//      its last fact has been read.
//   3. The type table is replaced once the whole body has been read.
// Lists (sections, steps, facts, arguments, negations) are read with loops;
// only the nesting of terms and types recurses, and it is bounded: a term or
// type that would start at depth 2,001 is refused with NestingTooDeep.
#ifndef VELOR_FRONTEND_PARSER_H_
#define VELOR_FRONTEND_PARSER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/hash_table.h"
#include "core/failure.h"
#include "frontend/lexer.h"
#include "core/model.h"
#include "core/run_context.h"
#include "core/type_table.h"

namespace velor {

// ifspec: parses the whole input. Returns the rules and the initial states in
// text order. Replaces ctx.type_table with the types section's entries, to
// which the intruder i (agent) and the constants true and false (bool) are
// added, when the body is complete. The contains facts of the initial states
// are returned with them, each state's in front of the earlier states'.
// Throws Failure (ConditionsOnBothSides, XorOperator, ExpOperator, SetHandling,
// NestingTooDeep), SyntaxError at the first token no form accepts, or
// ParserRejection for the constructs refused with a message of their own.
ParseReturn parse_specification(RunContext& ctx, std::string_view input);

// Terms and types may nest this deep; one level more is refused.
inline constexpr int kMaxNesting = 2000;

// The memory the types sections may take, as the parser counts it: each
// name listed costs kBytesPerListedName (its place in the declarations and
// the type table), each name met for the first time kBytesPerNewName more
// (its term, its interned text, its type entry). Past the bound, the run
// ends with Parsertypes.DeclarationsTooLarge: a run keeps within 2 GiB.
inline constexpr uint64_t kMaxDeclarationBytes = uint64_t{2050} * 1000 * 1000;
inline constexpr uint64_t kBytesPerListedName = 16;
inline constexpr uint64_t kBytesPerNewName = 80;

// The atoms met while parsing, by kind and text: a repeated identifier costs
// one lookup of its bytes. Fresh atoms are cached here, the others are
// looked up in the store directly. The texts are views into the parsed input.
class AtomCache {
 public:
  // REQUIRES: the texts looked up lie in a buffer that ends at `limit`.
  AtomCache(TermStore& terms, const char* limit)
      : terms_(terms), limit_(limit), slots_(16) {}
  // The Const or Var atom with this text; for Fresh, the fresh atom named
  // "nonce" followed by the text.
  Term get(Kind kind, std::string_view text);

 private:
  struct Slot {
    std::string_view text;
    uint64_t hash = 0;
    uint64_t head = 0;  // the first eight bytes of the text, zero-padded
    Term term;  // invalid for an empty slot
    Kind kind = Kind::Const;
  };
  struct SlotTraits {
    using Entry = Slot;
    static Slot free_entry() { return Slot{}; }
    static bool is_free(const Slot& s) { return !s.term.valid(); }
    static uint64_t hash(const Slot& s) { return s.hash; }
    static constexpr unsigned kMaxLoadPercent = 50;
  };

  TermStore& terms_;
  const char* limit_;
  OpenTable<SlotTraits> slots_;
};

// The parser of one specification text. Use parse_specification.
class SpecParser {
 public:
  SpecParser(RunContext& ctx, std::string_view input);
  SpecParser(const SpecParser&) = delete;
  SpecParser& operator=(const SpecParser&) = delete;

  // ifspec -> [prelude] body END
  ParseReturn ifspec();

 private:
  // Token handling.
  void advance() { lexer_.next(tok_); }
  bool at(Tok k) const { return tok_.kind == k; }
  // Consumes a token of kind k, or fails with a syntax error.
  Token expect(Tok k);
  [[noreturn]] void syntax_error(std::string_view expected) const;

  // Sections (parser.cpp).
  void prelude();
  void symbols_section();
  void signature_section();
  void types_section(bool keep);
  Term declared_type();
  void equations_section();
  void intruder_section();
  std::vector<InitialState> inits_section();
  std::vector<StepIF> rules_section();
  void goal_section();
  void install_type_table();

  // Terms and types (parser_terms.cpp).
  void check_nesting(int depth, const char* what);
  template <Term (SpecParser::*Element)(int)>
  size_t arguments(int depth);
  Term builtin_operator(std::string_view name, std::span<const Term> a);
  Term term(int depth);
  Term build_term(std::string_view name, size_t mark);
  Term type(int depth);
  Term build_type(std::string_view name, size_t mark);
  Term atom();
  Term cst(std::string_view text) { return atoms_.get(Kind::Const, text); }
  Term var(std::string_view text) { return atoms_.get(Kind::Var, text); }

  // Facts and conditions (parser_facts.cpp).
  void facts(TermIF& into);
  void fact(TermIF& into);
  void fact_arguments(size_t count);
  size_t conditions();
  void condition();
  void goal_fact(TermIF& scratch);
  void goal_condition(TermIF& scratch);
  void negation_closers(size_t count);
  static void clear_facts(TermIF& s);
  static void copy_facts(const TermIF& from, TermIF& to);

  // Steps, initial states and attack states (parser_steps.cpp).
  void parameters();
  StepIF step();
  std::vector<Condition> exists_part();
  InitialState initial_state();
  void attack_state();

  RunContext& ctx_;
  TermStore& terms_;
  AtomCache atoms_;
  Lexer lexer_;
  Token tok_;
  // The body's types section, the table it makes, and the atoms of the
  // declaration being read.
  TypeTable declared_;
  std::vector<Term> declared_atoms_;
  // The names listed in the types sections so far, and the terms the store
  // held when the first began.
  uint64_t listed_names_ = 0;
  size_t terms_before_types_ = SIZE_MAX;
  // Ends the run when the declarations read so far (and `pending` names of
  // the one being read) pass kMaxDeclarationBytes.
  void count_declarations(size_t pending);
  // Arguments of the terms being built, innermost last.
  std::vector<Term> stack_;
  // Just past the ")" that closed the last argument list read.
  const char* arguments_end_ = nullptr;
  const char* input_end_;
  // The compound types of the types section read last, by their text: a
  // long section declares many atoms of a few such types, and the same
  // bytes always make the same type.
  struct SeenType {
    std::string_view text;
    Term type;
  };
  static constexpr size_t kSeenTypes = 8;
  std::array<SeenType, kSeenTypes> seen_types_{};
  size_t seen_type_count_ = 0;
  size_t seen_type_next_ = 0;  // the one replaced next
  // The facts of the sides being read; reused so that the values built get
  // vectors of their exact size.
  TermIF left_, right_;
  // Contains facts of the initial states read so far, last first.
  std::vector<ContainsFact> pending_contains_;

  // Source tracking, kept only when ctx.observer is set (parser_source.cpp).
  // The construct being read ("step", "initial state", "section"...) and its
  // name, for the refusal notes.
  const char* where_kind_ = "section";
  std::string_view where_name_ = "signature";
  // Positions of the first fact of each kind read into left_, and of every
  // state fact read into it, since the last reset_left_positions().
  std::array<SourcePos, 7> left_first_pos_{};
  std::vector<SourcePos> left_state_pos_;
  Token step_name_;  // the name of the step read last
  bool tracking() const { return ctx_.observer != nullptr; }
  void enter(const char* kind, std::string_view name) {
    where_kind_ = kind;
    where_name_ = name;
  }
  void reset_left_positions();
  void note_fact(const TermIF& into, FactKind kind, int line, int column);
  // Records the refusal of `construct` at (line, column) unless one is
  // already recorded (the innermost construct is noted first).
  void note_refusal(std::string construct, int line, int column);
  void note_refusal(std::string construct, SourcePos pos) {
    note_refusal(std::move(construct), pos.line, pos.column);
  }
  void note_named(std::vector<NamedSource>& into, const Token& name);
};

}  // namespace velor

#endif  // VELOR_FRONTEND_PARSER_H_
