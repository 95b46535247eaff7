#include "translator/unification.h"

#include <algorithm>
#include <cstddef>

namespace velor {

namespace {

// Alternatives that the binding operations descend into when both sides have
// them: the sequences, the two-field operators, Inv and App.
bool descends(Kind k) {
  return is_sequence(k) || is_binary_op(k) || k == Kind::Inv || k == Kind::App;
}

// Children of two nodes of one descended alternative that are matched
// pairwise: up to the shorter sequence; none for Apps of different names.
size_t matched_children(const TermStore& s, Term t1, Term t2) {
  if (s.kind(t1) == Kind::App && s.name(t1) != s.name(t2)) return 0;
  return std::min(s.children(t1).size(), s.children(t2).size());
}

// Appends the bindings of rule_match(t1, t2) to `rev` in
// reverse order. Walking the children last to first while appending the
// reversed results yields exactly the reversed overall result, and it is the
// order in which the registrations must happen.
void unify_rev(RunContext& ctx, Term t1, Term t2, Subst& rev) {
  const TermStore& s = ctx.terms;
  const Kind k1 = s.kind(t1), k2 = s.kind(t2);
  if (k1 == Kind::Const) return;
  if (k2 == Kind::Var) {
    ctx.type_table.add(ctx.type_table.type_of(t2), t1);
    rev.emplace_back(t2, t1);
    return;
  }
  if (k1 != k2 || !descends(k1)) return;
  const size_t n = matched_children(s, t1, t2);
  for (size_t i = n; i-- > 0;) {
    unify_rev(ctx, s.children(t1)[i], s.children(t2)[i], rev);
  }
}

void super_unify(const TermStore& s, Term t1, Term t2, Subst& out) {
  const Kind k1 = s.kind(t1), k2 = s.kind(t2);
  if (k1 == Kind::Const) return;
  if (k1 == Kind::Var) {
    if (k2 != Kind::Var) out.emplace_back(t1, t2);
    return;
  }
  if (k2 == Kind::Var) {
    out.emplace_back(t2, t1);
    return;
  }
  if (k1 != k2 || !descends(k1)) return;
  const size_t n = matched_children(s, t1, t2);
  for (size_t i = 0; i < n; ++i) {
    super_unify(s, s.children(t1)[i], s.children(t2)[i], out);
  }
}

}  // namespace

bool rule_fits(const TermStore& s, Term t1, Term t2) {
  const Kind k1 = s.kind(t1), k2 = s.kind(t2);
  if (k1 == Kind::Var || k2 == Kind::Var) return true;
  if (k1 == Kind::Const) return k2 == Kind::Const && t1 == t2;
  if (is_message_constructor(k1) || k1 == Kind::App) {
    if (k1 != k2) return false;
    if (k1 == Kind::App && s.name(t1) != s.name(t2)) return false;
    auto a = s.children(t1), b = s.children(t2);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!rule_fits(s, a[i], b[i])) return false;
    }
    return true;
  }
  // Fresh and the other alternatives pass against a Var only.
  return false;
}

Subst rule_match(RunContext& ctx, Term t1, Term t2) {
  Subst rev;
  unify_rev(ctx, t1, t2, rev);
  std::reverse(rev.begin(), rev.end());
  return rev;
}

Subst super_unification(const TermStore& s, Term t1, Term t2) {
  Subst out;
  super_unify(s, t1, t2, out);
  return out;
}

bool MatchIndex::key_of(const TermStore& s, Term t, uint64_t& key) {
  if (s.kind(t) != Kind::Pair) return false;
  auto items = s.children(t);
  if (items.empty() || s.kind(items[0]) != Kind::Const) return false;
  key = (static_cast<uint64_t>(items.size()) << 32) | items[0].id;
  return true;
}

void MatchIndex::add(const TermStore& s, size_t pos, Term pattern) {
  all_.push_back(pos);
  uint64_t k;
  if (key_of(s, pattern, k)) {
    buckets_[k].push_back(pos);
  } else {
    wild_.push_back(pos);
  }
}

}  // namespace velor
