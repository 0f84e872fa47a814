#include "search/search_boot.h"

#include <fstream>
#include <memory>

namespace qelm::search {

SearchBoot BootDevice(const std::filesystem::path& dir) {
  SearchBoot b;
  const std::unique_ptr<boot::BootRun> run = boot::BootRun::Open(dir, {}, &b.error);
  if (run == nullptr) return b;
  b.opened = true;
  // The boot ends (TakeRecord) while the counting platform still lives: the end releases through
  // it what the run's state still holds.
  reliability::CountingPlatform counting(run->device());
  run->UsePlatform(counting);
  run->RunShell();
  b.record = run->TakeRecord();
  b.counts = counting.counts();
  return b;
}

void WriteDeviceConfig(const std::filesystem::path& dir, const std::vector<std::string>& heldOpen,
                       const std::string& extra) {
  std::ofstream out(dir / "device.toml", std::ios::trunc);
  out << "[nand]\nblocks = " << kBlocks << "\n";
  if (!heldOpen.empty()) {
    // Literal strings keep the backslashes of the device paths as they are.
    out << "[files]\nheld_open = [";
    for (std::size_t i = 0; i < heldOpen.size(); ++i) {
      out << (i == 0 ? "'" : ", '") << heldOpen[i] << "'";
    }
    out << "]\n";
  }
  out << extra;
}

}  // namespace qelm::search
