#include "translator/compound_types.h"

#include <charconv>
#include <string>

#include "core/failure.h"
#include "translator/substitution.h"

namespace velor {

namespace {

[[noreturn]] void bad_type() {
  throw failure("Error in function transform_a_compound_type_variable");
}

// The variable "X", the type's name and n.
Term numbered_variable(TermStore& s, Term type, long n) {
  const std::string& name = s.name(type);
  char small[64];
  constexpr size_t kDigits = 24;
  if (name.size() + 1 + kDigits <= sizeof small) {
    small[0] = 'X';
    name.copy(small + 1, name.size());
    char* end = std::to_chars(small + 1 + name.size(), small + sizeof small, n).ptr;
    return s.var(std::string_view(small, static_cast<size_t>(end - small)));
  }
  return s.var("X" + name + std::to_string(n));
}

// The transformed items of a Pair or App, last to first, as the shape they
// are put back into.
template <class Build>
Term transform_items(RunContext& ctx, std::span<const Term> items, Build&& build) {
  Term small[8];
  std::vector<Term> large;
  Term* out = small;
  if (items.size() > std::size(small)) {
    large.resize(items.size());
    out = large.data();
  }
  for (size_t i = items.size(); i-- > 0;) {
    out[i] = transform_a_compound_type_variable(ctx, items[i]);
  }
  return build(std::span<const Term>(out, items.size()));
}

}  // namespace

Term transform_a_compound_type_variable(RunContext& ctx, Term type) {
  TermStore& s = ctx.terms;
  if (s.kind(type) == Kind::Const) {
    const long n = ctx.translation.compound_type_counter++;
    Term v = numbered_variable(s, type, n);
    ctx.type_table.add(type, v);
    return v;
  }
  if (s.kind(type) != Kind::CompoundType) bad_type();
  Term u = s.inner(type);
  const Kind k = s.kind(u);
  if (is_binary_op(k)) {
    Term b = transform_a_compound_type_variable(ctx, s.second(u));
    Term a = transform_a_compound_type_variable(ctx, s.first(u));
    return s.binary(k, a, b);
  }
  // Of the sequences only pairs are types.
  switch (k) {
    case Kind::Pair:
      return transform_items(ctx, s.children(u), [&](std::span<const Term> a) { return s.pair(a); });
    case Kind::App:
      return transform_items(ctx, s.children(u),
                             [&](std::span<const Term> a) { return s.app(s.name(u), a); });
    case Kind::Inv:
      return s.inv(transform_a_compound_type_variable(ctx, s.inner(u)));
    default:
      bad_type();
  }
}

Subst compound_type_substitutions(RunContext& ctx, const TypeEntryList& entries) {
  // Work from the last entry to the first, each entry's bindings written at
  // its place in entry order.
  Subst out(entries.members.size());
  size_t kept = 0;
  for (size_t e = entries.size(); e-- > 0;) {
    if (ctx.terms.kind(entries.types[e]) != Kind::CompoundType) continue;
    for (size_t m = e == 0 ? 0 : entries.ends[e - 1]; m < entries.ends[e]; ++m) {
      out[m] = {entries.members[m], transform_a_compound_type_variable(ctx, entries.types[e])};
      ++kept;
    }
  }
  if (kept != out.size()) {
    // Entries of simple types contribute nothing: close the gaps.
    size_t to = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (ctx.terms.kind(entries.types[e]) != Kind::CompoundType) continue;
      for (size_t m = e == 0 ? 0 : entries.ends[e - 1]; m < entries.ends[e]; ++m) {
        out[to++] = out[m];
      }
    }
    out.resize(to);
  }
  return out;
}

Subst compound_type_substitutions(RunContext& ctx, const std::vector<TypeEntry>& entries) {
  TypeEntryList list;
  for (const TypeEntry& e : entries) {
    list.members.insert(list.members.end(), e.members.begin(), e.members.end());
    list.ends.push_back(static_cast<uint32_t>(list.members.size()));
    list.types.push_back(e.type);
  }
  return compound_type_substitutions(ctx, list);
}

namespace {

// Marks the variables that occur in the terms (anywhere below them), a term
// met twice being walked once.
class VariableMarks {
 public:
  explicit VariableMarks(const TermStore& s) : s_(s), seen_(s.size(), false) {}
  void walk(Term t) {
    push(t);
    while (!stack_.empty()) {
      const Term u = stack_.back();
      stack_.pop_back();
      for (Term c : s_.children(u)) push(c);
    }
  }
  void walk(std::span<const Term> ts) {
    for (Term t : ts) walk(t);
  }
  // True when v occurs in a term walked.
  bool has(Term v) const { return v.id < seen_.size() && seen_[v.id]; }

 private:
  void push(Term t) {
    if (!t.valid() || seen_[t.id]) return;
    seen_[t.id] = true;
    stack_.push_back(t);
  }
  const TermStore& s_;
  std::vector<bool> seen_;
  std::vector<Term> stack_;
};

}  // namespace

void substitute_compound_types(RunContext& ctx, std::vector<StepRule>& rules) {
  TermStore& s = ctx.terms;
  Subst bindings = compound_type_substitutions(ctx, ctx.type_table.variables_by_type(s, Kind::CompoundType));
  // A long types section binds many variables that no rule holds; only the
  // bindings of the variables the rules hold are looked up, so only those
  // are indexed (in their order, so that the first one still wins).
  constexpr size_t kFew = 16;
  if (bindings.size() > kFew) {
    VariableMarks marks(s);
    for (const StepRule& r : rules) {
      for (const WFact& f : r.left.states) marks.walk(f.term);
      for (const WFact& f : r.right.states) marks.walk(f.term);
      marks.walk(r.left.received);
      marks.walk(r.right.sent);
      for (const Condition& c : r.left.exists) {
        marks.walk(c.a);
        marks.walk(c.b);
        marks.walk(c.elements);
      }
      for (const Secret& sec : r.right.secrets) {
        marks.walk(sec.term);
        marks.walk(sec.label);
        marks.walk(sec.set);
        marks.walk(sec.members);
      }
    }
    std::erase_if(bindings, [&](const std::pair<Term, Term>& b) { return !marks.has(b.first); });
  }
  apply_rules_in_place(s, bindings, rules);
}

}  // namespace velor
