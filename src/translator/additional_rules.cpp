#include "translator/additional_rules.h"

#include <unordered_set>

namespace velor {

namespace {

// A rule to emit, or a reserved place that stays empty.
enum class Shape { None, InvKey, PkKey, Symmetric };

struct Slot {
  Shape shape = Shape::None;
  Term key;  // Symmetric only
};

// Which of the two checked decryption rules a sub-result holds. The scrypt
// rules have another shape and never equal either of them.
struct Held {
  bool inv = false;
  bool pk = false;
  Held& operator|=(Held o) {
    inv = inv || o.inv;
    pk = pk || o.pk;
    return *this;
  }
};

struct Collector {
  const TermStore& s;
  std::vector<Slot> slots;

  // Appends the rules of t in their final order. A checked rule goes in front
  // of the rules of its body: its place is reserved before the body is walked
  // and filled afterwards unless the body produced the same rule.
  Held walk(Term t) {
    switch (s.kind(t)) {
      case Kind::Pair:
      case Kind::App: {
        Held h;
        for (Term c : s.children(t)) h |= walk(c);
        return h;
      }
      case Kind::Crypt: {
        const Kind key = s.kind(s.first(t));
        if (key != Kind::Inv && key != Kind::Pk) return {};
        const size_t place = slots.size();
        slots.push_back({});
        Held h = walk(s.second(t));
        bool& held = key == Kind::Inv ? h.inv : h.pk;
        if (!held) slots[place].shape = key == Kind::Inv ? Shape::InvKey : Shape::PkKey;
        held = true;
        return h;
      }
      case Kind::Scrypt:
        slots.push_back({Shape::Symmetric, s.first(t)});
        return walk(s.second(t));
      case Kind::Apply: {
        Held h = walk(s.first(t));
        h |= walk(s.second(t));
        return h;
      }
      case Kind::Iknows:
        return walk(s.inner(t));
      default:
        return {};
    }
  }
};

struct RuleHash {
  size_t operator()(const FinalRule& r) const noexcept {
    size_t h = TermHash()(r.left);
    h = h * 1000003u ^ TermHash()(r.right);
    h = h * 1000003u ^ r.conditions.size();
    return h * 1000003u ^ r.secrets.size();
  }
};

}  // namespace

std::vector<FinalRule> construct_additional_rules(RunContext& ctx, Term t) {
  TermStore& s = ctx.terms;
  Collector c{s, {}};
  c.walk(t);

  const Term x = s.cst("x"), z = s.var("z");
  const Term pkx = s.unary(Kind::Pk, x), inv_pkx = s.inv(pkx);
  std::vector<FinalRule> rules;
  rules.reserve(c.slots.size());
  for (const Slot& slot : c.slots) {
    switch (slot.shape) {
      case Shape::None:
        break;
      case Shape::InvKey:
        rules.push_back({s.pair({pkx, s.crypt(inv_pkx, z)}), {}, z, {}});
        break;
      case Shape::PkKey:
        rules.push_back({s.pair({inv_pkx, s.crypt(pkx, z)}), {}, z, {}});
        break;
      case Shape::Symmetric:
        rules.push_back({s.pair({slot.key, s.scrypt(slot.key, z)}), {}, z, {}});
        break;
    }
  }
  return rules;
}

std::vector<FinalRule> remove_duplicates(const std::vector<FinalRule>& rules) {
  std::unordered_set<FinalRule, RuleHash> later;
  std::vector<const FinalRule*> kept;  // back to front
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
    if (later.insert(*it).second) kept.push_back(&*it);
  }
  std::vector<FinalRule> out;
  out.reserve(kept.size());
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.push_back(**it);
  return out;
}

}  // namespace velor
