// Terms, atoms and types.
#include <bit>
#include <cstring>
#include <span>
#include <string>

#include "core/hash_mix.h"
#include "frontend/parser.h"

namespace velor {

namespace {

[[noreturn]] void too_deep() { throw Failure(FailureKind::NestingTooDeep); }

// Word k of a text: its bytes 8k to 8k+7 as a number, the bytes past the
// end of the text counted as zero. `limit` is the end of the buffer the text
// lies in: the word is loaded whole when the buffer allows it, then masked.
uint64_t word_of(std::string_view text, size_t k, const char* limit) {
  const char* p = text.data() + 8 * k;
  const size_t n = text.size() - 8 * k;
  uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
  } else if (limit - p >= 8) {
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
      w &= (uint64_t{1} << (8 * n)) - 1;
    } else {
      w &= ~((~uint64_t{0}) >> (8 * n));
    }
  } else {
    std::memcpy(&w, p, n);
  }
  return w;
}

}  // namespace

// REQUIRES: text is not empty.
Term AtomCache::get(Kind kind, std::string_view text) {
  // The store finds constants and variables by name as fast as a cache of
  // ours would; fresh atoms need a name built first, which the cache spares.
  if (kind != Kind::Fresh) return terms_.make(kind, text, {});
  const size_t words = (text.size() + 7) / 8;
  const uint64_t head = word_of(text, 0, limit_);
  uint64_t h = kHashSeed ^ (text.size() * 0x100000001b3ull) ^ static_cast<uint64_t>(kind);
  for (size_t k = 0; k < words; ++k) h = hash_mix(h ^ (k == 0 ? head : word_of(text, k, limit_)));
  const size_t at = slots_.probe(h, [&](const Slot& slot) {
    return slot.hash == h && slot.head == head && slot.kind == kind &&
           slot.text.size() == text.size() &&
           (text.size() <= 8 ||
            std::memcmp(slot.text.data() + 8, text.data() + 8, text.size() - 8) == 0);
  });
  if (!slots_.is_free(at)) return slots_.at(at).term;
  const Term t = kind == Kind::Fresh ? terms_.fresh("nonce" + std::string(text))
                                     : terms_.make(kind, text, {});
  slots_.fill(at, Slot{text, h, head, t, kind});
  return t;
}

// atom -> CONST | VAR
Term SpecParser::atom() {
  Term t;
  if (at(Tok::CONST)) {
    t = cst(tok_.text);
  } else if (at(Tok::VAR)) {
    t = var(tok_.text);
  } else {
    syntax_error("a constant or a variable");
  }
  advance();
  return t;
}

// Refuses a `what` (a term or a type) that would start deeper than
// kMaxNesting, before its first token is looked at.
void SpecParser::check_nesting(int depth, const char* what) {
  if (depth > kMaxNesting) {
    note_refusal(std::string("a ") + what + " nested deeper than " +
                     std::to_string(kMaxNesting) + " levels",
                 tok_.line, tok_.column);
    too_deep();
  }
}

// arguments -> element { COMMA element } RP, the LP read already. The
// elements, one level deeper than `depth`, are pushed on stack_ from the
// returned mark on.
template <Term (SpecParser::*Element)(int)>
size_t SpecParser::arguments(int depth) {
  const size_t mark = stack_.size();
  for (;;) {
    Term arg = (this->*Element)(depth + 1);
    stack_.push_back(arg);
    if (!at(Tok::COMMA)) break;
    advance();
  }
  if (!at(Tok::RP)) syntax_error("\",\" or \")\"");
  arguments_end_ = tok_.text.data() + 1;
  advance();
  return mark;
}

// The operators terms and types share, applied to a:
//   apply/2 Apply, crypt/2 Crypt, inv/1 Inv, pair/2 Pair, scrypt/2 Scrypt;
//   exp/2 is refused with ExpOperator, xor of any arity with XorOperator;
//   any other name or arity: an invalid term.
Term SpecParser::builtin_operator(std::string_view name, std::span<const Term> a) {
  const size_t n = a.size();
  if (name == "apply" && n == 2) return terms_.apply(a[0], a[1]);
  if (name == "crypt" && n == 2) return terms_.crypt(a[0], a[1]);
  if (name == "exp" && n == 2) throw Failure(FailureKind::ExpOperator);
  if (name == "inv" && n == 1) return terms_.inv(a[0]);
  if (name == "pair" && n == 2) return terms_.pair(a);
  if (name == "scrypt" && n == 2) return terms_.scrypt(a[0], a[1]);
  if (name == "xor") throw Failure(FailureKind::XorOperator);
  return Term{};
}

// term -> atom | name LP term { COMMA term } RP
// `depth` is the depth the term starts at; a term that would start deeper
// than kMaxNesting is refused before its first token is looked at.
Term SpecParser::term(int depth) {
  check_nesting(depth, "term");
  if (at(Tok::VAR)) {
    Term t = var(tok_.text);
    advance();
    return t;
  }
  if (!at(Tok::CONST)) syntax_error("a term");
  std::string_view name = tok_.text;
  const SourcePos name_at{tok_.line, tok_.column};
  advance();
  if (!at(Tok::LP)) return cst(name);
  advance();
  const size_t mark = arguments<&SpecParser::term>(depth);
  Term t;
  try {
    t = build_term(name, mark);
  } catch (const Failure&) {
    note_refusal("the operator " + std::string(name) + "(...)", name_at);
    throw;
  }
  stack_.resize(mark);
  return t;
}

// The value of name(args), the arguments being stack_[mark..]: a built-in
// operator's term, or else App(name, args).
Term SpecParser::build_term(std::string_view name, size_t mark) {
  std::span<const Term> a(stack_.data() + mark, stack_.size() - mark);
  if (Term t = builtin_operator(name, a); t.valid()) return t;
  return terms_.app(name, a);
}

// type -> name | name LP type { COMMA type } RP | LCB CONST { COMMA CONST } RCB
// Depth is counted as for terms.
Term SpecParser::type(int depth) {
  check_nesting(depth, "type");
  if (at(Tok::LCB)) {
    const SourcePos list_at{tok_.line, tok_.column};
    advance();
    expect(Tok::CONST);
    while (at(Tok::COMMA)) {
      advance();
      expect(Tok::CONST);
    }
    if (!at(Tok::RCB)) syntax_error("\",\" or \"}\"");
    advance();
    note_refusal("an enumerated type {...}", list_at);
    throw ParserRejection("No list of types for now.");
  }
  if (!at(Tok::CONST)) syntax_error("a type");
  std::string_view name = tok_.text;
  const SourcePos name_at{tok_.line, tok_.column};
  advance();
  if (!at(Tok::LP)) return cst(name);
  advance();
  const size_t mark = arguments<&SpecParser::type>(depth);
  Term t;
  try {
    t = build_type(name, mark);
  } catch (const Failure&) {
    note_refusal("the operator " + std::string(name) + "(...) in a type", name_at);
    throw;
  } catch (const ParserRejection&) {
    note_refusal("the unknown type operator " + std::string(name) + "(...)", name_at);
    throw;
  }
  stack_.resize(mark);
  return t;
}

// The value of the compound type name(types), the types being stack_[mark..]:
//   set of any arity: the type message;
//   a built-in operator: the CompoundType of its term (exp and xor refused
//   as for terms);
//   anything else: refused as an unknown operator.
Term SpecParser::build_type(std::string_view name, size_t mark) {
  std::span<const Term> a(stack_.data() + mark, stack_.size() - mark);
  if (name == "set") return ctx_.message;
  if (Term t = builtin_operator(name, a); t.valid()) return terms_.unary(Kind::CompoundType, t);
  throw ParserRejection("Unknown IF_Operator " + std::string(name));
}

}  // namespace velor
