// The host programs as scripts drive them: qelmshell and qelmtool init, their exit codes and
// what they leave in a device folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/host_helpers.h"
#include "sim/nand_image.h"
#include "support/scratch_folder.h"
#include "tools/split_run.h"

namespace qelm {
namespace {

using testing::BuiltProgram;
using testing::RunSplit;
using Result = testing::SplitResult;

// Runs the built shell and tool as separate processes and checks exit code, standard output,
// standard error and the files left behind. Each test first has the tool's init make a device
// folder under the fixture's scratch folder, may then overwrite device.toml, and usually boots the
// folder through the shell. Init has to come first, since the later steps work on the nand.img and
// device.toml it writes. Exit codes are 0 for success, 2 for a refused command line or device
// folder, and 3 for a boot ended by a power cut.
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so a build without these
    // programs reports skipped tests, not failed ones.
    for (const char* p : {"qelmshell", "qelmtool"}) {
      if (!std::filesystem::exists(BuiltProgram(p)))
        GTEST_SKIP() << BuiltProgram(p) << " is not built";
    }
  }
  Result Shell(const std::string& args) { return RunSplit("qelmshell", args); }
  Result Tool(const std::string& args) { return RunSplit("qelmtool", args); }
  static std::string Q(const std::filesystem::path& p) { return testing::Quoted(p); }
  // GoogleTest builds a new fixture for each test, so several tests can use the name "dev" without
  // meeting each other's files.
  testing::ScratchFolder work_{"qelm-programs"};
};

TEST_F(Programs, InitMakesADeviceThatBoots) {
  const auto dir = work_ / "dev";
  Result init = Tool("init " + Q(dir) + " --blocks 64 --serial 0123456789 --mac 00:1A:2B:3C:4D:5E");
  ASSERT_EQ(init.exit, 0) << init.err;
  // The image size follows --blocks: 64 blocks of 64 * 2056 = 131584 bytes make 8421376 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir / "nand.img"), 64u * 64 * 2056);

  Result boot = Shell("--device " + Q(dir));
  EXPECT_EQ(boot.exit, 0) << boot.err;
  EXPECT_NE(boot.out.find("QelmShell Start 00:00:00 \r\n"), std::string::npos) << boot.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "log" / "trace.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "log" / "events.jsonl"));

  // The same folder boots a second time; --quiet drops the trace from standard output but keeps
  // the closing summary.
  Result quiet = Shell("--quiet --device " + Q(dir));
  EXPECT_EQ(quiet.exit, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("QelmShell Start"), std::string::npos);
  EXPECT_NE(quiet.out.find("violations: "), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("ops: "), std::string::npos) << quiet.out;
}

TEST_F(Programs, ExitCodesTellWhatHappened) {
  const auto dir = work_ / "dev";
  ASSERT_EQ(Tool("init " + Q(dir) + " --blocks 16").exit, 0);
  struct Case {
    const char* what;
    std::function<Result()> run;
    int code;
  };
  // The order matters: dir already holds a device, which the non-empty case needs, and --force
  // rebuilds it last. The other refused inits each name a folder of their own, so the refusal
  // can't come from a folder already in use.
  const Case cases[] = {
      {"shell --help", [&] { return Shell("--help"); }, 0},
      {"shell without --device", [&] { return Shell(""); }, 2},
      {"shell with an unknown option", [&] { return Shell("--device " + Q(dir) + " --fast"); }, 2},
      {"shell on a missing folder", [&] { return Shell("--device " + Q(work_ / "none")); }, 2},
      {"tool init --help", [&] { return Tool("init --help"); }, 0},
      {"tool init into a non-empty folder", [&] { return Tool("init " + Q(dir)); }, 2},
      {"tool init with nine serial digits",
       [&] { return Tool("init " + Q(work_ / "b") + " --serial 123456789"); }, 2},
      {"tool init with a bad MAC",
       [&] { return Tool("init " + Q(work_ / "c") + " --mac 00:11:22:33:44"); }, 2},
      {"tool init with too few blocks",
       [&] { return Tool("init " + Q(work_ / "d") + " --blocks 5"); }, 2},
      {"tool init with an unknown option",
       [&] { return Tool("init " + Q(work_ / "e") + " --colour"); }, 2},
      {"tool init --force", [&] { return Tool("init " + Q(dir) + " --blocks 16 --force"); }, 0},
  };
  for (const Case& c : cases) {
    const Result r = c.run();
    EXPECT_EQ(r.exit, c.code) << c.what << "\n" << r.err;
    if (c.code == 2) {
      EXPECT_FALSE(r.err.empty()) << c.what;
    }
    // The word "help" in the case's description selects this check, so rewording a description can
    // switch it off.
    if (c.code == 0 && std::string(c.what).find("help") != std::string::npos) {
      EXPECT_NE(r.out.find("--"), std::string::npos) << c.what;
    }
  }
}

TEST_F(Programs, ABrokenDeviceFolderIsOneLineOnStderr) {
  const auto dir = work_ / "dev";
  ASSERT_EQ(Tool("init " + Q(dir) + " --blocks 16").exit, 0);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // shell starts.
  std::ofstream(dir / "device.toml") << "[nand]\nblocks = 16\nbad_block = [3]\n";
  Result r = Shell("--device " + Q(dir));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("'nand.bad_block'"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // The bad setting is refused before the boot creates its log folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));

  // This text is valid by itself, but nand.img was made for 16 blocks, so the message must name
  // the image.
  std::ofstream(dir / "device.toml") << "[nand]\nblocks = 17\n";
  r = Shell("--device " + Q(dir));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("nand.img"), std::string::npos) << r.err;
}

TEST_F(Programs, APowerCutEndsTheBootWithThree) {
  const auto dir = work_ / "dev";
  ASSERT_EQ(Tool("init " + Q(dir) + " --blocks 16").exit, 0);
  // With nth = 2 the first matching call passes and the second cuts the power.
  std::ofstream(dir / "device.toml") << "[nand]\nblocks = 16\n[[fault]]\ntarget = \"QKP1:\"\n"
                                        "op = \"IOCTL_POWER_CONTROL\"\nnth = 2\n"
                                        "action = \"power-cut\"\n";
  Result r = Shell("--quiet --device " + Q(dir));
  EXPECT_EQ(r.exit, 3) << r.err;
  std::ifstream events(dir / "log" / "events.jsonl");
  std::string line;
  // Ends up as the final event, since nothing may be logged after the cut; it stays empty if no
  // log was written, which fails the check below.
  std::string last;
  while (std::getline(events, line)) last = line;
  EXPECT_NE(last.find("\"kind\":\"power_cut\""), std::string::npos) << last;
}

}  // namespace
}  // namespace qelm

namespace qelm {
namespace {

// The comments of device.toml line up whatever the block count's width; a setting too long for
// the column keeps its comment after it.
TEST_F(Programs, InitLinesUpTheCommentsOfDeviceToml) {
  for (const char* blocks : {"16", "100", "512"}) {
    const auto dir = work_ / (std::string("dev") + blocks);
    ASSERT_EQ(Tool("init " + Q(dir) + " --blocks " + blocks).exit, 0);
    std::ifstream in(dir / "device.toml");
    for (std::string line; std::getline(in, line);) {
      const std::size_t hash = line.find(" #");
      if (line.empty() || line[0] == '#' || hash == std::string::npos) continue;
      // Length of the setting without its padding: "blocks = 16" gives 11.
      const std::size_t setting = line.find_last_not_of(' ', hash) + 1;
      // The '#' belongs at index 27, so a setting of up to 25 characters leaves at least two
      // spaces before it; longer ones are exempt.
      if (setting < 26) {
        EXPECT_EQ(hash + 1, 27u) << blocks << ": " << line;
      }
    }
  }
}

}  // namespace
}  // namespace qelm
