// The hashed set of names under the well-formedness check's name tables.
#ifndef VELOR_OUTPUT_HASHED_NAMES_H_
#define VELOR_OUTPUT_HASHED_NAMES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velor::wf {

// A set of names, each with a value: open addressing over a power-of-two
// table. A slot holds the first sixteen bytes of its name, so that a short
// name (almost every name) is compared with two words; the rest of a longer
// name is in one arena. No allocation per name.
class HashedNames {
 public:
  // Adds `name` with `value`; when it is there already, leaves it and
  // returns a pointer to its value.
  const long* insert(std::string_view name, long value) {
    if (const long* there = find(name)) return there;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const Key k = key_of(name);
    size_t at = k.hash & (slots_.size() - 1);
    while (slots_[at].size1 != 0) at = (at + 1) & (slots_.size() - 1);
    Slot& slot = slots_[at];
    slot.key = k;
    slot.size1 = name.size() + 1;
    slot.value = value;
    if (name.size() > 16) {
      slot.offset = arena_.size();
      arena_.append(name.substr(16));
    }
    ++used_;
    return nullptr;
  }

  // The value of `name`, or null.
  const long* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const Key k = key_of(name);
    for (size_t at = k.hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.size1 == 0) return nullptr;
      if (slot.size1 == name.size() + 1 && slot.key.w0 == k.w0 && slot.key.w1 == k.w1 &&
          (name.size() <= 16 ||
           std::string_view(arena_).substr(slot.offset, name.size() - 16) == name.substr(16))) {
        return &slot.value;
      }
    }
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The first min(n, 8) bytes at p, zero-padded, read without going past
  // them (overlapping loads of the same bytes).
  static uint64_t word(const char* p, size_t n) {
    if (n >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    }
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      return a | (uint64_t{b} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
  }

 private:
  struct Key {
    uint64_t w0 = 0, w1 = 0;  // the first sixteen bytes, zero-padded
    uint64_t hash = 0;
  };
  struct Slot {
    Key key;
    size_t size1 = 0;  // the name's size + 1; 0: empty
    size_t offset = 0;  // of the bytes past the sixteenth, in the arena
    long value = 0;
  };

  static Key key_of(std::string_view s) {
    Key k;
    k.w0 = word(s.data(), s.size());
    k.w1 = s.size() > 8 ? word(s.data() + 8, s.size() - 8) : 0;
    uint64_t h = (k.w0 ^ (s.size() * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ k.w1) * 0x94D049BB133111EBull;
    for (size_t at = 16; at < s.size(); at += 8) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + at, std::min<size_t>(8, s.size() - at));
      h = (h ^ (h >> 29) ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    k.hash = h ^ (h >> 32);
    return k;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.size1 == 0) continue;
      size_t at = slot.key.hash & (slots_.size() - 1);
      while (slots_[at].size1 != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::string arena_;
};

}  // namespace velor::wf

#endif  // VELOR_OUTPUT_HASHED_NAMES_H_
