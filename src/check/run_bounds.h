// The bounds of one velor-check run over all its phases: --timeout and the
// memory bound hold from the start of the run, not only for the completion.
// The translation (run in process) and the reading of its text stop at the
// same deadline and memory bound as the completion, which gets the time
// that is left.
#ifndef VELOR_CHECK_RUN_BOUNDS_H_
#define VELOR_CHECK_RUN_BOUNDS_H_

#include <chrono>
#include <cstddef>

#include "check/completion.h"
#include "check/reader.h"
#include "driver/observed_run.h"

namespace velor::check {

// The longest text an in-process translation may give velor-check, as a
// share of the memory bound: reading the text takes several times its size.
inline constexpr size_t kTranslatedTextShare = 8;

// What giving back a byte of the run's memory takes, about, when a phase
// stops at the deadline (its terms, tables and text are freed on the way
// out): a phase stops that much before the deadline, so that the run ends
// near it. Measured: 0.75 s for the 620 MB of a large translation.
inline constexpr double kReleaseSecondsPerByte = 1.2e-9;

class RunBounds {
 public:
  using Clock = std::chrono::steady_clock;
  // The run started at `start`; `limits` are those of its command line.
  RunBounds(const Limits& limits, Clock::time_point start);

  // The translation's: the text bound, and a poll that throws
  // Failure(TranslationTimeout) past the deadline (less the release time of
  // the memory held) and Failure(OutOfMemory) past the memory bound (looked
  // at every 10 ms of the clock).
  TranslationBounds translation() const;
  // The reading's: the deadline, the memory bound, and the states declared
  // by ranges counted against --max-transitions.
  ReadLimits reading() const;
  // The completion's: the command line's, with the time that is left (at
  // least a nanosecond, so that a spent budget ends it at once).
  Limits completion() const;

 private:
  Limits limits_;
  Clock::time_point deadline_;
};

// The release time of `resident` bytes.
RunBounds::Clock::duration release_time(size_t resident);

}  // namespace velor::check

#endif  // VELOR_CHECK_RUN_BOUNDS_H_
