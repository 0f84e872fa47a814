// "PWR1:": answers the boot key status from the configuration and records every code.
#pragma once

#include "sim/driver.h"

namespace qelm::sim {

class Device;

class PowerDriver final : public Driver {
 public:
  explicit PowerDriver(Device& device) : dev_(device) {}
  [[nodiscard]] const char* name() const override;
  [[nodiscard]] bool present() const override;
  ControlResult Control(const ControlCall& call,
                        std::optional<std::uint32_t> injectedError) override;

 private:
  Device& dev_;
};

}  // namespace qelm::sim
