/*
 * Ties the parts of one simulated boot together: it counts mutating operations, decides when the
 * power goes, and gates the record on the device being dark. A change to a file passes through
 * Mutate, which first brings nand.img up to date, and then through Operation, which either counts
 * it or cuts the power. The fault plan can cut the power as well. Once powerCut_ or ended_ is set,
 * operations are refused and events dropped.
 */
#include "sim/device.h"

#include "sim/braille_driver.h"
#include "sim/fault_ops.h"
#include "sim/nand_driver.h"
#include "sim/peripheral_driver.h"
#include "sim/power_driver.h"

namespace qelm::sim {

namespace {

std::vector<std::string> Keys(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const std::string& p : paths) keys.push_back(DevicePathKey(p));
  return keys;
}

}  // namespace

// Members are initialised in the order the class declares them: config_ comes before clock_,
// faults_ and the key lists that read it. They must read config_, as the parameter has been moved
// from.
Device::Device(std::filesystem::path dir, DeviceConfig config, RunOptions options,
               std::unique_ptr<NandImage> nand)
    : dir_(std::move(dir)),
      config_(std::move(config)),
      options_(options),
      clock_(options.realtime, config_.clockStart),
      faults_(config_.faults),
      nand_(std::move(nand)),
      heldKeys_(Keys(config_.files.heldOpen)),
      failingKeys_(Keys(config_.process.fail)) {
  for (const auto& [path, ms] : config_.files.appearAfterMs) {
    appearKeys_.emplace_back(DevicePathKey(path), ms);
  }
  // Held apart from drivers_ because Finish reads its counters.
  nandDriver_ = std::make_unique<NandDriver>(*this);
  drivers_.push_back(std::make_unique<PowerDriver>(*this));
  drivers_.push_back(std::make_unique<PeripheralDriver>(*this));
  drivers_.push_back(std::make_unique<BrailleDriver>(*this));
}

// Defined here, where NandDriver is a complete type; the header only declares it.
Device::~Device() = default;

bool Device::Start(std::string* error) {
  return log_.Start(dir_ / "log", options_, error);
}

void Device::Finish() {
  // After a power cut the boot simply stopped: nothing follows the power_cut event.
  if (!powerCut_ && !ended_) {
    // This and the flag report can add violations, so both run before the end event counts them.
    // ended_ is set last, since Record drops events on a dark device.
    SyncFlash();
    nandDriver_->ReportFlagsLeftSet();
    nlohmann::ordered_json nand;
    nand["pages_read"] = nandDriver_->pagesRead();
    nand["pages_written"] = nandDriver_->pagesWritten();
    nand["blocks_erased"] = nandDriver_->blocksErased();
    Record("nand", std::move(nand));
    nlohmann::ordered_json end;
    end["ops"] = ops_;
    end["violations"] = log_.violations().size();
    Record("end", std::move(end));
  }
  ended_ = true;
  log_.Close();
}

void Device::Record(const std::string& kind, nlohmann::ordered_json members) {
  if (dark()) return;
  log_.Add(kind, NowMs(), members);
}

void Device::Violation(const std::string& what) {
  if (dark()) return;
  log_.Violation(what, NowMs());
}

void Device::Trace(const std::string& line) {
  if (dark()) return;
  log_.Trace(line);
}

bool Device::Mutate(const std::string& what) {
  if (dark()) return false;
  // nand.img holds every flash change made before a file changes, so that a boot that is killed
  // or crashes never leaves a file changed after a flash write the image lacks.
  SyncFlash();
  return Operation(what);
}

bool Device::Operation(const std::string& what) {
  if (dark()) return false;
  // With afterOps 3, three operations are counted and the fourth stops here, leaving ops_ at 3.
  if (CutsNext()) {
    CutPower(what);
    return false;
  }
  ++ops_;
  if (options_.onOperation) options_.onOperation(ops_, what);
  return true;
}

void Device::SyncFlash() {
  if (!nand_->Sync()) {
    Violation(
        "nand.img cannot be written (the host refused the write): it misses the last "
        "changes of the flash");
  }
}

void Device::CutPower(const std::string& what) {
  // The sync must come before powerCut_ is set, or a violation it raises would be dropped.
  if (dark()) return;
  // What the flash holds when the power goes is what nand.img holds from now on.
  SyncFlash();
  nlohmann::ordered_json m;
  m["op"] = what;
  log_.Add("power_cut", NowMs(), m);
  powerCut_ = true;
}

std::optional<std::uint32_t> Device::FileSystemFault(
    std::string_view op, std::initializer_list<std::string_view> paths) {
  const FaultHit hit = faults_.Check(fault_ops::kFileSystem, op, std::nullopt, paths);
  if (hit.powerCut) {
    std::string what(op);
    for (std::string_view p : paths) {
      what += ' ';
      what += p;
    }
    CutPower(what);
    return kErrorGenFailure;
  }
  if (hit.fail) return hit.error;
  return std::nullopt;
}

std::optional<std::uint32_t> Device::HeapFault(std::size_t bytes) {
  const FaultHit hit =
      faults_.Check(fault_ops::kHeap, fault_ops::kAlloc, static_cast<std::int64_t>(bytes));
  if (hit.powerCut) CutPower("heapAlloc of " + std::to_string(bytes) + " bytes");
  // An explicit failure's error wins over the general one of a power cut.
  if (hit.fail) return hit.error;
  if (hit.powerCut) return kErrorGenFailure;
  return std::nullopt;
}

}  // namespace qelm::sim
