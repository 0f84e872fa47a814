/*
 * Builds the view of one boot from its record and the device states on either side of it, then
 * turns that view into JSON, back from JSON, or into text on stdout. ViewBoot takes the TOCs and
 * maps from the two device folders, and the block and "\NAND" changes from the two snapshots.
 * BootViewFromJson reads the keys that BootViewJson writes, so the two have to change together.
 * The functions that can fail fill a local value and move it out at the end, so a failure leaves
 * the caller's view as it was.
 */
#include "qelmtool/report/boot_view.h"

#include <cstdio>
#include <utility>

#include "common/text_format.h"
#include "qelmtool/inspect/nand_map_json.h"
#include "qelmtool/inspect/toc_view.h"
#include "qelmtool/package/package_fault_json.h"

namespace qelm::tool {

namespace {

using nlohmann::ordered_json;

constexpr std::size_t kChangesShown = 40;
// Written by BootViewJson and compared by BootViewFromJson, so a new wording here would make older
// JSON read back as a folder that is still there.
constexpr char kRemoved[] = "removed";

// The title is printed as it is and has to bring its own line end; each line after it is indented
// by two spaces.
void PrintLines(const char* title, const std::vector<std::string>& lines) {
  std::printf("%s", title);
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
}

// The optional gets a value only once the map has been read, so after a failure it still tells the
// caller that there is no map.
bool ReadMap(const std::filesystem::path& dir, const std::string& shown,
             std::optional<MapView>* view, std::string* error) {
  MapView v;
  v.shown = shown;
  if (!ReadNandMap(dir, &v.map, error)) return false;
  *view = std::move(v);
  return true;
}

ordered_json MapJson(const MapView& v) {
  // The maps are of scratch copies, which the user cannot name, and `qelmtool toc` of the device
  // itself would show its flash as it was before the boot, not as the boot left it: no pointer
  // to it.
  return NandMapJson(v.map, v.shown, "");
}

// The inverse of MapJson: the shown name comes back out of the map's own JSON, so it needs no key
// of its own in the boot object.
bool MapFromJson(const ordered_json& j, std::optional<MapView>* view, std::string* error) {
  MapView v;
  if (!NandMapFromJson(j, &v.map, &v.shown, error)) return false;
  *view = std::move(v);
  return true;
}

}  // namespace

// Compares block by block up to the longer of the two digests. A block that only one side has
// counts as changed: with 4 blocks before and 6 after, blocks 4 and 5 are listed whatever they
// hold. The result is in ascending order.
std::vector<std::uint32_t> ChangedBlocks(const FlashDigest& before, const FlashDigest& after) {
  std::vector<std::uint32_t> out;
  const std::size_t n = std::max(before.blocks.size(), after.blocks.size());
  for (std::size_t b = 0; b < n; ++b) {
    const bool same =
        b < before.blocks.size() && b < after.blocks.size() && before.blocks[b] == after.blocks[b];
    if (!same) out.push_back(static_cast<std::uint32_t>(b));
  }
  return out;
}

// Both states must carry a snapshot, since the pointers are followed without a check, and each
// snapshot should be of the same moment as its folder, because the view mixes what it reads from
// the two.
bool ViewBoot(const boot::BootRecord& record, std::vector<BootStage> stages,
              const SummaryOptions& options, const DeviceState& before, const DeviceState& after,
              bool withMaps, BootView* view, std::string* error) {
  BootView v;
  // One reading of the trace for the summary and the stages: a long trace is slow to read.
  const BootOutcome outcome =
      ReadBootOutcome(record.trace, record.events, record.violations.size(), record.ops);
  v.summary = SummarizeBoot(outcome, record.violations, options);
  v.stages = std::move(stages);
  AssessStages(&v.stages, outcome, !after.snapshot->updatePending);
  TocInspection toc;
  if (!InspectToc(before.dir, &toc, error)) return false;
  v.tocBefore = TocJson(toc, before.shown);
  // Starts from an empty inspection again, so that nothing found in the TOC before the boot can
  // show up in the one after it.
  toc = TocInspection{};
  if (!InspectToc(after.dir, &toc, error)) return false;
  v.tocAfter = TocJson(toc, after.shown);
  if (withMaps && (!ReadMap(before.dir, before.shown, &v.mapBefore, error) ||
                   !ReadMap(after.dir, after.shown, &v.mapAfter, error))) {
    return false;
  }
  v.changedBlocks = ChangedBlocks(before.snapshot->flash, after.snapshot->flash);
  v.nandChanges = NandChanges(*before.snapshot, *after.snapshot);
  v.updateFolderRemoved = !after.snapshot->updatePending;
  *view = std::move(v);
  return true;
}

ordered_json BootViewJson(const BootView& v) {
  const BootSummary& s = v.summary;
  ordered_json j;
  j["summary"] = s.lines;
  j["faults"] = FaultsJson(s.faults);
  j["ops"] = s.ops;
  j["power_cut"] = s.powerCut;
  // Null unless the power was cut, which is why the reader looks at power_cut first: reading a
  // null as a string would throw and refuse the whole boot.
  j["cut_before"] = s.powerCut ? ordered_json(s.cutBefore) : ordered_json(nullptr);
  j["cues"] = s.cues;
  j["reboot_requested"] = s.rebootRequested;
  ordered_json braille = ordered_json::array();
  for (const BrailleLine& b : s.braille) braille.push_back({{"cells", b.cells}, {"text", b.text}});
  j["braille"] = std::move(braille);
  j["started"] = s.started;
  j["violations"] = s.violations;
  ordered_json stages = ordered_json::array();
  for (const BootStage& st : v.stages) {
    ordered_json e;
    e["name"] = st.name;
    e["result"] = st.result;
    e["summary"] = st.summary;
    e["trace"] = st.trace;
    e["trace_lines"] = st.lines;
    e["trace_left_out"] = st.leftOut;
    // A gap index means something only when lines were left out; otherwise it is null here and
    // comes back as 0.
    e["trace_gap_at"] = st.leftOut == 0 ? ordered_json(nullptr) : ordered_json(st.gapAt);
    stages.push_back(std::move(e));
  }
  j["stages"] = std::move(stages);
  j["toc"] = {{"before", v.tocBefore}, {"after", v.tocAfter}};
  // The changed blocks travel inside the maps object, so a view made without maps loses them on
  // the way through JSON, although ViewBoot had worked them out.
  if (v.mapBefore.has_value() && v.mapAfter.has_value()) {
    j["maps"] = {{"before", MapJson(*v.mapBefore)},
                 {"after", MapJson(*v.mapAfter)},
                 {"changed_blocks", v.changedBlocks}};
  }
  j["nand_changes"] = v.nandChanges;
  j["update_folder"] = v.updateFolderRemoved ? kRemoved : "still on the flash disk";
  return j;
}

// A missing key or a value of the wrong type makes the JSON library throw, and the catch at the
// end turns that into one message. The nested readers and the TOC check report through their
// return value instead and leave early with their own message.
bool BootViewFromJson(const ordered_json& j, BootView* view, std::string* error) {
  BootView v;
  try {
    BootSummary& s = v.summary;
    s.lines = j.at("summary").get<std::vector<std::string>>();
    if (!FaultsFromJson(j.at("faults"), &s.faults, error)) return false;
    s.ops = j.at("ops").get<std::uint64_t>();
    s.powerCut = j.at("power_cut").get<bool>();
    if (s.powerCut) s.cutBefore = j.at("cut_before").get<std::string>();
    s.cues = j.at("cues").get<std::vector<std::string>>();
    s.rebootRequested = j.at("reboot_requested").get<bool>();
    for (const ordered_json& b : j.at("braille")) {
      s.braille.push_back({b.at("cells").get<std::string>(), b.at("text").get<std::string>()});
    }
    s.started = j.at("started").get<std::vector<std::string>>();
    s.violations = j.at("violations").get<std::vector<std::string>>();
    for (const ordered_json& e : j.at("stages")) {
      BootStage st;
      st.name = e.at("name").get<std::string>();
      st.result = e.at("result").get<std::string>();
      st.summary = e.at("summary").get<std::string>();
      st.trace = e.at("trace").get<std::vector<std::string>>();
      st.lines = e.at("trace_lines").get<std::size_t>();
      st.leftOut = e.at("trace_left_out").get<std::size_t>();
      st.gapAt = st.leftOut == 0 ? 0 : e.at("trace_gap_at").get<std::size_t>();
      v.stages.push_back(std::move(st));
    }
    v.tocBefore = j.at("toc").at("before");
    v.tocAfter = j.at("toc").at("after");
    // The TOCs are kept as raw JSON rather than parsed into a type, so their shape is checked
    // here, before TocSummaryLines or the page has to rely on it.
    for (const auto& [toc, when] : {std::pair{&v.tocBefore, "before"}, {&v.tocAfter, "after"}}) {
      std::string what;
      if (!TocJsonReadable(*toc, &what)) {
        *error = Format("the TOC %s the boot is damaged: %s", when, what.c_str());
        return false;
      }
    }
    if (j.contains("maps")) {
      const ordered_json& maps = j.at("maps");
      if (!MapFromJson(maps.at("before"), &v.mapBefore, error) ||
          !MapFromJson(maps.at("after"), &v.mapAfter, error)) {
        return false;
      }
      v.changedBlocks = maps.at("changed_blocks").get<std::vector<std::uint32_t>>();
    }
    v.nandChanges = j.at("nand_changes").get<std::vector<std::string>>();
    v.updateFolderRemoved = j.at("update_folder").get<std::string>() == kRemoved;
  } catch (const std::exception& e) {
    *error = std::string("an incomplete boot: ") + e.what();
    return false;
  }
  *view = std::move(v);
  return true;
}

void PrintBootView(const BootView& v) {
  for (const std::string& l : v.summary.lines) std::printf("%s\n", l.c_str());
  const std::vector<std::string> tocBefore = TocSummaryLines(v.tocBefore);
  const std::vector<std::string> tocAfter = TocSummaryLines(v.tocAfter);
  PrintLines("\nTOC before:\n", tocBefore);
  // What is compared is the summary lines a reader would see, not the whole JSON of the two TOCs.
  if (tocAfter == tocBefore) {
    std::printf("TOC after: unchanged\n");
  } else {
    PrintLines("TOC after:\n", tocAfter);
  }
  if (v.nandChanges.empty()) {
    std::printf("\n\\NAND: unchanged\n");
  } else {
    std::printf("\n\\NAND: %s %s (+ added, - removed, ~ changed)\n",
                Grouped(v.nandChanges.size()).c_str(),
                v.nandChanges.size() == 1 ? "change" : "changes");
    // With 45 changes the first 40 are printed, followed by "... 5 more"; with exactly 40 there is
    // no closing line.
    for (std::size_t i = 0; i < v.nandChanges.size() && i < kChangesShown; ++i) {
      std::printf("  %s\n", v.nandChanges[i].c_str());
    }
    if (v.nandChanges.size() > kChangesShown) {
      std::printf("  ... %s more\n", Grouped(v.nandChanges.size() - kChangesShown).c_str());
    }
  }
  std::printf("update folder: %s\n", v.updateFolderRemoved ? kRemoved : "still on the flash disk");
  if (v.mapBefore.has_value() && v.mapAfter.has_value()) {
    std::printf("\nNAND before the boot:\n");
    for (const std::string& l : NandMapLines(v.mapBefore->map, v.mapBefore->shown, "")) {
      std::printf("%s\n", l.c_str());
    }
    std::printf("\nNAND after the boot:\n");
    for (const std::string& l : NandMapLines(v.mapAfter->map, v.mapAfter->shown, "")) {
      std::printf("%s\n", l.c_str());
    }
    // Stands within the maps' part, as block numbers are of use only beside the maps they refer
    // to.
    if (!v.changedBlocks.empty()) {
      std::printf("blocks the boot changed: %s\n", NumberRuns(v.changedBlocks).c_str());
    }
  }
}

}  // namespace qelm::tool
