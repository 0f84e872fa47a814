// A simulated stream driver reached through createFile by name and deviceIoControl.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/device_model.h"

namespace qelm::sim {

// What one open handle of a driver remembers (the flash driver's current page).
struct DriverHandleState {
  std::uint32_t page = 0;
  bool addressed = false;
};

struct ControlCall {
  DriverHandleState* handle = nullptr;
  std::uint32_t code = 0;
  const void* in = nullptr;
  std::uint32_t inSize = 0;
  void* out = nullptr;
  std::uint32_t outSize = 0;
};

class Driver {
 public:
  Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  virtual ~Driver() = default;

  [[nodiscard]] virtual const char* name() const = 0;
  [[nodiscard]] virtual bool present() const = 0;
  // The number an entry of the fault plan compares its arg with: by default the first input
  // word.
  [[nodiscard]] virtual std::optional<std::int64_t> FaultArg(const ControlCall& call) const;
  // Carries out the call and records it; with injectedError the call is refused with that error
  // and has no effect.
  virtual ControlResult Control(const ControlCall& call,
                                std::optional<std::uint32_t> injectedError) = 0;
};

// The first 32-bit little-endian word of the input, when there is one.
std::optional<std::uint32_t> InputWord(const ControlCall& call);

}  // namespace qelm::sim
