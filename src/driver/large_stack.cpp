/*
 * Passes a callable to a pthread through a Job on the caller's stack, joins the thread, then
 * returns the result or rethrows the exception on the calling thread.
 */
#include "driver/large_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "core/failure.h"

namespace velor {

namespace {

struct Job {
  const std::function<int()>* body;
  int result = 0;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  Job* job = static_cast<Job*>(arg);
  // An exception that escaped a thread's start routine would end the process, so it travels back
  // in the Job.
  try {
    job->result = (*job->body)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

[[noreturn]] void refused(int error) {
  throw Failure(FailureKind::TranslationStackRefused, std::strerror(error));
}

}  // namespace

int run_on_large_stack(const std::function<int()>& body) {
  Job job{&body, 0, nullptr};
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error != 0) refused(error);
  pthread_t thread;
  error = pthread_attr_setstacksize(&attr, kTranslationStackBytes);
  if (error == 0) error = pthread_create(&thread, &attr, run_job, &job);
  // Comes before the error test, so the attributes are released on both paths.
  pthread_attr_destroy(&attr);
  if (error != 0) refused(error);
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

}  // namespace velor
