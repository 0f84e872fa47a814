// A platform that passes every call on to the simulated device but lets a test change what a
// flash read hands back, as a page whose bits flipped between write and read-back would.
#pragma once

#include <cstdint>
#include <functional>

#include "nand/flash_driver.h"
#include "sim/boot/forwarding_platform.h"

namespace qelm::testing {

class TamperingPlatform : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  // Called with the 2056-byte transfer of every successful IOCTL_FMD_READ_SECTOR.
  std::function<void(std::uint8_t* transfer)> onRead;

  int deviceIoControl(RawHandle d, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* ret) override {
    const int ok = ForwardingPlatform::deviceIoControl(d, code, in, inSize, out, outSize, ret);
    if (ok && code == nand::IOCTL_FMD_READ_SECTOR && onRead && out != nullptr) {
      onRead(static_cast<std::uint8_t*>(out));
    }
    return ok;
  }
};

}  // namespace qelm::testing
