#include "lint/declarations.h"

namespace velor {

bool is_section(Tok k) {
  switch (k) {
    case Tok::SYMBOLS: case Tok::SIGNATURE: case Tok::TYPES: case Tok::EQNS: case Tok::INITS:
    case Tok::RULES: case Tok::INTRUDER: case Tok::PROPERTIES: case Tok::GOALS: case Tok::END:
      return true;
    default:
      return false;
  }
}

namespace {

bool is_atom(Tok k) { return k == Tok::CONST || k == Tok::VAR; }

// The tokens of one declaration: names, ":", then everything up to the
// next declaration's first name or the next section.
struct RawDeclaration {
  std::vector<Token> names;
  std::vector<Token> body;
};

// Splits a section's tokens, from `k` on, into declarations; returns the
// index of the token that ends the section.
size_t split(const std::vector<Token>& toks, size_t k, std::vector<RawDeclaration>* out) {
  while (k < toks.size() && !is_section(toks[k].kind)) {
    RawDeclaration d;
    // Names: atom { , atom } followed by ":".
    size_t j = k;
    while (j < toks.size() && is_atom(toks[j].kind)) {
      d.names.push_back(toks[j]);
      if (j + 1 < toks.size() && toks[j + 1].kind == Tok::COMMA) {
        j += 2;
      } else {
        ++j;
        break;
      }
    }
    if (d.names.empty() || j >= toks.size() || toks[j].kind != Tok::COLON) {
      // Not a declaration ("message > agent", or text the grammar refuses):
      // skipped token by token.
      ++k;
      continue;
    }
    k = j + 1;
    int depth = 0;
    while (k < toks.size() && !is_section(toks[k].kind)) {
      const Tok t = toks[k].kind;
      if (depth == 0 && is_atom(t) && !d.body.empty()) {
        // A new declaration starts where a name list is followed by ":".
        size_t m = k;
        while (m + 2 < toks.size() && is_atom(toks[m].kind) && toks[m + 1].kind == Tok::COMMA) m += 2;
        if (m + 1 < toks.size() && is_atom(toks[m].kind) && toks[m + 1].kind == Tok::COLON) break;
        if (m + 1 < toks.size() && is_atom(toks[m].kind) && toks[m + 1].kind == Tok::INCLUDE) break;
      }
      if (t == Tok::LP || t == Tok::LCB) ++depth;
      if ((t == Tok::RP || t == Tok::RCB) && depth > 0) --depth;
      d.body.push_back(toks[k]);
      ++k;
    }
    out->push_back(std::move(d));
  }
  return k;
}

std::string joined(const std::vector<Token>& toks, size_t from, size_t to) {
  std::string s;
  for (size_t k = from; k < to; ++k) s += toks[k].text;
  return s;
}

void add_symbol(const RawDeclaration& d, Declarations* out) {
  // t1 * ... * tn -> result: the "->" at depth 0 splits arguments from result.
  size_t arrow = d.body.size();
  int depth = 0;
  for (size_t k = 0; k < d.body.size(); ++k) {
    const Tok t = d.body[k].kind;
    if (t == Tok::LP) ++depth;
    if (t == Tok::RP && depth > 0) --depth;
    if (t == Tok::FUNC && depth == 0) {
      arrow = k;
      break;
    }
  }
  if (arrow == d.body.size()) return;
  SymbolDeclaration s;
  s.result = joined(d.body, arrow + 1, d.body.size());
  size_t from = 0;
  depth = 0;
  for (size_t k = 0; k <= arrow; ++k) {
    const Tok t = k < arrow ? d.body[k].kind : Tok::PROD;
    if (t == Tok::LP) ++depth;
    if (t == Tok::RP && depth > 0) --depth;
    if (t == Tok::PROD && depth == 0) {
      if (k > from) s.arguments.push_back(joined(d.body, from, k));
      from = k + 1;
    }
  }
  for (const Token& n : d.names) {
    s.name = std::string(n.text);
    s.pos = SourcePos{n.line, n.column};
    if (s.result == "fact") out->has_signature_facts = true;
    out->symbols.emplace(s.name, s);
  }
}

void add_types(const RawDeclaration& d, Declarations* out) {
  const std::string type = joined(d.body, 0, d.body.size());
  for (const Token& n : d.names) {
    out->types.emplace(std::string(n.text),
                       TypeDeclaration{std::string(n.text), SourcePos{n.line, n.column}, type});
  }
}

}  // namespace

Declarations read_declarations(std::string_view text) {
  // Only the tokens of the signature and types sections are kept.
  std::vector<Token> toks;
  Lexer lexer(text);
  bool keep = false;
  for (Token t = lexer.next(); t.kind != Tok::END; t = lexer.next()) {
    if (is_section(t.kind)) keep = t.kind == Tok::SIGNATURE || t.kind == Tok::TYPES;
    if (keep) toks.push_back(t);
  }
  toks.push_back(Token{});
  Declarations out;
  size_t k = 0;
  while (k < toks.size() && toks[k].kind != Tok::END) {
    const Tok section = toks[k].kind;
    if (section != Tok::SIGNATURE && section != Tok::TYPES) {
      ++k;
      continue;
    }
    std::vector<RawDeclaration> ds;
    k = split(toks, k + 1, &ds);
    for (const RawDeclaration& d : ds) {
      if (section == Tok::SIGNATURE) {
        add_symbol(d, &out);
      } else {
        add_types(d, &out);
      }
    }
  }
  return out;
}

}  // namespace velor
