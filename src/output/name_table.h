// The table of declared names (operators, variables, states) the
// well-formedness check looks its names up in.
#ifndef VELOR_OUTPUT_NAME_TABLE_H_
#define VELOR_OUTPUT_NAME_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "output/hashed_names.h"

namespace velor::wf {

// A set of names, each with a value (an arity; 0 for states and variables).
// Most names of a large text are a stem and a counter (q17, qn55, x3,
// n662266): those are kept in one array per stem, indexed by the counter, so
// that the millions of lookups of a large automaton stay in a few compact
// arrays. Other names, counters with leading zeros, and counters so sparse
// that their array would outgrow the names they hold go to the hashed part.
class NameTable {
 public:
  const long* insert(std::string_view name, long value) {
    ++generation_;
    std::string_view stem;
    uint32_t counter;
    if (split(name, &stem, &counter)) {
      std::vector<int32_t>& values = array_of(stem);
      if (counter < values.size() && values[counter] != kAbsent) {
        found_ = values[counter];
        return &found_;
      }
      if (value >= 0 && value < kAbsent) {
        if (counter >= values.size()) {
          const size_t size = std::max<size_t>(counter + size_t{1}, 2 * values.size());
          if (cells_ - values.size() + size <= 4 * (count_ + 1) + 65536) {
            cells_ += size - values.size();
            values.resize(size, kAbsent);
          }
        }
        if (counter < values.size()) {
          // A counted name that an earlier, fuller array sent to the hashed
          // part stays there.
          if (counted_in_hash_ > 0) {
            if (const long* there = hashed_.find(name)) return there;
          }
          values[counter] = static_cast<int32_t>(value);
          ++count_;
          return nullptr;
        }
      }
      ++counted_in_hash_;
    }
    ++count_;
    return hashed_.insert(name, value);
  }

  const long* find(std::string_view name) const {
    // The names met most often (qnet, pair, the agents' states, and the
    // constants that are not variables) are answered from a small cache of
    // short names first. An answer "absent" holds until the next insertion.
    // The cache is made at the first lookup, small, and grows while it
    // misses more than four times its size, up to four times as large as the
    // table then is (tables are filled before they are searched), within
    // bounds: a short text does not pay for the pages of a large cache.
    // A counted name held in an array is answered there, as fast as by the
    // cache.
    std::string_view stem;
    uint32_t counter = 0;
    const bool counted = !arrays_.empty() && split(name, &stem, &counter);
    if (counted && counted_in_hash_ == 0) return find_counted(name, stem, counter);
    Cached* cached = nullptr;
    uint64_t w0 = 0, w1 = 0;
    if (name.size() <= 16) {
      if (cache_.empty()) {
        cache_bits_ = kFirstCacheBits;
        cache_most_bits_ = kFirstCacheBits;
        while (cache_most_bits_ < kCacheBits && (size_t{1} << cache_most_bits_) < 4 * count_) {
          ++cache_most_bits_;
        }
        cache_.resize(size_t{1} << cache_bits_);
      }
      w0 = HashedNames::word(name.data(), name.size());
      w1 = name.size() > 8 ? HashedNames::word(name.data() + 8, name.size() - 8) : 0;
      uint64_t h = (w0 ^ (w1 * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xBF58476D1CE4E5B9ull;
      cached = &cache_[h >> (64 - cache_bits_)];
      if (cached->size1 == name.size() + 1 && cached->w0 == w0 && cached->w1 == w1) {
        if (cached->present) return &cached->value;
        if (cached->generation == generation_) return nullptr;
      }
      if (++cache_misses_ > 4 * cache_.size() && cache_bits_ < cache_most_bits_) {
        ++cache_bits_;
        cache_misses_ = 0;
        cache_.assign(size_t{1} << cache_bits_, Cached{});
        cached = &cache_[h >> (64 - cache_bits_)];
      }
    }
    const long* found = counted ? find_counted(name, stem, counter) : hashed_.find(name);
    if (cached) {
      *cached = Cached{w0, w1, name.size() + 1, found ? *found : 0, found != nullptr, generation_};
    }
    return found;
  }

 private:
  // REQUIRES: name = stem + counter, and there are arrays.
  const long* find_counted(std::string_view name, std::string_view stem, uint32_t counter) const {
    {
      // A text has few stems (q, qagt, x, ...): the recent ones are kept, by
      // their two first words, when they have at most 16 bytes.
      const uint64_t w0 = HashedNames::word(stem.data(), stem.size());
      const uint64_t w1 = stem.size() > 8 ? HashedNames::word(stem.data() + 8, stem.size() - 8) : 0;
      RecentStem& recent = recent_stems_[((w0 + stem.size()) * 0x9E3779B97F4A7C15ull) >> 61];
      if (stem.size() != recent.size || w0 != recent.w0 || w1 != recent.w1) {
        const long* index = stems_.find(stem);
        recent.array = index ? static_cast<long>(*index) : -1;
        recent.size = stem.size() <= 16 ? stem.size() : SIZE_MAX;
        recent.w0 = w0;
        recent.w1 = w1;
      }
      if (recent.array >= 0) {
        const std::vector<int32_t>& values = arrays_[static_cast<size_t>(recent.array)];
        if (counter < values.size() && values[counter] != kAbsent) {
          found_ = values[counter];
          return &found_;
        }
      }
    }
    return hashed_.find(name);
  }

 public:
  bool contains(std::string_view name) const { return find(name) != nullptr; }

 private:
  static constexpr int32_t kAbsent = INT32_MAX;
  static constexpr int kFirstCacheBits = 6;
  static constexpr int kCacheBits = 10;  // at most
  struct Cached {
    uint64_t w0 = 0, w1 = 0;
    size_t size1 = 0;  // 0: empty
    long value = 0;
    bool present = false;
    uint64_t generation = 0;  // of an answer "absent"
  };
  mutable std::vector<Cached> cache_;
  mutable int cache_bits_ = 0, cache_most_bits_ = 0;
  mutable size_t cache_misses_ = 0;
  uint64_t generation_ = 0;  // the insertions so far

  // name = stem + counter, the counter a decimal number of at most nine
  // digits written without leading zeros.
  static bool split(std::string_view name, std::string_view* stem, uint32_t* counter) {
    size_t start = name.size();
    uint32_t n = 0, unit = 1;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
      if (name.size() - start == 9) return false;  // ten digits or more
      --start;
      n += unit * static_cast<uint32_t>(name[start] - '0');
      unit *= 10;
    }
    const size_t digits = name.size() - start;
    if (digits == 0 || (digits > 1 && name[start] == '0')) return false;
    *stem = name.substr(0, start);
    *counter = n;
    return true;
  }

  // The array of a stem, made empty when it has none.
  std::vector<int32_t>& array_of(std::string_view stem) {
    const long* index = stems_.find(stem);
    if (!index) {
      stems_.insert(stem, static_cast<long>(arrays_.size()));
      arrays_.emplace_back();
      for (RecentStem& recent : recent_stems_) recent = RecentStem{};
      return arrays_.back();
    }
    return arrays_[static_cast<size_t>(*index)];
  }

  HashedNames stems_;  // stem -> its array
  size_t counted_in_hash_ = 0;  // counted names held in the hashed part
  std::vector<std::vector<int32_t>> arrays_;
  size_t cells_ = 0;   // the cells of all arrays
  size_t count_ = 0;   // the names held
  HashedNames hashed_;
  mutable long found_ = 0;
  // Recent stems and their arrays (-1: none).
  struct RecentStem {
    uint64_t w0 = 0, w1 = 0;
    size_t size = SIZE_MAX;
    long array = -1;
  };
  mutable RecentStem recent_stems_[8];
};

}  // namespace velor::wf

#endif  // VELOR_OUTPUT_NAME_TABLE_H_
