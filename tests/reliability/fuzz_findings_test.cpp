// Inputs the fuzz targets found, kept as cases so that what they broke stays mended.
#include <gtest/gtest.h>

#include <string>

#include "sim/device_config.h"

namespace qelm::reliability {
namespace {

// qelmshell prints a refused device.toml as one line on stderr; the parser quotes the text it
// stumbled on, and a quoted key may hold a line break too.
TEST(FuzzFindings, RefusedDeviceConfigSaysWhyOnOneLine) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a value cut at a line break", "\n\n\n\n\n\n\n\n\n\n\nbraille=na\n\n\nbraille=nand6"},
      {"a quoted key with a line break", "[nand]\n\"blo\\ncks\" = 1\n"},
      {"a carriage return in a key", "[\"pow\\rer\"]\npresent = true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DeviceConfig config;
    std::string error;
    EXPECT_FALSE(sim::ParseDeviceConfig(c.text, &config, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qelm::reliability
