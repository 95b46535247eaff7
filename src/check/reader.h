// Reading a completion-tool input: a parser over the format's tokens
// (completion_format/tokenizer.h) that also checks that the file is well
// formed (every symbol declared once and applied to its arity, no name both
// an operator and a variable, right-hand sides over left-hand variables, flat
// transitions over declared states, no operator named by digits).
#ifndef VELOR_CHECK_READER_H_
#define VELOR_CHECK_READER_H_

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "check/timbuk.h"

namespace velor::check {

// Terms nested deeper than this are refused. The reader takes no stack per
// level; velor-check still runs its stages on a large stack
// (driver/large_stack.h), as some of them recurse once per level.
inline constexpr int kMaxTermDepth = 10000;

// The bounds of one reading, which velor-check's run bounds share: a
// deadline on the steady clock, the resident memory of the process (looked
// at through `resident_bytes`, when set; every declared state also counts
// kBytesPerDeclaredState against it) and the most states the States lines
// may declare by ranges. The states of a States line are counted before
// any of them is made.
struct ReadLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  size_t max_memory_bytes = SIZE_MAX;
  size_t (*resident_bytes)() = nullptr;
  size_t max_states = SIZE_MAX;
  // The reading stops this long per resident byte before the deadline, the
  // time the memory it holds takes to give back (0: at the deadline).
  double release_seconds_per_byte = 0;
};

// About the memory one declared state takes, read and completed (its name,
// its index entry, its entry in the States line's set, the completion's
// tables): two million take 750 MB.
inline constexpr size_t kBytesPerDeclaredState = 384;

// A reading stopped at one of its bounds (not a fault of the input).
class ReadLimitReached : public std::runtime_error {
 public:
  enum class Bound { Time, Memory, States };
  ReadLimitReached(Bound bound, const std::string& what) : std::runtime_error(what), bound_(bound) {}
  Bound bound() const { return bound_; }

 private:
  Bound bound_;
};

// Parses `text`; `file` names it in errors. Throws ReadError at the first
// token that does not fit, naming FILE:LINE:COL and what was expected, and
// ReadLimitReached at the first bound of `limits` it reaches.
TimbukFile read_timbuk(const std::string& file, const std::string& text,
                       const ReadLimits& limits = {});

// Reads the file `path` and parses it; an unreadable file is a ReadError at
// position 0:0.
TimbukFile read_timbuk_file(const std::string& path, const ReadLimits& limits = {});

}  // namespace velor::check

#endif  // VELOR_CHECK_READER_H_
