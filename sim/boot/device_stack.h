// The device's main thread has a small stack of a fixed size, and a program that outgrows it
// crashes. A simulated boot runs the shell on a thread with a stack of that size, so that a boot
// that would overflow the device's stack crashes here too, in every test and every host program.
#pragma once

#include <cstddef>
#include <functional>

namespace qelm::boot {

// What a sanitizer build multiplies the stack by: its red zones around every local array and its
// unoptimised frames make the same calls take several times the stack they take in the device's
// build, so the simulated device would overflow where the device does not.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kSanitizerStackFactor = 4;
#else
inline constexpr std::size_t kSanitizerStackFactor = 1;
#endif
#else
inline constexpr std::size_t kSanitizerStackFactor = 1;
#endif

// Runs work on a thread of its own whose stack has stackBytes (times the sanitizer factor), and
// waits for it; what work throws is thrown again here. The simulated platform's own frames count
// against that stack as the real platform's do on the device.
void RunOnDeviceStack(std::size_t stackBytes, const std::function<void()>& work);

// The stack of a host program's own threads.
inline constexpr std::size_t kHostStackBytes = std::size_t{8} << 20;

// Runs work on a thread with a host program's usual stack, and waits for it; what work throws is
// thrown again here. For the host's own work that a boot calls back into from the device's stack
// (a sweep's cut, its fork and recovery boot), whose frames are no part of the device's budget.
void RunOnHostStack(const std::function<void()>& work);

}  // namespace qelm::boot
