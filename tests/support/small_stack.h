// Running a piece of a test on a thread of a small stack, so that code that
// recurses once per level of a deep input overflows it (and the test fails
// with a crash) instead of passing on the main thread's large stack.
#ifndef VELOR_TESTS_SUPPORT_SMALL_STACK_H_
#define VELOR_TESTS_SUPPORT_SMALL_STACK_H_

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace velor::testing {

// Room for the non-recursive frames of the code under test, sanitizer
// builds without optimisation included, and far too little for ten
// thousand frames of any recursion.
inline constexpr size_t kSmallStackBytes = size_t{256} << 10;

// Runs `body` on a new thread whose stack is `bytes` long and waits for it;
// an exception thrown by `body` is rethrown here. Returns false when the
// thread could not be started.
inline bool run_on_small_stack(const std::function<void()>& body, size_t bytes = kSmallStackBytes) {
  struct Call {
    const std::function<void()>* body;
    std::exception_ptr error;
  } call{&body, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setstacksize(&attr, bytes) == 0;
  pthread_t thread;
  started = started && pthread_create(
                           &thread, &attr,
                           [](void* p) -> void* {
                             Call* c = static_cast<Call*>(p);
                             try {
                               (*c->body)();
                             } catch (...) {
                               c->error = std::current_exception();
                             }
                             return nullptr;
                           },
                           &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  if (call.error) std::rethrow_exception(call.error);
  return true;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_SMALL_STACK_H_
