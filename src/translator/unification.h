// The three matching operations on pairs of terms. None of them is a full
// syntactic unification: the test ignores whether bindings agree, and the two
// binding operations collect one binding per variable occurrence, in a fixed
// order, without checking that two bindings of one variable agree.
#ifndef VELOR_TRANSLATOR_UNIFICATION_H_
#define VELOR_TRANSLATOR_UNIFICATION_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// Could t1 and t2 match? By the alternative of t1 (a variable t2 always
// passes):
//   Var                      anything
//   Const                    a Const of the same name
//   Fresh                    nothing (not even an equal Fresh)
//   Pair, Xor, Exp           the same alternative, sequences pass
//   Crypt, Scrypt, Apply     the same alternative, both fields pass
//   Inv                      Inv whose field passes
//   App                      an App of the same name, arguments pass
//   anything else            nothing
// Two sequences pass when they have the same length and pass element-wise.
bool rule_fits(const TermStore& s, Term t1, Term t2);

// Bindings for the variables of t2 only. A variable t2 binds any t1 except a
// constant (constants are never bound); each binding (Y, t1) first adds t1 to
// the type table under the type of Y. Same alternatives on both sides descend:
// the result lists the bindings of the first fields before those of the
// second, and of earlier sequence elements before later ones, but the work
// (and so the type-table registration) goes the other way round: second
// field first, last element first. Sequences are matched up to the shorter
// one; App needs equal names.
Subst rule_match(RunContext& ctx, Term t1, Term t2);

// Bindings on both sides, without side effect:
//   t1 a Const                        []
//   t1 a Var X                        [] when t2 is a Var, else [(X, t2)]
//   t2 a Var Y (t1 not Const or Var)  [(Y, t1)]
//   same alternative                  descend as rule_match
//   anything else                     []
Subst super_unification(const TermStore& s, Term t1, Term t2);

// Finds the first of a sequence of state patterns that passes
// rule_fits against a probe, without testing the
// patterns that cannot pass. A pattern or probe that is a Pair beginning with
// a Const is keyed by (length, that Const): two keyed terms with different
// keys fail the test in either direction. Unkeyed patterns are always tried;
// an unkeyed probe tries every pattern.
class MatchIndex {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Adds the pattern at position `pos`. REQUIRES: positions increase.
  void add(const TermStore& s, size_t pos, Term pattern);

  // The smallest position, among those whose pattern may pass against
  // `probe`, for which accept(pos) is true; npos when there is none.
  template <class Accept>
  size_t first(const TermStore& s, Term probe, Accept&& accept) const {
    uint64_t k;
    if (!key_of(s, probe, k)) {
      for (size_t p : all_) {
        if (accept(p)) return p;
      }
      return npos;
    }
    static const std::vector<size_t> kNone;
    auto it = buckets_.find(k);
    const std::vector<size_t>& keyed = it == buckets_.end() ? kNone : it->second;
    size_t i = 0, j = 0;
    while (i < keyed.size() || j < wild_.size()) {
      size_t p;
      if (j == wild_.size() || (i < keyed.size() && keyed[i] < wild_[j])) {
        p = keyed[i++];
      } else {
        p = wild_[j++];
      }
      if (accept(p)) return p;
    }
    return npos;
  }

 private:
  static bool key_of(const TermStore& s, Term t, uint64_t& key);

  std::unordered_map<uint64_t, std::vector<size_t>> buckets_;
  std::vector<size_t> wild_;
  std::vector<size_t> all_;
};

}  // namespace velor

#endif  // VELOR_TRANSLATOR_UNIFICATION_H_
