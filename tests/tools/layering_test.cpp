// The host programs keep to their layers: qelmtool's commands over the check, the comparison and
// the reports; the reports over the power-cut sweep; all of them over the inspection of a device
// (scratch devices, snapshots, the views of its flash), over the package's formats, over what both
// programs share; the shared part and qelmshell know nothing of qelmtool, and the boot runner
// nothing of the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/source_includes.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* folder;             // below the source tree
  std::set<std::string> reaches;  // the folders of tools/qelmtool it may include from
};

// The folder of tools/qelmtool an include names ("run" for "qelmtool/inspect/nand_map.h"), or
// nothing for an include from elsewhere.
std::string QelmtoolFolder(const std::string& include) {
  if (!StartsWith(include, "qelmtool/")) return std::string();
  const std::size_t from = std::string("qelmtool/").size();
  const std::size_t slash = include.find('/', from);
  return slash == std::string::npos ? std::string() : include.substr(from, slash - from);
}

TEST(ToolLayers, EveryFolderIncludesOnlyFromTheLayersBelowIt) {
  const Layer layers[] = {
      {"tools/common", {}},
      {"tools/qelmshell", {}},
      {"tools/qelmtool/package", {"package"}},
      {"tools/qelmtool/inspect", {"package", "inspect"}},
      {"tools/qelmtool/sweep", {"package", "inspect", "sweep"}},
      {"tools/qelmtool/report", {"package", "inspect", "sweep", "report"}},
      {"tools/qelmtool/check", {"package", "inspect", "check"}},
      {"tools/qelmtool/compare", {"package", "inspect", "compare"}},
      {"tools/qelmtool/compare/scan", {"compare"}},
      {"tools/qelmtool/commands",
       {"package", "inspect", "sweep", "report", "check", "compare", "commands"}},
      {"tools/qelmtool", {"commands"}},
      {"tools/manual", {}},
      {"sim/boot", {}},
  };
  const fs::path root = QELM_SOURCE_DIR;
  // A new folder of qelmtool gets its place in the order before it gets sources.
  for (const auto& e : fs::directory_iterator(root / "tools/qelmtool")) {
    if (!e.is_directory()) continue;
    const std::string folder = "tools/qelmtool/" + e.path().filename().string();
    EXPECT_TRUE(std::any_of(std::begin(layers), std::end(layers),
                            [&](const Layer& l) { return folder == l.folder; }))
        << folder << " has no place in the order of the layers";
  }
  std::size_t checked = 0;
  for (const Layer& layer : layers) {
    for (const fs::path& file : SourcesIn(root / layer.folder)) {
      const std::string name = std::string(layer.folder) + "/" + file.filename().string();
      for (const std::string& inc : QuotedIncludes(file)) {
        ++checked;
        const std::string folder = QelmtoolFolder(inc);
        if (!folder.empty()) {
          EXPECT_EQ(layer.reaches.count(folder), 1u) << name << " includes " << inc;
        }
        if (StartsWith(layer.folder, "sim/")) {
          EXPECT_FALSE(StartsWith(inc, "common/") || StartsWith(inc, "qelmtool/"))
              << name << " includes " << inc;
        }
      }
    }
  }
  EXPECT_GT(checked, 0u) << "no sources found below " << root;
}

}  // namespace
}  // namespace qelm::testing
