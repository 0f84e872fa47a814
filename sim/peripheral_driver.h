// "QKP1:": the peripheral power driver; accepts its two codes and records them.
#pragma once

#include "sim/driver.h"

namespace qelm::sim {

class Device;

class PeripheralDriver final : public Driver {
 public:
  explicit PeripheralDriver(Device& device) : dev_(device) {}
  [[nodiscard]] const char* name() const override;
  [[nodiscard]] bool present() const override;
  ControlResult Control(const ControlCall& call,
                        std::optional<std::uint32_t> injectedError) override;

 private:
  Device& dev_;
};

}  // namespace qelm::sim
