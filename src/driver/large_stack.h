// Running a whole translation on a large stack.
#ifndef VELOR_DRIVER_LARGE_STACK_H_
#define VELOR_DRIVER_LARGE_STACK_H_

#include <cstddef>
#include <functional>

namespace velor {

// The stack a translation runs on. Terms are at most kMaxTermDepth
// levels deep and the stages recurse once per level, a few hundred bytes a
// frame; this leaves a wide margin. The pages are only committed when used.
inline constexpr size_t kTranslationStackBytes = size_t{512} << 20;

// Runs `body` on a stack of kTranslationStackBytes (a stack mapped for it,
// on the calling thread; on a thread of its own under the address
// sanitizer) and returns its result; exceptions thrown by `body` are
// rethrown here. When the system does not grant such a stack (an
// address-space limit, too many threads), `body` does not run at all:
// throws a Failure of kind TranslationStackRefused carrying the system's
// reason, for the caller to report (the stages need the depth; the small
// stack would overflow on deep input).
int run_on_large_stack(const std::function<int()>& body);

}  // namespace velor

#endif  // VELOR_DRIVER_LARGE_STACK_H_
