/*
 * Presents the outcome of CompareProbes as text on stdout or as one JSON object. An empty device
 * name in the report means the simulated device was made from the probe file itself; then both
 * forms also give the init command and the device.toml for a folder that would stand for the
 * device. Differences lean on their FactNote for the explanation, so each must carry a note that
 * is not null.
 */
#include "qelmtool/compare/probe_compare_report.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/cli_parse.h"
#include "qelmtool/package/json_document.h"

namespace qelm::tool {

namespace {

const char* KindName(FactKind kind) {
  return kind == FactKind::kDeviceState ? "device folder" : "platform";
}

// An empty string is refused, so InitCommandFor never writes --serial without a value.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Toml(const ProbedState& s) {
  return DeviceTomlFor(s, std::numeric_limits<std::uint32_t>::max());
}

// text after label, wrapped at 100 columns and indented by six.
void PrintWrapped(const std::string& label, const std::string& text) {
  // The width passed on is 94, leaving room for the indent. Trailing newlines are dropped so that
  // exactly one ends the paragraph.
  const std::size_t indent = 6;
  std::string wrapped = Wrap(label + text, 100 - indent, indent);
  while (!wrapped.empty() && wrapped.back() == '\n') wrapped.pop_back();
  std::printf("%s%s\n", std::string(indent, ' ').c_str(), wrapped.c_str());
}

}  // namespace

// DIR is left for the user to replace. Only what the state holds becomes an option: 64 blocks and
// serial 123 without a mac give "qelmtool init DIR --blocks 64 --serial 123". A serial with
// anything but digits is left out.
std::string InitCommandFor(const ProbedState& s) {
  std::string line = "qelmtool init DIR";
  if (s.blocks) line += " --blocks " + std::to_string(*s.blocks);
  if (s.serial && AllDigits(*s.serial)) line += " --serial " + *s.serial;
  if (s.mac) line += " --mac " + *s.mac;
  return line;
}

void PrintProbeCompareText(const ProbeCompareReport& r) {
  const ProbeComparison& c = r.comparison;
  if (r.device.empty()) {
    std::printf(
        "probe-compare of %s with the simulated device made from it (its drivers, "
        "storage manager, partition, boot key and bootloader-update answer as the probe "
        "found them)\n",
        r.file.c_str());
  } else {
    std::printf("probe-compare of %s with the simulated device %s\n", r.file.c_str(),
                r.device.c_str());
  }
  std::printf("%s: a qelmprobe report (format %s) of %zu facts; %zu compared, %zu differ\n",
              r.file.c_str(), r.format.c_str(), r.facts, c.compared, c.differences.size());

  if (!c.differences.empty()) std::printf("\ndifferences:\n");
  // One paragraph per group of facts, in the order the report first names each group.
  std::vector<const FactNote*> groups;
  // Notes are told apart by address, not by topic, so facts share a paragraph only when they point
  // to the same FactNote object.
  for (const FactDifference& d : c.differences)
    if (std::find(groups.begin(), groups.end(), d.note) == groups.end()) groups.push_back(d.note);
  // The explanation is printed once, after all the facts of its group, even if they were apart in
  // the report.
  for (const FactNote* note : groups) {
    std::printf("\n  %s:\n", note->topic.c_str());
    for (const FactDifference& d : c.differences) {
      if (d.note != note) continue;
      std::printf("    %s: device \"%s\", simulation \"%s\"\n", d.key.c_str(), d.device.c_str(),
                  d.simulation.c_str());
    }
    PrintWrapped("the simulation: ", note->simulation);
    PrintWrapped("for the shell: ", note->shell);
  }

  if (!c.state.empty()) {
    std::printf("\nthe device's own state (not compared; a device folder has to model it):\n");
    for (const ProbeFact& f : c.state) std::printf("  %s: %s\n", f.key.c_str(), f.value.c_str());
  }
  if (r.device.empty()) {
    std::printf("\na device folder that stands for this device:\n  %s\n  device.toml:\n",
                InitCommandFor(r.state).c_str());
    std::string toml = Toml(r.state);
    std::size_t at = 0;
    while (at < toml.size()) {
      const std::size_t end = toml.find('\n', at);
      // Without a final newline end is npos and the length becomes huge, which substr cuts to what
      // is left. Blank lines get no indent, so "a\n\nb" prints as an indented a, an empty line and
      // an indented b.
      const std::string line = toml.substr(at, end - at);
      std::printf("%s%s\n", line.empty() ? "" : "    ", line.c_str());
      at = end == std::string::npos ? toml.size() : end + 1;
    }
    if (!r.state.reservedBlocks.empty() || !r.state.readOnlyBlocks.empty()) {
      std::printf(
          "  (reserved and read-only blocks come from the spare records of nand.img, "
          "which qelmtool init writes erased but for the TOC block)\n");
    }
  }
  for (const std::string& n : c.notes) std::printf("\nnote: %s\n", n.c_str());
  if (r.matches()) {
    std::printf("\nverdict: no fact differs from the simulation\n");
  } else {
    // Noun and verb change together: "1 fact differs", "2 facts differ".
    std::printf("\nverdict: %zu fact%s differ%s from the simulation\n", c.differences.size(),
                c.differences.size() == 1 ? "" : "s", c.differences.size() == 1 ? "s" : "");
  }
}

nlohmann::ordered_json ProbeCompareJson(const ProbeCompareReport& r) {
  using J = nlohmann::ordered_json;
  const ProbeComparison& c = r.comparison;
  J j = JsonDocument("probe-compare", !r.matches());
  j["file"] = r.file;
  j["device"] = r.device.empty() ? J(nullptr) : J(r.device);
  j["format"] = r.format;
  j["facts"] = r.facts;
  j["compared"] = c.compared;
  J differences = J::array();
  for (const FactDifference& d : c.differences) {
    J e;
    e["fact"] = d.key;
    e["kind"] = KindName(d.note->kind);
    e["device"] = d.device;
    e["simulation"] = d.simulation;
    e["topic"] = d.note->topic;
    e["simulation_does"] = d.note->simulation;
    e["for_the_shell"] = d.note->shell;
    differences.push_back(e);
  }
  j["differences"] = differences;
  J state = J::array();
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  for (const ProbeFact& f : c.state) state.push_back(J{{"fact", f.key}, {"value", f.value}});
  j["device_state"] = state;
  // Both keys are present in either case, and null when a device folder was given.
  j["init"] = r.device.empty() ? J(InitCommandFor(r.state)) : J(nullptr);
  j["device_toml"] = r.device.empty() ? J(Toml(r.state)) : J(nullptr);
  j["notes"] = c.notes;
  return j;
}

}  // namespace qelm::tool
