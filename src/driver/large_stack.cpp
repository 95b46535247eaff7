#include "driver/large_stack.h"

#include <pthread.h>

#include <exception>

namespace velor {

namespace {

struct Job {
  const std::function<int()>* body;
  int result = 0;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  Job* job = static_cast<Job*>(arg);
  try {
    job->result = (*job->body)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

int run_on_large_stack(const std::function<int()>& body) {
  Job job{&body, 0, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return body();
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kTranslationStackBytes) == 0 &&
                 pthread_create(&thread, &attr, run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return body();
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

}  // namespace velor
