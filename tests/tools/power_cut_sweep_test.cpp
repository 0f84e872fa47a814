// The power-cut sweep's engine against the plain way of doing a cut (try --cut): a copy of the
// prepared device booted with [power_cut] after_ops = k, so that the simulated device itself cuts
// the power, then booted again. Every cut must give the same verdict and the same recovery (its
// trace, events and the state it left), one worker or several, and the prepared device, whose
// files the workers share, must come out as it went in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelmtool/inspect/device_snapshot.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/sweep/power_cut_sweep.h"
#include "qelmtool/sweep/single_cut.h"
#include "sim/boot/boot_run.h"
#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;
using tool::CutOutcome;
using tool::DeviceSnapshot;

struct SweepCase {
  const char* name;
  bool bootloader;
  std::uint64_t step;
  const char* faults = "";  // [[fault]] entries of device.toml, acting in every boot alike
};

// A device that has an application and a manual, and a package with an OS image, application
// data (a file of two copy pieces, a read-only one) and, in one case, a bootloader.
void Prepare(DeviceFixture& dev, bool bootloader) {
  dev.WriteFile("\\NAND\\manual\\old.txt", std::string("old manual"));
  AddOsImage(dev.dir(), "X7nk_r1.bin", PatternImage(150000));
  if (bootloader) AddBootloader(dev.dir(), "X7boot_r1.nb0", PatternBytes(20000, 2));
  const std::string app = std::string(kUpdateDir) + "\\APP_DATA\\";
  WriteDeviceFile(dev.dir(), app + "apps\\ZunTask.exe", PatternBytes(100000, 3));
  WriteDeviceFile(dev.dir(), app + "apps\\fixed.dat", PatternBytes(3000, 4));
  dev.SetReadOnly(app + "apps\\fixed.dat");
  WriteDeviceFile(dev.dir(), app + "manual\\new.txt", PatternBytes(500, 5));
}

// One cut the plain way, judged as the sweep judges it (as try --cut makes it).
CutOutcome PlainCut(const fs::path& prepared, const fs::path& dir, std::uint64_t k,
                    const DeviceSnapshot& oldState, const DeviceSnapshot& newState) {
  std::string error;
  std::error_code ec;
  fs::remove_all(dir, ec);
  tool::SingleCut cut;
  EXPECT_TRUE(tool::RunSingleCut(prepared, dir, k, oldState, newState, &cut, &error))
      << "after_ops " << k << ": " << error;
  return cut.outcome;
}

std::string Describe(const CutOutcome& c) {
  std::string s = "after_ops " + std::to_string(c.afterOps) +
                  (c.bootChainBroken ? " (boot chain broken)" : "") + " digest " +
                  std::to_string(c.recoveryDigest);
  for (const tool::PackageFault& p : c.problems) s += "\n  " + p.part + ": " + p.what;
  return s;
}

class PowerCutSweepEngine : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PowerCutSweepEngine, EveryCutAgreesWithTheDevicesOwnPowerCut) {
  const SweepCase& c = GetParam();
  sim::InitOptions init;
  init.blocks = 16;
  DeviceFixture prepared(init);
  Prepare(prepared, c.bootloader);
  if (*c.faults != '\0') prepared.SetConfig(std::string("[nand]\nblocks = 16\n") + c.faults);
  WorkDir work;
  std::string error;
  ASSERT_TRUE(tool::CopyFolder(prepared.dir(), work / "after", &error)) << error;
  DeviceSnapshot oldState;
  ASSERT_TRUE(tool::TakeSnapshot(prepared.dir(), &oldState, &error)) << error;
  // The reference boot names its operations as a cut before each would name it.
  std::vector<std::string> operations;
  sim::RunOptions naming;
  naming.onOperation = [&](std::uint64_t n, const std::string& what) {
    EXPECT_EQ(n, operations.size() + 1);
    operations.push_back(what);
  };
  boot::BootRecord reference;
  ASSERT_TRUE(boot::RunBoot(work / "after", naming, &reference, &error)) << error;
  ASSERT_EQ(operations.size(), reference.ops);
  ASSERT_TRUE(reference.violations.empty()) << reference.violations.front();
  DeviceSnapshot newState;
  ASSERT_TRUE(tool::TakeSnapshot(work / "after", &newState, &error)) << error;
  const std::vector<std::uint64_t> cuts = tool::SweepCuts(reference.ops, c.step);
  ASSERT_GT(cuts.size(), 20u);
  const auto before = Contents(prepared.dir());

  std::vector<CutOutcome> plain;
  for (const std::uint64_t k : cuts) {
    plain.push_back(PlainCut(prepared.dir(), work / "plain", k, oldState, newState));
    EXPECT_EQ(plain.back().before, operations[k]) << "after_ops " << k;
  }
  for (const unsigned jobs : {1u, 3u}) {
    tool::SweepOptions options;
    options.jobs = jobs;
    std::size_t reported = 0;
    options.progress = [&](std::size_t done, std::size_t total) {
      EXPECT_EQ(total, cuts.size());
      reported = done;
    };
    tool::SweepReport report;
    ASSERT_TRUE(tool::RunPowerCutSweep(prepared.dir(), work / ("sweep" + std::to_string(jobs)),
                                       oldState, newState, reference.ops, cuts, options, &report,
                                       &error))
        << error;
    EXPECT_EQ(reported, cuts.size());
    ASSERT_EQ(report.cuts.size(), plain.size()) << jobs << " jobs";
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const CutOutcome& got = report.cuts[i];
      EXPECT_TRUE(got.afterOps == plain[i].afterOps && got.problems == plain[i].problems &&
                  got.bootChainBroken == plain[i].bootChainBroken &&
                  got.recoveryDigest == plain[i].recoveryDigest)
          << jobs << " jobs\nsweep: " << Describe(got) << "\nplain: " << Describe(plain[i]);
    }
    EXPECT_EQ(Contents(prepared.dir()), before) << "the prepared device must not change";
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, PowerCutSweepEngine,
                         ::testing::Values(SweepCase{"OsImageAndApplicationEveryCut", false, 1},
                                           SweepCase{"WithBootloaderEveryFifthCut", true, 5},
                                           // A copy refused once in every boot: the engine's
                                           // trunks and recoveries meet it as the device does.
                                           SweepCase{"WithAFailingCopyEveryThirdCut", false, 3,
                                                     "[[fault]]\ntarget = \"fs\"\nop = \"copy\"\n"
                                                     "nth = 2\naction = \"fail\"\n"}),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return std::string(p.param.name);
                         });

// A recovery whose TOC records the new OS image over the new blocks but has lost the serial number
// and MAC address has an image that is fine and a device that lost its identity: it is told as
// that, not as an OS image problem.
TEST(PowerCutSweepJudge, ALostIdentityIsNoImageProblem) {
  DeviceSnapshot oldState;
  oldState.tocValid = true;
  oldState.flash.tocBlock = 1;
  oldState.flash.osArea = 2;
  DeviceSnapshot newState = oldState;
  newState.flash.tocBlock = 3;
  newState.flash.osArea = 4;
  newState.toc.id[3].dwTtlSectors = 74;
  newState.toc.bootCfg.DeviceSerial[15] = 7;
  newState.toc.bootCfg.MacAddress[0] = 0x1A02;
  DeviceSnapshot recovered = newState;
  recovered.flash.tocBlock = 5;
  recovered.toc.bootCfg = toc::BootCfg{};

  const std::vector<tool::PackageFault> problems =
      tool::JudgeRecovered(oldState, newState, recovered);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].part, tool::kPartDevice);
  EXPECT_NE(problems[0].what.find("identity is lost"), std::string::npos) << problems[0].what;

  recovered.toc.id[3].dwTtlSectors = 75;  // and now the record of the image differs too
  const std::vector<tool::PackageFault> image = tool::JudgeRecovered(oldState, newState, recovered);
  ASSERT_EQ(image.size(), 1u);
  EXPECT_EQ(image[0].part, tool::kPartOsImage);
}

}  // namespace
}  // namespace qelm::testing
