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

}  // namespace velor

#endif  // VELOR_CORE_TERM_ITEMS_H_
