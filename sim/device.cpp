#include "sim/device.h"

#include "sim/braille_driver.h"
#include "sim/control_codes.h"
#include "sim/nand_driver.h"
#include "sim/peripheral_driver.h"
#include "sim/power_driver.h"
#include "sim/text_convert.h"

namespace qelm::sim {

Device::Device(std::filesystem::path dir, std::filesystem::path fsRoot, DeviceConfig config,
               RunOptions options, std::unique_ptr<NandImage> nand)
    : dir_(std::move(dir)),
      fsRoot_(std::move(fsRoot)),
      config_(std::move(config)),
      options_(options),
      clock_(options.realtime, config_.clockStart),
      faults_(config_.faults),
      nand_(std::move(nand)) {
  nandDriver_ = std::make_unique<NandDriver>(*this);
  drivers_.push_back(std::make_unique<PowerDriver>(*this));
  drivers_.push_back(std::make_unique<PeripheralDriver>(*this));
  drivers_.push_back(std::make_unique<BrailleDriver>(*this));
}

Device::~Device() = default;

bool Device::Start(std::string* error) {
  return log_.Start(dir_ / "log", options_, error);
}

Driver* Device::FindDriver(std::string_view name) {
  if (host::AsciiEqualNoCase(name, nandDriver_->name())) return nandDriver_.get();
  for (auto& d : drivers_) {
    if (host::AsciiEqualNoCase(name, d->name())) return d.get();
  }
  return nullptr;
}

void Device::Record(const std::string& kind, nlohmann::ordered_json members) {
  if (dark()) return;
  log_.Add(kind, NowMs(), std::move(members));
}

void Device::Violation(const std::string& what) {
  if (dark()) return;
  log_.Violation(what, NowMs());
}

void Device::RecordIoctl(const char* device, std::uint32_t code, const void* in,
                         std::uint32_t inSize, const void* out, std::uint32_t outSize, bool ok) {
  nlohmann::ordered_json m;
  m["device"] = device;
  m["code"] = ControlCodeName(device, code);
  m["value"] = code;
  m["in"] = in != nullptr ? Hex(in, inSize) : "";
  m["out"] = out != nullptr ? Hex(out, outSize) : "";
  m["ok"] = ok;
  Record("ioctl", std::move(m));
}

bool Device::Mutate(const std::string& what) {
  if (dark()) return false;
  if (config_.powerCut.afterOps > 0 && ops_ == config_.powerCut.afterOps) {
    CutPower(what);
    return false;
  }
  ++ops_;
  return true;
}

bool Device::Mutate(std::string_view prefix, std::uint32_t number) {
  // Only the operation that the power cut stops needs its description.
  const bool cutsHere =
      !dark() && config_.powerCut.afterOps > 0 && ops_ == config_.powerCut.afterOps;
  return Mutate(cutsHere ? std::string(prefix) + std::to_string(number) : std::string());
}

void Device::CutPower(const std::string& what) {
  if (dark()) return;
  nlohmann::ordered_json m;
  m["op"] = what;
  log_.Add("power_cut", NowMs(), std::move(m));
  powerCut_ = true;
}

}  // namespace qelm::sim
