// One boot as `qelmtool try` shows it: what the boot did (its summary), and what it left on the
// device, set beside what was there before it: the TOC, the NAND map with the blocks the boot
// changed, and the changes of "\NAND". The text report, the JSON object and the HTML page are all
// made from it, and it is read back from its JSON for sweep-merge.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qelmtool/inspect/device_snapshot.h"
#include "qelmtool/inspect/nand_map.h"
#include "qelmtool/report/boot_report.h"
#include "qelmtool/report/boot_stages.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

// A NAND map and the name it shows the device by ("dev (before the boot)").
struct MapView {
  NandMap map;
  std::string shown;
};

struct BootView {
  BootSummary summary;
  std::vector<BootStage> stages;     // the boot's stages, with their trace lines
  nlohmann::ordered_json tocBefore;  // as `qelmtool toc --json` gives it
  nlohmann::ordered_json tocAfter;
  std::optional<MapView> mapBefore;  // absent when maps were not asked for
  std::optional<MapView> mapAfter;
  std::vector<std::uint32_t> changedBlocks;  // blocks whose data or spare the boot changed
  std::vector<std::string> nandChanges;      // "+ path", "- path", "~ path"
  bool updateFolderRemoved = true;
};

// A device folder at one moment, and the name a person knows it by.
struct DeviceState {
  std::filesystem::path dir;
  const DeviceSnapshot* snapshot = nullptr;
  std::string shown;
};

// The view of a boot that took the device from before to after; stages are its stages as a
// StageRecorder took them from its trace. withMaps reads both NAND maps. False with a message
// when a TOC or a map cannot be read.
[[nodiscard]] bool ViewBoot(const boot::BootRecord& record, std::vector<BootStage> stages,
                            const SummaryOptions& options, const DeviceState& before,
                            const DeviceState& after, bool withMaps, BootView* view,
                            std::string* error);

// The blocks whose digests differ.
std::vector<std::uint32_t> ChangedBlocks(const FlashDigest& before, const FlashDigest& after);

// summary, faults, ops, power_cut, cut_before, cues, reboot_requested, braille, started,
// violations, stages, toc (before, after), maps (before, after, changed_blocks; absent without
// maps), nand_changes, update_folder.
nlohmann::ordered_json BootViewJson(const BootView& view);
// Reads what BootViewJson wrote; false with a message when j is not such an object.
[[nodiscard]] bool BootViewFromJson(const nlohmann::ordered_json& j, BootView* view,
                                    std::string* error);

// The boot in the text report on stdout: the summary, the TOC before and after, the changes of
// "\NAND" and the maps.
void PrintBootView(const BootView& view);

}  // namespace qelm::tool
