// The children of a term being rebuilt, held without a heap allocation for
// the usual sizes. Terms are interned: a term rebuilt from the children it
// already has is the term itself, so a rebuild whose children came out
// unchanged returns the original term and skips the store's lookup.
#ifndef VELOR_CORE_TERM_ITEMS_H_
#define VELOR_CORE_TERM_ITEMS_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "core/term.h"

namespace velor {

class TermItems {
 public:
  explicit TermItems(size_t n) : size_(n) {
    if (n > kSmall) {
      large_.resize(n);
      data_ = large_.data();
    }
  }
  TermItems(const TermItems&) = delete;
  TermItems& operator=(const TermItems&) = delete;

  Term& operator[](size_t i) { return data_[i]; }
  std::span<const Term> span() const { return {data_, size_}; }
  // True when the items are `c`, in order.
  bool same_as(std::span<const Term> c) const {
    return c.size() == size_ && std::equal(c.begin(), c.end(), data_);
  }
  // `t`, whose children are `c`, over these items instead: t itself when
  // they are `c`, otherwise a term of t's kind (an App keeps its name).
  Term rebuild(TermStore& s, Term t, std::span<const Term> c) const {
    if (same_as(c)) return t;
    const Kind k = s.kind(t);
    return k == Kind::App ? s.app(s.name(t), span()) : s.seq(k, span());
  }

 private:
  static constexpr size_t kSmall = 8;
  Term small_[kSmall];
  std::vector<Term> large_;
  Term* data_ = small_;
  size_t size_;
};

// `t` with each child from `from` on replaced by f(child), visited last to
// first (the order in which the stages register what they meet), the
// children before `from` kept; t itself when none changed.
template <typename F>
Term rebuild_children_from(TermStore& s, Term t, size_t from, F&& f) {
  const auto c = s.children(t);
  TermItems out(c.size());
  for (size_t i = 0; i < from; ++i) out[i] = c[i];
  for (size_t i = c.size(); i-- > from;) out[i] = f(c[i]);
  return out.rebuild(s, t, c);
}

}  // namespace velor

#endif  // VELOR_CORE_TERM_ITEMS_H_
