#include "simulator/sim_matching.h"

#include <algorithm>
#include <string>

#include "core/failure.h"
#include "core/render.h"
#include "simulator/sim_limits.h"
#include "core/term_items.h"

namespace velor {

namespace {

// How a frame visits the components of its two terms.
enum Shape : uint8_t {
  kSequence,  // element pairs of the common prefix, stopping at a misfit
  kBoth,      // second components, then first components, both always
  kInner,     // the one inner pair
};

// The one-field alternatives the simulator looks into: Inv, the wrappers of
// nonces and keys, and Iknows (the other wrappers and Protect it keeps whole).
bool is_simulated_unary(Kind k) {
  return k == Kind::Inv || is_key_or_nonce(k) || k == Kind::Iknows;
}

// A test opens the memo once it has opened this many component pairs; below
// it terms are small and a plain walk is cheaper.
constexpr uint64_t kMemoThreshold = 256;
// The most decided pairs kept at once.
constexpr size_t kMemoLimit = size_t{1} << 22;

// The key is ordered: ids 1 and 2 give 2^32 + 2, ids 2 and 1 give 2^33 + 1, so a pair and its swap
// are separate entries.
uint64_t pair_key(Term a, Term b) {
  return (static_cast<uint64_t>(a.id) << 32) | b.id;
}

// A variable x against a term u that is not one: x fits when it has u's type
// or the type message, in which case u is registered as a message.
bool typed_match(Matcher& m, Term x, Term u) {
  TypeTable& table = m.ctx.type_table;
  Term tx = table.type_of(x);
  Term tu = table.type_of(u);
  // Equal types return before the registration, so a message variable facing a term already typed
  // message adds nothing to the table.
  if (tx == tu) return true;
  if (tx != m.message) return false;
  table.add(m.message, u);
  // A registration may change what the table answers for u; a decided pair
  // stays reusable only while no answer has changed.
  if (table.type_of(u) != tu) ++m.epoch;
  return true;
}

// What open_pair answers: fits, does not fit, or a frame was pushed.
enum Decision : int8_t { kNo = 0, kYes = 1, kOpened = -1 };

Decision decided(bool fits) { return fits ? kYes : kNo; }

// Decides the pair (a, b) at once, or pushes a frame for its components.
Decision open_pair(Matcher& m, Term a, Term b) {
  ++m.work;
  const TermStore& s = m.ctx.terms;
  const Kind ka = s.kind(a);
  const Kind kb = s.kind(b);
  if (ka == Kind::Const && kb == Kind::Const) return decided(a == b);
  if (a == m.start || b == m.start) return kNo;
  if (ka == Kind::Var && kb == Kind::Var) {
    Term ta = m.ctx.type_table.type_of(a);
    Term tb = m.ctx.type_table.type_of(b);
    return decided(ta == tb || ta == m.message || tb == m.message);
  }
  if (ka == Kind::Var) return decided(typed_match(m, a, b));
  if (kb == Kind::Var) return decided(typed_match(m, b, a));
  if (ka != kb) return kNo;

  Shape shape;
  if (is_sequence(ka)) {
    shape = kSequence;
  } else if (is_binary_op(ka)) {
    shape = kBoth;
  } else if (is_simulated_unary(ka)) {
    shape = kInner;
  } else {
    // Of the headed alternatives only Abstraction and StateFact are matched.
    switch (ka) {
      case Kind::Abstraction:
      case Kind::StateFact:
        if (s.head(a) != s.head(b)) return kNo;
        shape = kSequence;
        break;
      case Kind::App:
        if (s.name(a) != s.name(b)) return kNo;
        shape = kSequence;
        break;
      default:
        return kNo;
    }
  }

  Matcher::Frame f{a, b, shape, false, true, 0, 0, m.epoch};
  if (shape == kSequence) {
    size_t na = s.args(a).size(), nb = s.args(b).size();
    f.count = static_cast<uint32_t>(std::min(na, nb));
    f.equal_len = na == nb;
    if (f.count == 0) return decided(f.equal_len);
  }
  if (++m.opened > kMemoThreshold || !m.memo.empty()) {
    auto it = m.memo.find(pair_key(a, b));
    if (it != m.memo.end() && it->second.second == m.epoch) {
      return decided(it->second.first);
    }
  }
  m.stack.push_back(f);
  return kOpened;
}

// The component pair the frame tests next.
std::pair<Term, Term> next_pair(const TermStore& s, const Matcher::Frame& f) {
  switch (f.shape) {
    case kSequence:
      return {s.args(f.a)[f.next], s.args(f.b)[f.next]};
    case kBoth:
      return f.next == 0 ? std::pair{s.second(f.a), s.second(f.b)}
                         : std::pair{s.first(f.a), s.first(f.b)};
    default:
      return {s.inner(f.a), s.inner(f.b)};
  }
}

void unify_into(const TermStore& s, Term t1, Term t2, Subst& out);

void unify_prefix(const TermStore& s, std::span<const Term> a,
                  std::span<const Term> b, Subst& out) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) unify_into(s, a[i], b[i], out);
}

void unify_into(const TermStore& s, Term t1, Term t2, Subst& out) {
  const Kind k1 = s.kind(t1);
  const Kind k2 = s.kind(t2);
  if (k1 == Kind::Var) {
    out.emplace_back(t1, k2 == Kind::Var ? t1 : t2);
    return;
  }
  if (k2 == Kind::Var) {
    out.emplace_back(t2, t1);
    return;
  }
  if (k1 != k2) return;
  if (is_sequence(k1)) {
    unify_prefix(s, s.args(t1), s.args(t2), out);
    return;
  }
  if (is_binary_op(k1)) {
    unify_into(s, s.first(t1), s.first(t2), out);
    unify_into(s, s.second(t1), s.second(t2), out);
    return;
  }
  if (is_simulated_unary(k1)) {
    unify_into(s, s.inner(t1), s.inner(t2), out);
    return;
  }
  switch (k1) {
    case Kind::Const:
      if (t1 == t2) out.emplace_back(t1, t2);
      return;
    case Kind::Abstraction:
    case Kind::StateFact:
      if (s.head(t1) == s.head(t2)) unify_prefix(s, s.args(t1), s.args(t2), out);
      return;
    case Kind::App:
      if (s.name(t1) == s.name(t2)) unify_prefix(s, s.args(t1), s.args(t2), out);
      return;
    default:
      return;
  }
}

// Long substitutions get a hash index; short ones are scanned.
constexpr size_t kIndexedSubstitution = 8;

[[noreturn]] void unbound_variable(RunContext& ctx, const Subst& s, Term x) {
  if (ctx.simulator.diagnostic_bytes >= kMaxDiagnosticBytes) {
    throw Failure(FailureKind::RuleNotInstantiable);
  }
  std::string text = "\n\n";
  render(ctx.terms, x, text);
  text += "\n\n";
  bool first = true;
  for (const auto& [a, b] : s) {
    if (!first) text += ',';
    first = false;
    text += '(';
    render(ctx.terms, a, text);
    text += ',';
    render(ctx.terms, b, text);
    text += ')';
  }
  ctx.simulator.diagnostic_bytes += text.size();
  std::ostream& err = ctx.err_stream();
  err << text;
  err.flush();
  throw Failure(FailureKind::RuleNotInstantiable);
}

}  // namespace

Matcher::Matcher(RunContext& c)
    : ctx(c), start(c.terms.cst("start")), message(c.message) {}

bool session_fits(Matcher& m, Term t1, Term t2) {
  const TermStore& s = m.ctx.terms;
  m.stack.clear();
  // Decided pairs stay valid from one test to the next while no type answer
  // has changed; the memo is dropped when one has, or when it grows large.
  if (m.memo_epoch != m.epoch || m.memo.size() > kMemoLimit) {
    // Swapping with an empty map also gives up the bucket array, which clear() may keep. With the
    // memo empty, open_pair stops looking pairs up until the threshold is passed again.
    decltype(m.memo)().swap(m.memo);
    m.memo_epoch = m.epoch;
  }
  m.opened = 0;
  Decision result = open_pair(m, t1, t2);
  while (!m.stack.empty()) {
    if (result == kOpened) {
      // The two terms are copied out of the frame first, because open_pair may push and so
      // reallocate the stack.
      auto [a, b] = next_pair(s, m.stack.back());
      result = open_pair(m, a, b);
      continue;
    }
    Matcher::Frame& f = m.stack.back();
    const bool v = result == kYes;
    bool done = true;
    bool out = v;
    switch (f.shape) {
      case kSequence:
        if (v && ++f.next < f.count) done = false;
        // Lengths count only once the whole prefix fits: (a,b) against (a,b,c) tests two pairs and
        // then fails, and whatever those pairs registered stays in the table.
        if (v && done) out = f.equal_len;
        break;
      case kBoth:
        if (f.next == 0) {
          // A misfit of the second components is only remembered; the first components are still
          // tested for the registrations they may make.
          f.ok = v;
          f.next = 1;
          done = false;
        } else {
          out = f.ok && v;
        }
        break;
      default:
        break;
    }
    if (!done) {
      result = kOpened;
      continue;
    }
    // A frame during which a type answer changed is not stored, since its result may mix answers
    // from before and after the change.
    if (m.opened > kMemoThreshold && f.epoch == m.epoch) {
      m.memo[pair_key(f.a, f.b)] = {out, m.epoch};
    }
    m.stack.pop_back();
    result = decided(out);
  }
  return result == kYes;
}

bool session_fits(RunContext& ctx, Term t1, Term t2) {
  Matcher m(ctx);
  return session_fits(m, t1, t2);
}

Subst session_match(const TermStore& s, Term t1, Term t2) {
  Subst out;
  out.reserve(16);  // a state's bindings, without regrowing
  unify_into(s, t1, t2, out);
  return out;
}

// Elements before the first fit may leave registrations although they do not fit; those after it
// are not tested.
Subst find_a_term_unifiable(Matcher& m, Term t, const std::vector<Term>& l) {
  for (Term u : l) {
    if (session_fits(m, t, u)) {
      return session_match(m.ctx.terms, t, u);
    }
  }
  return {};
}

Subst find_a_term_unifiable(RunContext& ctx, Term t, const std::vector<Term>& l) {
  Matcher m(ctx);
  return find_a_term_unifiable(m, t, l);
}

// Drops every fitting element, not just the one a match was taken from, and tests the whole list,
// so registrations can come from kept and dropped elements alike.
std::vector<Term> remove_fitting(Matcher& m, Term t, const std::vector<Term>& l) {
  std::vector<Term> out;
  out.reserve(l.size());
  for (Term e : l) {
    if (!session_fits(m, t, e)) out.push_back(e);
  }
  return out;
}

std::vector<Term> remove_fitting(RunContext& ctx, Term t, const std::vector<Term>& l) {
  Matcher m(ctx);
  return remove_fitting(m, t, l);
}

// Keeps a reference to s, which must outlive this object and stay unchanged, because the index
// holds positions in it.
FirstBindings::FirstBindings(const Subst& s) : subst(s) {
  if (s.size() > kIndexedSubstitution) {
    index.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      index.emplace_back(s[i].first.id, static_cast<uint32_t>(i));
    }
    // By variable, then position: the first pair of each variable leads.
    std::sort(index.begin(), index.end());
    // Variable ids 5, 3, 5 at positions 0, 1, 2 sort to (3,1), (5,0), (5,2); dropping repeats
    // leaves (3,1), (5,0), the first binding of each.
    index.erase(std::unique(index.begin(), index.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                index.end());
  }
}

Term FirstBindings::find(Term v) const {
  if (subst.size() > kIndexedSubstitution) {
    // Position 0 is the lowest possible, so the search lands on v's single entry if there is one,
    // whatever its position.
    auto it = std::lower_bound(index.begin(), index.end(), std::pair<uint32_t, uint32_t>{v.id, 0});
    return it == index.end() || it->first != v.id ? Term{} : subst[it->second].second;
  }
  for (const auto& [x, t] : subst) {
    if (x == v) return t;
  }
  return Term{};
}

Term apply_modifications_simulator(RunContext& ctx, const FirstBindings& s, Term t) {
  TermStore& st = ctx.terms;
  const Kind k = st.kind(t);
  // The children from `from` on instantiated in order (or the two children
  // second first), the head kept; the term itself when none changed.
  auto rebuilt = [&](size_t from, bool second_first) {
    const auto c = st.children(t);
    TermItems out(c.size());
    for (size_t i = 0; i < from; ++i) out[i] = c[i];
    if (second_first) {
      out[1] = apply_modifications_simulator(ctx, s, c[1]);
      out[0] = apply_modifications_simulator(ctx, s, c[0]);
    } else {
      for (size_t i = from; i < c.size(); ++i) {
        out[i] = apply_modifications_simulator(ctx, s, c[i]);
      }
    }
    return out.rebuild(st, t, c);
  };
  if (is_sequence(k) || is_simulated_unary(k) || k == Kind::App) return rebuilt(0, false);
  if (is_binary_op(k)) return rebuilt(0, true);
  switch (k) {
    case Kind::Var: {
      Term b = s.find(t);
      if (!b.valid()) unbound_variable(ctx, s.subst, t);
      return b;
    }
    case Kind::Abstraction:
    case Kind::StateFact:
      return rebuilt(1, false);
    default:
      return t;
  }
}

// Builds the bindings for this one call; to instantiate several terms with one substitution, build
// FirstBindings once and pass it.
Term apply_modifications_simulator(RunContext& ctx, const Subst& s, Term t) {
  return apply_modifications_simulator(ctx, FirstBindings(s), t);
}

Secret instantiate_secret(RunContext& ctx, const FirstBindings& s, const Secret& sec) {
  Secret out;
  out.term = apply_modifications_simulator(ctx, s, sec.term);
  out.label = apply_modifications_simulator(ctx, s, sec.label);
  out.set = apply_modifications_simulator(ctx, s, sec.set);
  out.members.reserve(sec.members.size());
  for (Term t : sec.members) {
    out.members.push_back(apply_modifications_simulator(ctx, s, t));
  }
  return out;
}

Secret instantiate_secret(RunContext& ctx, const Subst& s, const Secret& sec) {
  return instantiate_secret(ctx, FirstBindings(s), sec);
}

}  // namespace velor
