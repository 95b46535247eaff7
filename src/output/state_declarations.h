// The states a States line of the completion-tool input declares.
#ifndef VELOR_OUTPUT_STATE_DECLARATIONS_H_
#define VELOR_OUTPUT_STATE_DECLARATIONS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "completion_format/names.h"
#include "output/name_table.h"

namespace velor::wf {

// The value of a digit text, saturated far above any arity or state number.
inline long number_of(std::string_view s) {
  long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > (1L << 40)) return 1L << 40;
  }
  return v;
}

// The states of a States line: names, and ranges such as q[0--60] that
// declare q0 ... q60. Most states of a large automaton are q and a counter
// (q0 ... q81327): those are marked by one bit each in a flat array indexed
// by the counter, with no hashing; the other names, and counters so large
// that the array would outgrow the states declared, go to the name table.
struct StateDecls {
  struct Range {
    std::string prefix;
    long low, high;
  };
  NameTable names;
  std::vector<Range> ranges;

  void declare(std::string_view q) {
    ++declared_;
    uint32_t n;
    if (q_counter(q, &n)) {
      const size_t bits = 64 * counted_.size();
      if (n >= bits) {
        const size_t size = std::max<size_t>(n + size_t{1}, 2 * bits);
        if (size <= 4 * declared_ + 65536) counted_.resize((size + 63) / 64, 0);
      }
      if (n < 64 * counted_.size()) {
        counted_[n / 64] |= uint64_t{1} << (n % 64);
        return;
      }
    }
    names.insert(q, 0);
  }

  // Whether q is q and a counter marked in the flat array.
  bool counted(std::string_view q) const {
    uint32_t n;
    return q_counter(q, &n) && n / 64 < counted_.size() && (counted_[n / 64] >> (n % 64) & 1) != 0;
  }

  bool has(std::string_view q) const {
    return counted(q) || names.contains(q) || (!ranges.empty() && in_ranges(q));
  }

 private:
  // q = "q" + a decimal counter of one to nine digits without leading zeros.
  static bool q_counter(std::string_view q, uint32_t* counter) {
    if (q.size() < 2 || q.size() > 10 || q[0] != 'q' || (q[1] == '0' && q.size() > 2)) return false;
    uint32_t v = 0;
    for (size_t i = 1; i < q.size(); ++i) {
      const unsigned d = static_cast<unsigned char>(q[i]) - unsigned{'0'};
      if (d > 9) return false;
      v = v * 10 + d;
    }
    *counter = v;
    return true;
  }

  std::vector<uint64_t> counted_;  // a bit per counter
  size_t declared_ = 0;

  bool in_ranges(std::string_view q) const {
    for (const Range& r : ranges) {
      if (q.size() <= r.prefix.size() || q.substr(0, r.prefix.size()) != r.prefix) continue;
      std::string_view digits = q.substr(r.prefix.size());
      if (!completion_format::all_digits(digits) || (digits.size() > 1 && digits[0] == '0')) continue;
      const long n = number_of(digits);
      if (n >= r.low && n <= r.high) return true;
    }
    return false;
  }
};

}  // namespace velor::wf

#endif  // VELOR_OUTPUT_STATE_DECLARATIONS_H_
