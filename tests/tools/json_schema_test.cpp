// Every --json result of qelmtool, in its sound and its faulty forms, is valid against the schema
// of its command in docs/schemas (JSON Schema 2020-12, checked by python3-jsonschema): the
// schemas are the contract scripts rely on, and a key added, renamed or dropped without them
// fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

struct Result {
  const char* schema;  // the file in docs/schemas
  std::string args;    // of qelmtool, the JSON going to stdout
};

TEST(JsonSchemas, EveryCommandsResultsAreValidAgainstTheirSchema) {
  const std::string python = QELM_SCHEMA_PYTHON;
  ASSERT_FALSE(python.empty())
      << "no python3 that imports jsonschema was found when the build was configured; install "
         "the Debian package python3-jsonschema (scripts/setup-deps.sh) and configure again";
  WorkDir work;
  const fs::path pkg = work / "pkg";
  GoodPackage(pkg);
  fs::create_directories(work / "empty");
  WriteHostFile(work / "nk.bin", BuildOsImage(PatternImage(70000)));
  WriteHostFile(work / "junk.bin", PatternBytes(500, 9));

  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  DeviceFixture broken(o);
  broken.SetConfig("[nand]\nblocks = 32\nbad_blocks = [2]\n");
  auto page = broken.ReadPage(320);
  page[0] ^= 0xFF;
  broken.WritePage(320, page);
  DeviceFixture cutting(ProvisionedDevice());
  RefusesASecondTocWrite(cutting);
  WriteHostFile(work / "os/X7nk_r1.bin", BuildOsImage(PatternImage(100000)));

  // A capture of a boot of the device, the same with a line gone, for compare.
  const fs::path copy = work / "copy";
  fs::copy(dev.dir(), copy, fs::copy_options::recursive);
  ASSERT_EQ(RunCommand(std::string(QELM_BINARY_DIR) + "/qelmshell --device " + Quoted(copy) +
                       " --quiet >/dev/null")
                .exit,
            0);
  const fs::path capture = copy / "log/trace.log";
  const std::vector<std::uint8_t> captured = ReadHostFile(capture);
  std::string shortened(captured.begin(), captured.end());
  const std::size_t start = shortened.find("QelmShell Start");
  ASSERT_NE(start, std::string::npos);
  shortened.erase(start, shortened.find('\n', start) + 1 - start);
  WriteHostFile(work / "short.log", shortened);
  const fs::path wine = fs::path(QELM_SOURCE_DIR) / "tests/tools/data/qelmprobe-wine.txt";

  const std::string d = " --device " + Quoted(dev.dir());
  const std::string p = Quoted(pkg);
  const std::vector<Result> results = {
      {"check", "check " + p + " --json"},
      {"check", "check " + p + " --device " + Quoted(broken.dir()) + " --json"},
      {"check", "check " + Quoted(work / "empty") + " --json"},
      {"map", "map " + Quoted(dev.dir()) + " --json"},
      {"map", "map " + Quoted(broken.dir()) + " --json"},
      {"toc", "toc " + Quoted(dev.dir()) + " --json"},
      {"toc", "toc " + Quoted(broken.dir()) + " --json"},
      {"bin-info", "bin info " + Quoted(work / "nk.bin") + " --json"},
      {"bin-info", "bin info " + Quoted(work / "junk.bin") + " --json"},
      {"try", "try " + p + d + " --json"},
      {"try", "try " + p + " --device " + Quoted(broken.dir()) + " --json --no-map"},
      {"try", "try " + Quoted(work / "empty") + d + " --json"},
      {"try", "try " + p + d + " --json --power-cut-sweep --sweep-step 7 --quiet --shard 1/2"},
      {"try", "try " + Quoted(work / "os") + " --device " + Quoted(cutting.dir()) +
                  " --json --power-cut-sweep --quiet --no-map"},
      {"try",
       "try " + Quoted(work / "os") + " --device " + Quoted(cutting.dir()) + " --json --cut 10"},
      {"compare", "compare " + Quoted(capture) + d + " --json"},
      {"compare",
       "compare " + Quoted(capture) + " " + Quoted(work / "short.log") + " --json --verbose"},
      {"probe-compare", "probe-compare " + Quoted(wine) + " --json"},
      {"probe-compare", "probe-compare " + Quoted(wine) + d + " --json"},
      // Against an update key, the unsigned package's faults lie in its signature.
      {"check", "check " + p + " --key " + Quoted(work / "k.pub") + " --json"},
  };
  ASSERT_EQ(RunTool("keygen " + Quoted(work / "k") + " 2>/dev/null").exit, 0);
  std::string pairs;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const fs::path out = work / ("result-" + std::to_string(i) + ".json");
    const ToolResult r = RunTool(results[i].args + " >" + Quoted(out), {}, false);
    EXPECT_LE(r.exit, 1) << results[i].args;
    EXPECT_FALSE(ReadHostFile(out).empty()) << results[i].args;
    pairs += " " + std::string(results[i].schema) + ".schema.json=" + Quoted(out);
  }
  // sweep-merge gives the object of the whole sweep from its shards.
  const fs::path second = work / "shard-2.json";
  RunTool("try " + p + d + " --json --power-cut-sweep --sweep-step 7 --quiet --shard 2/2 >" +
              Quoted(second),
          {}, false);
  const fs::path merged = work / "merged.json";
  RunTool("sweep-merge " + Quoted(work / "result-12.json") + " " + Quoted(second) + " --json >" +
              Quoted(merged),
          {}, false);
  pairs += " try.schema.json=" + Quoted(merged);

  const fs::path source = QELM_SOURCE_DIR;
  const ToolResult v =
      RunCommand(Quoted(python) + " " + Quoted(source / "tests/tools/validate_json.py") + " " +
                 Quoted(source / "docs/schemas") + pairs + " 2>&1");
  EXPECT_EQ(v.exit, 0) << v.out;
}

}  // namespace
}  // namespace qelm::testing
