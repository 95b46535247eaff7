// Running a whole translation on a thread with a large stack.
#ifndef VELOR_DRIVER_LARGE_STACK_H_
#define VELOR_DRIVER_LARGE_STACK_H_

#include <functional>

namespace velor {

// The stack of the translating thread. Terms are at most kMaxTermDepth
// levels deep and the stages recurse once per level, a few hundred bytes a
// frame; this leaves a wide margin. The pages are only committed when used.
inline constexpr size_t kTranslationStackBytes = size_t{512} << 20;

// Runs `body` on a thread whose stack holds kTranslationStackBytes and
// returns its result; exceptions thrown by `body` are rethrown here. Falls
// back to the calling thread when no such thread can be created.
int run_on_large_stack(const std::function<int()>& body);

}  // namespace velor

#endif  // VELOR_DRIVER_LARGE_STACK_H_
