/*
 * Lists the encryptions that protocol rules send and no decryption rule can open, and ties a
 * secret to the first of them it sits under. The rules are first reduced to pairs of encryption
 * symbol and key pattern, which serve both to recognise encryptions and to test whether a sent key
 * can be opened. The resulting list is later searched for a given secret, and the answer is an
 * index into it. Terms are ids into f.terms, walked with explicit stacks instead of recursion.
 */
#include "check/model_limits.h"

#include "check/source_terms.h"

#include <functional>
#include <set>
#include <unordered_set>
#include <utility>

namespace velor::check {

namespace {

// Gives -1 for an unknown name, so a caller must test the result before using it as an index;
// comparing it with a node's name is harmless.
int32_t symbol_of(const TimbukFile& f, const std::string& name) {
  auto it = f.symbol_index.find(name);
  return it == f.symbol_index.end() ? -1 : it->second;
}

// Whether two terms can be made equal (a variable of either fits anything;
// the variables' consistency is not asked for).
bool fits(const TimbukFile& f, TermId p, TermId k) {
  std::vector<std::pair<TermId, TermId>> todo{{p, k}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    const TermNode& a = f.terms[x];
    const TermNode& b = f.terms[y];
    // A variable settles its pair without recording what it stands for, so the pattern h(X, X)
    // fits h(a, b).
    if (a.kind == NodeKind::Variable || b.kind == NodeKind::Variable) continue;
    // Equal argument counts are needed here because the loop below indexes both lists by a's
    // length.
    if (a.kind != b.kind || a.name != b.name || a.args.size() != b.args.size()) return false;
    for (size_t i = 0; i < a.args.size(); ++i) todo.push_back({a.args[i], b.args[i]});
  }
  return true;
}

// The decryption rules' (encryption symbol, key pattern) pairs: rules
// whose right-hand side is a variable and whose left-hand side is
// f(K', e(K, z)).
std::vector<std::pair<int32_t, TermId>> openings(const TimbukFile& f) {
  std::vector<std::pair<int32_t, TermId>> out;
  for (const RewriteRule& r : f.rules) {
    const TermNode& lhs = f.terms[r.lhs];
    if (f.terms[r.rhs].kind != NodeKind::Variable || lhs.kind != NodeKind::Symbol || lhs.args.size() != 2) continue;
    const TermNode& enc = f.terms[lhs.args[1]];
    // For pair(k, crypt(k, z)) -> z the entry is (crypt, k), with the key taken from inside the
    // encryption and not from the outer term's first argument.
    if (enc.kind == NodeKind::Symbol && enc.args.size() == 2) out.push_back({enc.name, enc.args[0]});
  }
  return out;
}

// Visits t itself before its arguments, and a subterm once per occurrence. The visitor cannot stop
// the walk, so one that has its answer must ignore the later calls.
void each_subterm(const TimbukFile& f, TermId t, const std::function<void(TermId)>& visit) {
  std::vector<TermId> todo{t};
  while (!todo.empty()) {
    const TermId u = todo.back();
    todo.pop_back();
    visit(u);
    const TermNode& n = f.terms[u];
    todo.insert(todo.end(), n.args.begin(), n.args.end());
  }
}

// Stricter than fits(): a variable equals only a variable of the same name.
bool same_term(const TimbukFile& f, TermId x, TermId y) {
  std::vector<std::pair<TermId, TermId>> todo{{x, y}};
  while (!todo.empty()) {
    auto [p, q] = todo.back();
    todo.pop_back();
    const TermNode& a = f.terms[p];
    const TermNode& b = f.terms[q];
    if (a.kind != b.kind || a.name != b.name || a.args.size() != b.args.size()) return false;
    for (size_t i = 0; i < a.args.size(); ++i) todo.push_back({a.args[i], b.args[i]});
  }
  return true;
}

}  // namespace

std::vector<char> encryption_symbols(const TimbukFile& f) {
  std::vector<char> enc(f.symbols.size(), 0);
  for (const auto& [e, key] : openings(f)) enc[static_cast<size_t>(e)] = 1;
  for (const char* n : {"crypt", "scrypt"}) {
    const int32_t s = symbol_of(f, n);
    // These two count even when no rule opens them, which is how a model without decryption rules
    // still gets its encryptions reported. The arity must be 2 because callers read a key and a
    // plaintext argument.
    if (s >= 0 && f.arity[static_cast<size_t>(s)] == 2) enc[static_cast<size_t>(s)] = 1;
  }
  return enc;
}

ModelLimits find_model_limits(const TimbukFile& f, const std::vector<char>& protocol) {
  ModelLimits out;
  const std::vector<std::pair<int32_t, TermId>> open = openings(f);
  const std::vector<char> enc = encryption_symbols(f);
  const std::vector<char> wrappers = type_wrappers(f, protocol);
  std::set<std::pair<size_t, std::string>> seen;
  // Rules past the end of `protocol` are treated as not being protocol rules.
  for (size_t k = 0; k < f.rules.size() && k < protocol.size(); ++k) {
    if (!protocol[k]) continue;
    each_subterm(f, f.rules[k].rhs, [&](TermId u) {
      const TermNode& n = f.terms[u];
      // The kind test comes first because enc is indexed by symbol, and a name is a symbol index
      // only in Symbol nodes.
      if (n.kind != NodeKind::Symbol || n.args.size() != 2 || !enc[static_cast<size_t>(n.name)]) return;
      for (const auto& [e, key] : open) {
        // One fitting key pattern is enough. The return leaves only this visit, so encryptions
        // nested in the key or the plaintext are still examined.
        if (e == n.name && fits(f, key, n.args[0])) return;
      }
      UnopenedEncryption e{k, source_term_text(f, n.args[0], wrappers, k), source_term_text(f, u, wrappers, k), u};
      // Duplicates are judged by printed text within one rule; the same text in another rule gets
      // its own entry.
      if (seen.insert({k, e.encrypted}).second) out.unopened.push_back(std::move(e));
    });
  }
  return out;
}

int unopened_for_secret(const TimbukFile& f, const ModelLimits& limits, size_t item) {
  if (item >= f.properties.size() || limits.unopened.empty()) return -1;
  const PropertyItem& p = f.properties[item];
  const TermNode& decl = f.terms[p.term];
  if (decl.args.empty()) return -1;
  const TermId secret = decl.args[0];
  const int32_t pair = symbol_of(f, "pair");
  std::unordered_set<int32_t> fresh, variables;
  each_subterm(f, secret, [&](TermId u) {
    const TermNode& n = f.terms[u];
    if (n.kind == NodeKind::Variable) variables.insert(n.name);
    if (n.kind == NodeKind::Symbol && n.args.size() >= 2 && n.name != pair) fresh.insert(n.name);
  });
  // A secret made of a received variable (sk(X)) is known by that variable
  // in its own rule; one with a fresh value by the fresh value (its
  // variables are then the agents it is made for).
  if (!fresh.empty()) variables.clear();
  for (size_t k = 0; k < limits.unopened.size(); ++k) {
    const UnopenedEncryption& u = limits.unopened[k];
    const TermId plain = f.terms[u.term].args[1];
    bool under = false;
    each_subterm(f, plain, [&](TermId v) {
      if (under) return;
      const TermNode& n = f.terms[v];
      if (same_term(f, v, secret)) under = true;
      // The symbol heading the unopened encryption does not count as a fresh value inside it: for
      // a secret crypt(k, m), another crypt term nested in a crypt encryption is no evidence.
      if (n.kind == NodeKind::Symbol && fresh.count(n.name) && f.terms[u.term].name != n.name) under = true;
      // Variable names are compared only within the secret's own rule, since the same name in
      // another rule is a different variable.
      if (n.kind == NodeKind::Variable && static_cast<int>(u.rule) == p.rule && variables.count(n.name)) under = true;
    });
    if (under) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace velor::check
