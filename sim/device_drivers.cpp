// The device's drivers as the platform reaches them: open by name and control codes, with the
// fault plan applied to both.
#include "nand/flash_driver.h"
#include "sim/control_codes.h"
#include "sim/device.h"
#include "sim/fault_ops.h"
#include "sim/nand_driver.h"
#include "sim/text_convert.h"

namespace qelm::sim {

namespace {

class Channel final : public DriverChannel {
 public:
  explicit Channel(Driver& driver) : driver_(driver) {}
  [[nodiscard]] const char* name() const override { return driver_.name(); }
  Driver& driver() { return driver_; }
  DriverHandleState& state() { return state_; }

 private:
  Driver& driver_;
  DriverHandleState state_;
};

// "IOCTL_FMD_ERASE_BLOCK block 7": the operation a power cut prevented.
std::string Describe(const std::string& code, std::uint32_t value,
                     std::optional<std::int64_t> arg) {
  if (!arg.has_value()) return code;
  const char* what = "value";
  if (value == nand::IOCTL_FMD_SET_SECTOR_ADDR || value == nand::IOCTL_FMD_READ_SECTOR ||
      value == nand::IOCTL_FMD_WRITE_SECTOR) {
    what = "page";
  } else if (value == nand::IOCTL_FMD_ERASE_BLOCK || value == nand::IOCTL_FMD_GET_BLOCK_STATUS) {
    what = "block";
  }
  return code + " " + what + " " + std::to_string(*arg);
}

}  // namespace

Driver* Device::FindDriver(std::string_view name) {
  if (AsciiEqualNoCase(name, nandDriver_->name())) return nandDriver_.get();
  for (auto& d : drivers_) {
    if (AsciiEqualNoCase(name, d->name())) return d.get();
  }
  return nullptr;
}

std::unique_ptr<DriverChannel> Device::OpenDriver(const std::string& name, std::uint32_t* error) {
  std::string canonical;
  Driver* drv = IsSimulatedDriver(name, &canonical) ? FindDriver(canonical) : nullptr;
  if (canonical.empty()) canonical = name;
  const FaultHit hit = faults_.Check(canonical, fault_ops::kOpen, std::nullopt);
  if (hit.powerCut) {
    CutPower("open " + canonical);
    *error = kErrorGenFailure;
    return nullptr;
  }
  const bool ok = drv != nullptr && drv->present() && !hit.fail;
  nlohmann::ordered_json m;
  m["device"] = canonical;
  m["ok"] = ok;
  Record("open", std::move(m));
  if (!ok) {
    *error = hit.fail ? hit.error : kErrorFileNotFound;
    return nullptr;
  }
  return std::make_unique<Channel>(*drv);
}

ControlResult Device::Control(DriverChannel& channel, std::uint32_t code, const void* in,
                              std::uint32_t inSize, void* out, std::uint32_t outSize) {
  auto& ch = static_cast<Channel&>(channel);
  Driver& driver = ch.driver();
  ControlCall call;
  call.handle = &ch.state();
  call.code = code;
  call.in = in;
  call.inSize = in != nullptr ? inSize : 0;
  call.out = out;
  call.outSize = out != nullptr ? outSize : 0;
  // A flash update makes tens of thousands of calls: the fault plan is asked only when it has
  // an entry for this driver.
  FaultHit hit;
  if (faults_.Targets(driver.name())) {
    const std::string name = ControlCodeName(driver.name(), code);
    const std::optional<std::int64_t> arg = driver.FaultArg(call);
    hit = faults_.Check(driver.name(), name, arg);
    if (hit.powerCut) {
      CutPower(Describe(name, code, arg));
      return ControlResult{false, kErrorGenFailure, 0};
    }
  }
  return driver.Control(call, hit.fail ? std::optional<std::uint32_t>(hit.error) : std::nullopt);
}

void Device::RecordIoctl(const char* device, std::uint32_t code, const void* in,
                         std::uint32_t inSize, const void* out, std::uint32_t outSize, bool ok) {
  if (dark()) return;
  // Written out by hand: the flash update records two of these per block. Device and code names
  // are plain ASCII, the rest numbers and hexadecimal.
  std::string m = "\"device\":\"";
  m += device;
  m += "\",\"code\":\"";
  m += ControlCodeName(device, code);
  m += "\",\"value\":";
  m += std::to_string(code);
  m += ",\"in\":\"";
  if (in != nullptr) m += Hex(in, inSize);
  m += "\",\"out\":\"";
  if (out != nullptr) m += Hex(out, outSize);
  m += "\",\"ok\":";
  m += ok ? "true" : "false";
  log_.AddJson("ioctl", NowMs(), m);
}

}  // namespace qelm::sim
