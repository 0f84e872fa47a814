// The worked example of docs/package-makers.md runs as written: its shell block, taken from the
// document, in an empty folder with the build's programs on the PATH, every command succeeding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// The first ```sh block after the heading.
std::string ShellBlock(const fs::path& document, const std::string& heading) {
  std::ifstream in(document);
  std::string line;
  bool underHeading = false;
  bool inBlock = false;
  std::string block;
  while (std::getline(in, line)) {
    if (!underHeading) {
      underHeading = line == heading;
    } else if (!inBlock) {
      inBlock = line == "```sh";
    } else if (line == "```") {
      return block;
    } else {
      block += line + "\n";
    }
  }
  return std::string();
}

TEST(WorkedExample, RunsAsWrittenFromAnEmptyFolder) {
  const std::string block =
      ShellBlock(fs::path(QELM_SOURCE_DIR) / "docs/package-makers.md", "## A worked example");
  ASSERT_FALSE(block.empty()) << "no sh block under the heading";
  WorkDir work;
  fs::create_directories(work / "example");
  WriteHostFile(work / "example.sh", block);
  const ToolResult r =
      RunCommand("cd " + Quoted(work / "example") + " && PATH=" + Quoted(QELM_BINARY_DIR) +
                 ":\"$PATH\" sh -e " + Quoted(work / "example.sh") + " 2>&1");
  EXPECT_EQ(r.exit, 0) << r.out;
  // It ends with the whole sweep, told as a report and, piped, as the JSON the files give.
  EXPECT_NE(r.out.find("verdict: the device took the package as intended"), std::string::npos)
      << r.out;
  const std::vector<std::uint8_t> piped = ReadHostFile(work / "example/sweep.json");
  const ToolResult files = RunTool("sweep-merge --json s1.json s2.json", work / "example", false);
  EXPECT_EQ(std::string(piped.begin(), piped.end()), files.out);
}

}  // namespace
}  // namespace qelm::testing
