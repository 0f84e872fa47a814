/*
 * Decides which calls fail or lose power. Each entry keeps its own count of matching calls, acts
 * once when the count reaches its nth, and is passed over from then on. Paths are compared through
 * DevicePathKey, so different spellings of one path match.
 */
#include "sim/fault_plan.h"

#include "sim/text_convert.h"

namespace qelm::sim {

// "/SD/./Tmp/../A.txt" becomes \sd\a.txt. A ".." with nothing before it is dropped, and a path
// without parts becomes a single backslash.
std::string DevicePathKey(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(AsciiLower(cur));
    }
    cur.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  std::string key;
  for (const std::string& p : parts) key += "\\" + p;
  return key.empty() ? "\\" : key;
}

FaultPlan::FaultPlan(std::vector<FaultConfig> faults) {
  for (FaultConfig& f : faults) {
    Entry e;
    // The key is taken before f is moved from in the next line.
    if (f.argPath.has_value()) e.pathKey = DevicePathKey(*f.argPath);
    e.config = std::move(f);
    entries_.push_back(std::move(e));
  }
}

bool FaultPlan::Targets(std::string_view target) const {
  for (const Entry& e : entries_) {
    if (!e.fired && AsciiEqualNoCase(e.config.target, target)) return true;
  }
  return false;
}

FaultHit FaultPlan::Check(std::string_view target, std::string_view op,
                          std::optional<std::int64_t> number,
                          std::initializer_list<std::string_view> paths) {
  FaultHit hit;
  for (Entry& e : entries_) {
    if (e.fired || !AsciiEqualNoCase(e.config.target, target) || e.config.op != op) continue;
    // A call without a number does not match an entry that asks for one.
    if (e.config.argNumber.has_value() && e.config.argNumber != number) continue;
    if (e.config.argPath.has_value()) {
      bool any = false;
      for (std::string_view p : paths) any = any || DevicePathKey(p) == e.pathKey;
      if (!any) continue;
    }
    // With nth 3, the first two matching calls only count. The loop goes on after a hit, so later
    // entries count this call too; of several failures the first one's error stands.
    if (++e.seen != e.config.nth) continue;
    e.fired = true;
    if (e.config.action == FaultAction::kPowerCut) {
      hit.powerCut = true;
    } else if (!hit.fail) {
      hit.fail = true;
      hit.error = e.config.error;
    }
  }
  return hit;
}

}  // namespace qelm::sim
