// What the device's configuration says about its file system, storage manager, processes,
// sound and clock, as the platform asks for it.
#include <algorithm>

#include "sim/control_codes.h"
#include "sim/device.h"
#include "sim/text_convert.h"

namespace qelm::sim {

// A key is hidden while the clock is below its delay and appears at the delay itself: with
// sdDelayMs 500, "\sd" is absent at 499 ms and present at 500. The comparison is exact, so the
// caller must pass a key in the lower-case, leading-backslash form of the literals, and a path
// below a hidden folder is not hidden here.
bool Device::Visible(const std::string& key) const {
  const std::uint64_t now = NowMs();
  if (key == "\\flashdisk" && now < config_.mount.flashdiskDelayMs) return false;
  if (key == "\\sd" && now < config_.mount.sdDelayMs) return false;
  for (const auto& [k, ms] : appearKeys_) {
    if (now < ms && k == key) return false;
  }
  return true;
}

bool Device::Held(const std::string& key, bool isFolder) const {
  for (const std::string& k : heldKeys_) {
    if (k == key) return true;
    // A folder is held through what lies below it. The backslash test keeps "\a\bc" from holding
    // "\a\b", and the size test keeps that index inside k.
    if (isFolder && k.size() > key.size() && k.compare(0, key.size(), key) == 0 &&
        k[key.size()] == '\\') {
      return true;
    }
  }
  return false;
}

bool Device::StoreAvailable(std::string_view name, std::string* canonical) const {
  if (!AsciiEqualNoCase(name, kFlashName) || !config_.storage.present) return false;
  if (canonical != nullptr) *canonical = kFlashName;
  return true;
}

const PartitionConfig* Device::FirstPartition() const {
  const auto& parts = config_.storage.partitions;
  return parts.empty() ? nullptr : &parts.front();
}

bool Device::ProcessStartFails(const std::string& key) const {
  return std::find(failingKeys_.begin(), failingKeys_.end(), key) != failingKeys_.end();
}

bool Device::UpdateKey(std::uint32_t index, qelm::UpdateKey* key) const {
  const std::vector<qelm::UpdateKey>& keys = config_.update.keys;
  // Past the end *key stays untouched, so a caller can count up from 0 until false.
  if (index >= keys.size()) return false;
  *key = keys[index];
  return true;
}

void Device::RecordProcess(const std::string& path, bool ok) {
  nlohmann::ordered_json m;
  m["path"] = path;
  m["ok"] = ok;
  Record("process", std::move(m));
}

void Device::RecordSound(const std::string& path, bool exists) {
  nlohmann::ordered_json m;
  m["path"] = path;
  m["exists"] = exists;
  Record("sound", std::move(m));
}

void Device::Sleep(std::uint32_t ms) {
  // Once dark() holds, neither the event nor the clock's advance takes place.
  if (dark()) return;
  nlohmann::ordered_json m;
  m["ms"] = ms;
  Record("sleep", std::move(m));
  clock_.Sleep(ms);
}

}  // namespace qelm::sim
