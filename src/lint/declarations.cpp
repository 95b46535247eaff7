#include "lint/declarations.h"

#include <algorithm>
#include <cctype>

#include "frontend/lexer.h"

namespace velor {

namespace {

bool is_section(Tok k) {
  switch (k) {
    case Tok::SYMBOLS: case Tok::SIGNATURE: case Tok::TYPES: case Tok::EQNS: case Tok::INITS:
    case Tok::RULES: case Tok::INTRUDER: case Tok::PROPERTIES: case Tok::GOALS: case Tok::END:
      return true;
    default:
      return false;
  }
}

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

// Damerau's distance of two short names, bounded: anything above `limit`
// is limit + 1.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return std::min(d[n][m], limit + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Declarations read_declarations(std::string_view text) {
  std::vector<Token> toks;
  Lexer lexer(text);
  for (Token t = lexer.next(); t.kind != Tok::END; t = lexer.next()) toks.push_back(t);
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

std::string closest_name(std::string_view name, const std::vector<std::string>& candidates) {
  const std::string folded = lower(name);
  std::string best;
  size_t best_distance = 3;
  for (const std::string& c : candidates) {
    if (c == name) return {};
    if (lower(c) == folded) return c;
    const size_t limit = std::min<size_t>(2, (name.size() - 1) / 2);
    const size_t d = distance(name, c, limit);
    if (d <= limit && d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace velor
