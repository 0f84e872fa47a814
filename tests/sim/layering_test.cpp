// The simulator's two halves keep to their layers: the device model knows nothing of the
// platform backend nor of the shell at the top of the device code (the values it shares with the
// shell live in src/core), and the backend reaches the model through its one interface (and three
// plain helpers); only the session joins them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/source_includes.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;
using testing::QuotedIncludes;
using testing::SourcesIn;
using testing::StartsWith;

TEST(SimulatorLayers, TheModelAndTheBackendMeetOnlyThroughTheirInterface) {
  const fs::path sim = fs::path(QELM_SOURCE_DIR) / "sim";
  // What the backend may include of the model besides its own folder.
  const std::vector<std::string> modelForBackend = {"sim/device_model.h", "sim/text_convert.h",
                                                    "sim/own_file.h", "sim/fault_ops.h"};
  std::size_t checked = 0;
  for (const fs::path& file : SourcesIn(sim)) {
    for (const std::string& inc : QuotedIncludes(file)) {
      ++checked;
      EXPECT_FALSE(StartsWith(inc, "sim/platform/") || StartsWith(inc, "sim/boot/") ||
                   StartsWith(inc, "shell/") || StartsWith(inc, "tools/") ||
                   StartsWith(inc, "tests/"))
          << file.filename() << " includes " << inc;
    }
  }
  for (const fs::path& file : SourcesIn(sim / "platform")) {
    if (file.filename() == "session.cpp") continue;  // the one place that joins them
    for (const std::string& inc : QuotedIncludes(file)) {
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
