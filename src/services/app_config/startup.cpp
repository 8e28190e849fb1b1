/*
 * Prepares the environment variable for the web views and runs a function on a thread with a
 * chosen stack size. The caller blocks until that thread ends and gets any exception back as a
 * value, not as a throw.
 */
#include "services/app_config/startup.h"

#include <pthread.h>

#include <cstdlib>
#include <system_error>

#include "common/text.h"

namespace qv {

void prepare_browser_arguments() {
  const char* value = std::getenv(kBrowserArgumentsVariable);
  if (value && is_valid_utf8(value)) return;
  // The final 1 makes setenv overwrite, which an existing invalid value needs.
  setenv(kBrowserArgumentsVariable, "--no-sandbox", 1);
}

namespace {

struct ThreadJob {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* thread_body(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->fn)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is stored for
    // the caller.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::exception_ptr run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadJob job{&fn, nullptr};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    throw std::system_error(rc, std::generic_category(),
                            "failed to create the configuration thread with an 8 MiB stack");
  }
  pthread_setname_np(thread, "qv-config");
  // The job and fn belong to the caller, so the thread must finish before this function returns;
  // the join also makes job.error ready to read.
  pthread_join(thread, nullptr);
  return job.error;
}

}  // namespace qv
