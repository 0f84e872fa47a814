/*
 * Answers power and reset control calls without acting on them: each call gets a result, is
 * recorded on the device with that result, and returns.
 */
#include "sim/peripheral_driver.h"

#include "platform/platform.h"
#include "sim/control_codes.h"
#include "sim/device.h"

namespace qelm::sim {

const char* PeripheralDriver::name() const {
  return kPeripheralName;
}

bool PeripheralDriver::present() const {
  return dev_.config().peripheral.present;
}

ControlResult PeripheralDriver::Control(const ControlCall& call,
                                        std::optional<std::uint32_t> injectedError) {
  // Stays as it is for another code, a null input or a size other than 4.
  ControlResult r{false, kErrorInvalidParameter, 0};
  // An injected error wins even over a valid call; ok stays false.
  if (injectedError.has_value()) {
    r.error = *injectedError;
  } else if ((call.code == IOCTL_POWER_CONTROL || call.code == IOCTL_RESET_CONTROL) &&
             call.in != nullptr && call.inSize == 4) {
    r = ControlResult{true, 0, 0};
  }
  // Refused calls are recorded too.
  dev_.RecordIoctl(kPeripheralName, call.code, call.in, call.inSize, nullptr, 0, r.ok);
  return r;
}

}  // namespace qelm::sim
