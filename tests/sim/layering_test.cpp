// The simulator's two halves keep to their layers: the device model knows nothing of the
// platform backend nor of the shell at the top of the device code (the values it shares with the
// shell live in src/core), and the backend reaches the model through its one interface (and three
// plain helpers); only the session joins them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qelm {
namespace {

namespace fs = std::filesystem;

// The project headers a source file includes ("sim/device.h").
std::vector<std::string> Includes(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  const std::string directive = "#include \"";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, directive.size(), directive) != 0) continue;
    const std::size_t end = line.find('"', directive.size());
    if (end != std::string::npos)
      out.push_back(line.substr(directive.size(), end - directive.size()));
  }
  return out;
}

std::vector<fs::path> Sources(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(SimulatorLayers, TheModelAndTheBackendMeetOnlyThroughTheirInterface) {
  const fs::path sim = fs::path(QELM_SOURCE_DIR) / "sim";
  // What the backend may include of the model besides its own folder.
  const std::vector<std::string> modelForBackend = {"sim/device_model.h", "sim/text_convert.h",
                                                    "sim/own_file.h", "sim/fault_ops.h"};
  std::size_t checked = 0;
  for (const fs::path& file : Sources(sim)) {
    for (const std::string& inc : Includes(file)) {
      ++checked;
      EXPECT_FALSE(StartsWith(inc, "sim/platform/") || StartsWith(inc, "sim/boot/") ||
                   StartsWith(inc, "shell/") || StartsWith(inc, "tools/") ||
                   StartsWith(inc, "tests/"))
          << file.filename() << " includes " << inc;
    }
  }
  for (const fs::path& file : Sources(sim / "platform")) {
    if (file.filename() == "session.cpp") continue;  // the one place that joins them
    for (const std::string& inc : Includes(file)) {
      ++checked;
      if (!StartsWith(inc, "sim/") || StartsWith(inc, "sim/platform/")) continue;
      EXPECT_NE(std::find(modelForBackend.begin(), modelForBackend.end(), inc),
                modelForBackend.end())
          << "platform/" << file.filename().string() << " includes " << inc;
    }
  }
  EXPECT_GT(checked, 0u) << "no sources found below " << sim;
}

}  // namespace
}  // namespace qelm
