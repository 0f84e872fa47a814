#include "search/search_boot.h"

#include "reliability/reliability_support.h"

namespace qelm::search {

void WriteDeviceConfig(const std::filesystem::path& dir, const std::vector<std::string>& heldOpen,
                       const std::string& extra) {
  std::string held;
  if (!heldOpen.empty()) {
    // Literal strings keep the backslashes of the device paths as they are.
    held = "[files]\nheld_open = [";
    for (std::size_t i = 0; i < heldOpen.size(); ++i) {
      held += (i == 0 ? "'" : ", '") + heldOpen[i] + "'";
    }
    held += "]\n";
  }
  reliability::WriteConfig(dir, kBlocks, held + extra);
}

}  // namespace qelm::search
