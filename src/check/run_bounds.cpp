/*
 * Fixes one deadline from the run's start and hands it to the phases in the form each takes: a
 * polled callback for the translation, a record of limits for the reading, the seconds left for
 * the completion. The deadline never moves, so time spent in one phase is lost to the next.
 * completion() reads the clock when called, so its result is meant for immediate use.
 */
#include "check/run_bounds.h"

#include <algorithm>
#include <memory>

#include "core/failure.h"

namespace velor::check {

RunBounds::Clock::duration release_time(size_t resident) {
  return std::chrono::duration_cast<RunBounds::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(resident) * kReleaseSecondsPerByte));
}

RunBounds::RunBounds(const Limits& limits, Clock::time_point start) : limits_(limits) {
  const auto budget = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(limits.timeout_seconds));
  // Comparing with the room left after start avoids overflow in start + budget; a longer budget
  // gets the last time point.
  deadline_ = budget >= Clock::time_point::max() - start ? Clock::time_point::max() : start + budget;
}

TranslationBounds RunBounds::translation() const {
  TranslationBounds b;
  b.max_output_bytes = limits_.max_memory_bytes / kTranslatedTextShare;
  const Clock::time_point deadline = deadline_;
  const size_t max_memory = limits_.max_memory_bytes;
  struct Look {
    Clock::time_point at;
    Clock::duration release{};  // what giving back the memory held would take
  };
  // Shared, so that copies of the poll use one sample; calls within 10 ms reuse its release time.
  auto last = std::make_shared<Look>();
  b.poll = [deadline, max_memory, last] {
    const Clock::time_point now = Clock::now();
    if (now - last->at >= std::chrono::milliseconds(10)) {
      last->at = now;
      const size_t resident = resident_bytes();
      if (resident > max_memory) throw Failure(FailureKind::OutOfMemory);
      last->release = release_time(resident);
    }
    // The clock is tested on every call: with 500 MB held, release takes 0.6 s, so this throws
    // from 0.6 s before the deadline.
    if (now + last->release > deadline) throw Failure(FailureKind::TranslationTimeout);
  };
  return b;
}

ReadLimits RunBounds::reading() const {
  ReadLimits r;
  r.deadline = deadline_;
  r.max_memory_bytes = limits_.max_memory_bytes;
  r.resident_bytes = &resident_bytes;
  r.release_seconds_per_byte = kReleaseSecondsPerByte;
  r.max_states = limits_.max_transitions;
  return r;
}

Limits RunBounds::completion() const {
  Limits l = limits_;
  const double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
  l.timeout_seconds = std::max(left, 1e-9);
  return l;
}

}  // namespace velor::check
