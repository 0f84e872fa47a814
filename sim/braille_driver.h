// "BRL1:": the braille display; records every line of 32 cells and, when asked, shows it.
#pragma once

#include "sim/driver.h"

namespace qelm::sim {

class Device;

class BrailleDriver final : public Driver {
 public:
  explicit BrailleDriver(Device& device) : dev_(device) {}
  [[nodiscard]] const char* name() const override;
  [[nodiscard]] bool present() const override;
  ControlResult Control(const ControlCall& call,
                        std::optional<std::uint32_t> injectedError) override;

 private:
  Device& dev_;
};

}  // namespace qelm::sim
