#include "sim/boot/device_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace qelm::boot {

namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

// Runs work on a thread of its own with a stack of stackBytes and waits for it; what names the
// thread's purpose in the message when it cannot start.
void RunOnStack(std::size_t stackBytes, const char* what, const std::function<void()>& work) {
  Job job{&work, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    throw std::runtime_error(std::string("cannot set up ") + what);
  }
  int rc = pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &RunJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    throw std::runtime_error(std::string("cannot start ") + what + " with a stack of " +
                             std::to_string(stackBytes) + " bytes: " + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace

void RunOnDeviceStack(std::size_t stackBytes, const std::function<void()>& work) {
  RunOnStack(stackBytes * kSanitizerStackFactor, "the device's thread", work);
}

void RunOnHostStack(const std::function<void()>& work) {
  RunOnStack(kHostStackBytes, "a thread for the host's work", work);
}

}  // namespace qelm::boot
