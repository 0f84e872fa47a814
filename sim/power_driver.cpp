/*
 * Answers the driver's control calls: a call starts out as an invalid-parameter failure, becomes a
 * success only when its code and buffers fit, and is recorded either way.
 */
#include "sim/power_driver.h"

#include "platform/platform.h"
#include "sim/control_codes.h"
#include "sim/device.h"

namespace qelm::sim {

const char* PowerDriver::name() const {
  return kPowerName;
}

bool PowerDriver::present() const {
  return dev_.config().power.present;
}

ControlResult PowerDriver::Control(const ControlCall& call,
                                   std::optional<std::uint32_t> injectedError) {
  ControlResult r{false, kErrorInvalidParameter, 0};
  // An injected error wins over the code check, so even a well-formed call fails and its output
  // buffer stays untouched.
  if (injectedError.has_value()) {
    r.error = *injectedError;
  } else if (call.code == PWR_IOCTL_GET_BOOT_KEY_STATUS) {
    if (call.out != nullptr && call.outSize >= 1) {
      *static_cast<std::uint8_t*>(call.out) = dev_.config().power.bootKeyStatus;
      r = ControlResult{true, 0, 1};
    }
  } else if (call.code == PWR_IOCTL_REBOOT || call.code == SET_APP_EXECUTE_FLAG ||
             call.code == SET_OS_UPDATE_MODE) {
    if (call.in != nullptr && call.inSize == 4) r = ControlResult{true, 0, 0};
  }
  // The output is passed on only after success; a failed call has written nothing there.
  dev_.RecordIoctl(kPowerName, call.code, call.in, call.inSize, r.ok ? call.out : nullptr,
                   r.bytesReturned, r.ok);
  return r;
}

}  // namespace qelm::sim
