// What the names met last are, as the well-formedness check's declarations
// say (a cache in front of its name tables).
#ifndef VELOR_OUTPUT_NAME_KINDS_H_
#define VELOR_OUTPUT_NAME_KINDS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "output/hashed_names.h"

namespace velor::wf {

// What a bare name or a symbol of a term is, as the declarations say: its
// arity on the Ops line (or none), whether it is a variable, and whether it
// is a state of the approximation's States line. The answers for the names
// met last are kept, by the first sixteen bytes of the name, in a table that
// is emptied whenever declarations are read.
class NameKinds {
 public:
  static constexpr long kNoArity = -1;
  struct Kind {
    long arity = kNoArity;
    bool var = false, approx_state = false;
  };

  // Forgets every answer.
  void clear() {
    if (++generation_ == 0) {
      for (Slot& s : slots_) s = Slot{};
      generation_ = 1;
    }
  }

  // The kind of `name`; `answer` says it when it is not kept.
  template <typename Answer>
  Kind get(std::string_view name, const Answer& answer) {
    if (name.size() > 16) return answer(name);
    const uint64_t w0 = HashedNames::word(name.data(), name.size());
    const uint64_t w1 = name.size() > 8 ? HashedNames::word(name.data() + 8, name.size() - 8) : 0;
    const uint64_t h = (w0 ^ (w1 * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xBF58476D1CE4E5B9ull;
    Slot* s = &slots_[h >> (64 - bits_)];
    if (s->generation == generation_ && s->size == name.size() && s->w0 == w0 && s->w1 == w1) {
      return s->kind;
    }
    if (++misses_ > 4 * slots_.size() && bits_ < kBits) {
      // The table starts small, so that a short text does not pay for the
      // pages of a large one; it grows when the answers no longer fit.
      ++bits_;
      misses_ = 0;
      slots_.assign(size_t{1} << bits_, Slot{});
      s = &slots_[h >> (64 - bits_)];
    }
    *s = Slot{w0, w1, name.size(), generation_, answer(name)};
    return s->kind;
  }

 private:
  static constexpr int kFirstBits = 6;
  static constexpr int kBits = 11;  // at most
  struct Slot {
    uint64_t w0 = 0, w1 = 0;
    size_t size = 0;
    uint64_t generation = 0;  // 0: empty
    Kind kind;
  };
  int bits_ = kFirstBits;
  size_t misses_ = 0;
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << kFirstBits);
  uint64_t generation_ = 1;
};

}  // namespace velor::wf

#endif  // VELOR_OUTPUT_NAME_KINDS_H_
