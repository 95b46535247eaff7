// The hash functions of the project's tables: one 64-bit mixer, one way of
// folding a sequence of numbers into a hash, and a hash of short texts.
//
// None of them is seeded per run: a table's contents never depend on its
// hash values, only the time of a lookup does, so any of these may change
// without changing what the program prints.
#ifndef VELOR_CORE_HASH_MIX_H_
#define VELOR_CORE_HASH_MIX_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velor {

// 2^64 divided by the golden ratio: the odd constant the folds start from
// and add at each step, so that zeros still move the hash.
inline constexpr uint64_t kHashSeed = 0x9e3779b97f4a7c15ull;

// Mixes the bits of h so that every input bit reaches the low bits, which
// the tables use for slot positions (the finaliser of a 64-bit multiplicative
// hash: xor-shift, multiply, xor-shift).
constexpr uint64_t hash_mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Folds v into the running hash h (order matters: (h, a, b) and (h, b, a)
// give different hashes). Mix the result before taking slot positions.
constexpr uint64_t hash_combine(uint64_t h, uint64_t v) {
  return h ^ (v + kHashSeed + (h << 6) + (h >> 2));
}

// A hash of a text, eight bytes at a time (names are identifiers and
// numerals: most take one or two words). The last, partial word is read with
// overlapping loads, so no byte past the text is read.
inline uint64_t hash_text(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  auto load64 = [](const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  auto load32 = [](const char* q) {
    uint32_t w;
    std::memcpy(&w, q, 4);
    return static_cast<uint64_t>(w);
  };
  uint64_t h = kHashSeed ^ (n * 0xff51afd7ed558ccdull);
  uint64_t last;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) h = hash_mix(h ^ load64(p + i));
    last = load64(p + n - 8);
  } else if (n >= 4) {
    last = load32(p) | (load32(p + n - 4) << 32);
  } else if (n > 0) {
    last = static_cast<unsigned char>(p[0]) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  } else {
    last = 0;
  }
  return hash_mix(h ^ last);
}

}  // namespace velor

#endif  // VELOR_CORE_HASH_MIX_H_
