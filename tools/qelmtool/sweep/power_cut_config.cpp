/*
 * Sets the power cut's operation count in a device's device.toml by editing single lines, so that
 * the other settings and comments stay. SetPowerCut replaces the key in its table, else adds it
 * below the table's header, else appends a new table. The edited text must parse back to the
 * requested count before the file is replaced.
 */
#include "qelmtool/sweep/power_cut_config.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "common/file_bytes.h"
#include "sim/device_config.h"

namespace qelm::tool {

namespace {

std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  // The carriage return is stripped only at the end, for lines ending in CR LF.
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsTableHeader(const std::string& trimmed) {
  return !trimmed.empty() && trimmed[0] == '[';
}

bool IsPowerCutHeader(const std::string& trimmed) {
  if (trimmed.rfind("[power_cut]", 0) != 0) return false;
  const std::string rest = Trimmed(trimmed.substr(11));
  return rest.empty() || rest[0] == '#';
}

bool IsAfterOpsKey(const std::string& trimmed) {
  if (trimmed.rfind("after_ops", 0) != 0) return false;
  // What follows the 9 characters of the name must start with "=": "after_ops_x = 5" leaves "_x =
  // 5" and is no match.
  const std::string rest = Trimmed(trimmed.substr(9));
  return !rest.empty() && rest[0] == '=';
}

}  // namespace

bool SetPowerCut(const std::filesystem::path& deviceDir, std::uint64_t afterOps,
                 std::string* error) {
  const std::filesystem::path file = deviceDir / "device.toml";
  // A file that cannot be opened gives no lines, so the result is just the new table.
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const std::string setting = "after_ops = " + std::to_string(afterOps);
  bool inSection = false;
  bool done = false;
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string t = Trimmed(lines[i]);
    if (IsTableHeader(t)) {
      inSection = IsPowerCutHeader(t);
      if (inSection) header = i;
      continue;
    }
    if (inSection && IsAfterOpsKey(t)) {
      lines[i] = setting;
      done = true;
    }
  }
  if (!done && header < lines.size()) {
    // The key must stand before the next table's header to belong to this one: with the header at
    // index 4 it goes in at 5.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, setting);
    done = true;
  }
  if (!done) {
    lines.emplace_back("");
    lines.emplace_back("[power_cut]");
    lines.push_back(setting);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";

  sim::DeviceConfig config;
  std::string parseError;
  // The line matching above knows only simple TOML, so the parser has the last word; on a mismatch
  // the file stays untouched.
  if (!sim::ParseDeviceConfig(text, &config, &parseError) || config.powerCut.afterOps != afterOps) {
    *error = "cannot set the power cut in " + file.string() +
             (parseError.empty() ? std::string() : ": " + parseError);
    return false;
  }
  return WriteBytesAtomically(file, std::vector<std::uint8_t>(text.begin(), text.end()), error);
}

}  // namespace qelm::tool
