#include "check/run_bounds.h"

#include <algorithm>
#include <memory>

#include "core/failure.h"

namespace velor::check {

RunBounds::RunBounds(const Limits& limits, Clock::time_point start) : limits_(limits) {
  const auto budget = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(limits.timeout_seconds));
  deadline_ = budget >= Clock::time_point::max() - start ? Clock::time_point::max() : start + budget;
}

TranslationBounds RunBounds::translation() const {
  TranslationBounds b;
  b.max_output_bytes = limits_.max_memory_bytes / kTranslatedTextShare;
  const Clock::time_point deadline = deadline_;
  const size_t max_memory = limits_.max_memory_bytes;
  auto last_memory_look = std::make_shared<Clock::time_point>();
  b.poll = [deadline, max_memory, last_memory_look] {
    const Clock::time_point now = Clock::now();
    if (now > deadline) throw Failure(FailureKind::TranslationTimeout);
    if (now - *last_memory_look >= std::chrono::milliseconds(10)) {
      *last_memory_look = now;
      if (resident_bytes() > max_memory) throw Failure(FailureKind::OutOfMemory);
    }
  };
  return b;
}

ReadLimits RunBounds::reading() const {
  ReadLimits r;
  r.deadline = deadline_;
  r.max_memory_bytes = limits_.max_memory_bytes;
  r.resident_bytes = &resident_bytes;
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
