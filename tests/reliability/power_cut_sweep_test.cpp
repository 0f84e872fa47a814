// The power goes before each mutating operation of a reference boot in turn; a boot without
// faults follows (for some cuts, itself cut once more and followed by a third). After recovery
// the application folders hold the new tree whole, no backup is left, nothing of the package is
// lost or half-applied, the OS image is the new one fully recorded, and the identity stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reliability/reference_boots.h"
#include "reliability/reliability_support.h"
#include "reliability/sweep_plan.h"

namespace qelm::reliability {
namespace {

const std::string kUpdateFolder = "\\flashdisk\\TX90R-Update";

// Right after the cut, before any recovery: what may stand on the device.
void CheckAfterCut(const Reference& ref, const fs::path& dir, const std::string& where) {
  if (ref.kind == Kind::kOsUpdate) {
    const bool pending = Exists(dir, kUpdateFolder + "\\X7nk_r2.bin");
    EXPECT_TRUE(pending || FlashHolds(ReadNand(dir), ref.newOs))
        << where << ": the OS package is gone but the new image is not recorded";
  }
}

// After the recovery boot(s): the update is complete.
void CheckRecovered(const Reference& ref, const fs::path& dir, const std::string& where) {
  const NandView nand = ReadNand(dir);
  EXPECT_EQ(IdentityOf(nand), ref.identity) << where << ": the identity in the TOC";
  EXPECT_EQ(SysInfoMac(dir), Text(Bytes(ref.identity.mac.begin(), ref.identity.mac.end())))
      << where << ": the sys-info file";
  EXPECT_FALSE(Exists(dir, kUpdateFolder)) << where << ": the package is left behind";
  switch (ref.kind) {
    case Kind::kOsUpdate:
      EXPECT_TRUE(FlashHolds(nand, ref.newOs)) << where << ": the new OS image is not recorded";
      EXPECT_TRUE(BootloaderHolds(nand, ref.bootloader)) << where << ": the new bootloader";
      break;
    case Kind::kAppUpdate:
      for (const char* f : kAppFolders) {
        const Tree have = FilesOf(TreeOf(dir, std::string("\\NAND\\") + f));
        EXPECT_EQ(have, FilesOf(ref.newApps.at(f)))
            << where << ": \\NAND\\" << f << " is not the new tree:" << Describe(have);
      }
      EXPECT_EQ(ReadText(HostOf(dir, "\\NAND\\" + ref.extraName)), ref.extraContent) << where;
      EXPECT_FALSE(Exists(dir, "\\NAND\\apps_bk")) << where << ": a stale backup is left";
      break;
    case Kind::kIdentity:
      EXPECT_FALSE(Exists(dir, kMacChangeFile)) << where << ": the MAC change file is left";
      break;
  }
}

BootRecord BootWith(const fs::path& dir, const std::string& toml) {
  WriteConfig(dir, kBlocks, toml);
  return Boot(dir);
}

class PowerCutSweep : public ::testing::TestWithParam<Kind> {};

TEST_P(PowerCutSweep, EveryCutRecoversToTheCompleteUpdate) {
  const std::unique_ptr<Reference> ref = MakeReference(GetParam());
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the reference device could not be prepared";
  TempDir work;

  CloneDevice(ref->before->path(), work.path());
  const BootRecord reference = BootWith(work.path(), "");
  ASSERT_TRUE(reference.violations.empty()) << reference.Tail();
  CheckRecovered(*ref, work.path(), ref->name + " reference");
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::uint64_t ops = reference.ops;
  ASSERT_GT(ops, 1u);

  // after_ops = k cuts before operation k + 1; k = ops would cut nothing.
  std::uint64_t cuts = 0;
  std::uint64_t recoveries = 0;
  std::uint64_t secondCuts = 0;
  int broken = 0;
  const std::vector<std::uint64_t> plan = Sample(ops - 1, 16, 48, 32);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::uint64_t k = plan[i];
    const std::string where =
        ref->name + ": cut before op " + std::to_string(k + 1) + " of " + std::to_string(ops);
    CloneDevice(ref->before->path(), work.path());
    const BootRecord cut = BootWith(work.path(), PowerCutToml(k));
    ++cuts;
    ASSERT_TRUE(cut.opened) << where;
    EXPECT_TRUE(cut.powerCut) << where << ": the power did not go";
    EXPECT_TRUE(cut.violations.empty()) << where << cut.Tail();
    CheckAfterCut(*ref, work.path(), where);

    // Every eighth cut is followed by a recovery that is cut in its turn somewhere else.
    if (FullSweep() || i % 8 == 0) {
      // Early in the recovery, where it redoes what the cut boot left undone.
      const std::uint64_t j = (k * 7) % std::min<std::uint64_t>(ops, 64) + 1;
      const BootRecord again = BootWith(work.path(), PowerCutToml(j));
      ++recoveries;
      if (again.powerCut) ++secondCuts;
      EXPECT_TRUE(again.violations.empty())
          << where << ", then before op " << j + 1 << " of the recovery" << again.Tail();
    }
    const BootRecord recovery = BootWith(work.path(), "");
    ++recoveries;
    EXPECT_FALSE(recovery.powerCut) << where;
    EXPECT_TRUE(recovery.violations.empty()) << where << recovery.Tail();
    EXPECT_TRUE(recovery.reachedEnd) << where << recovery.Tail();
    CheckRecovered(*ref, work.path(), where + ", after recovery");
    if (::testing::Test::HasFailure() && ++broken >= 6) return;
  }
  RecordProperty("cuts", static_cast<int>(cuts));
  RecordProperty("recovery_boots", static_cast<int>(recoveries));
  std::printf(
      "[ sweep    ] %s: %llu of %llu ops cut (%s sweep), %llu recovery boots, %llu of them "
      "cut again\n",
      ref->name.c_str(), static_cast<unsigned long long>(cuts),
      static_cast<unsigned long long>(ops), FullSweep() ? "full" : "sampled",
      static_cast<unsigned long long>(recoveries), static_cast<unsigned long long>(secondCuts));
}

INSTANTIATE_TEST_SUITE_P(ReferenceBoots, PowerCutSweep,
                         ::testing::Values(Kind::kOsUpdate, Kind::kAppUpdate, Kind::kIdentity),
                         [](const ::testing::TestParamInfo<Kind>& p) { return KindName(p.param); });

}  // namespace
}  // namespace qelm::reliability
