#include "driver/large_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>

#include "core/failure.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELOR_STACK_ON_THREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOR_STACK_ON_THREAD 1
#endif
#endif

#ifdef VELOR_STACK_ON_THREAD
#include <pthread.h>
#else
#include <ucontext.h>
#endif

namespace velor {

namespace {

struct Job {
  const std::function<int()>* body;
  int result = 0;
  std::exception_ptr error;
};

// Runs the body; whatever it throws is kept for the caller's stack.
void run_job(Job& job) noexcept {
  try {
    job.result = (*job.body)();
  } catch (...) {
    job.error = std::current_exception();
  }
}

[[noreturn]] void refused(int error) {
  throw Failure(FailureKind::TranslationStackRefused, std::strerror(error));
}

#ifdef VELOR_STACK_ON_THREAD

// Under the address sanitizer, whose stack bookkeeping does not follow a
// switch of stacks within a thread, the body runs on a thread of its own.
void* run_thread(void* arg) {
  run_job(*static_cast<Job*>(arg));
  return nullptr;
}

void run_on_stack(Job& job) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error != 0) refused(error);
  pthread_t thread;
  error = pthread_attr_setstacksize(&attr, kTranslationStackBytes);
  if (error == 0) error = pthread_create(&thread, &attr, run_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) refused(error);
  pthread_join(thread, nullptr);
}

#else

// The body runs on the calling thread, on a stack mapped for it, with an
// inaccessible page below it: no thread to start, schedule and wait for
// (a tenth of the time of a run that ends early).
struct Switch {
  Job* job;
  ucontext_t caller, callee;
};

// makecontext passes int arguments only: the address comes in two halves.
void enter(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<Switch*>((std::uintptr_t{high} << 32) | std::uintptr_t{low});
  run_job(*s->job);
  // Returning resumes s->caller (uc_link).
}

class MappedStack {
 public:
  MappedStack() {
    const long page = ::sysconf(_SC_PAGESIZE);
    guard_ = page > 0 ? static_cast<size_t>(page) : 4096;
    size_ = guard_ + kTranslationStackBytes;
    void* base = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) refused(errno);
    base_ = static_cast<char*>(base);
    if (::mprotect(base_ + guard_, kTranslationStackBytes, PROT_READ | PROT_WRITE) != 0) {
      const int error = errno;
      ::munmap(base_, size_);
      refused(error);
    }
  }
  MappedStack(const MappedStack&) = delete;
  MappedStack& operator=(const MappedStack&) = delete;
  ~MappedStack() { ::munmap(base_, size_); }

  char* bottom() const { return base_ + guard_; }

 private:
  char* base_ = nullptr;
  size_t guard_ = 0, size_ = 0;
};

void run_on_stack(Job& job) {
  MappedStack stack;
  Switch s{&job, {}, {}};
  if (::getcontext(&s.callee) != 0) refused(errno);
  s.callee.uc_stack.ss_sp = stack.bottom();
  s.callee.uc_stack.ss_size = kTranslationStackBytes;
  s.callee.uc_link = &s.caller;
  const auto address = reinterpret_cast<std::uintptr_t>(&s);
  ::makecontext(&s.callee, reinterpret_cast<void (*)()>(&enter), 2,
                static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
  if (::swapcontext(&s.caller, &s.callee) != 0) refused(errno);
}

#endif

}  // namespace

int run_on_large_stack(const std::function<int()>& body) {
  Job job{&body, 0, nullptr};
  run_on_stack(job);
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

}  // namespace velor
