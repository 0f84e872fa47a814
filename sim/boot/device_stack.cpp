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

}  // namespace

void RunOnDeviceStack(std::size_t stackBytes, const std::function<void()>& work) {
  Job job{&work, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("cannot set up the device's thread");
  int rc = pthread_attr_setstacksize(&attr, stackBytes * kSanitizerStackFactor);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &RunJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    throw std::runtime_error("cannot start the device's thread with a stack of " +
                             std::to_string(stackBytes) + " bytes: " + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace qelm::boot
