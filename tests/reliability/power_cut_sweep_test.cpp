// The power goes before each mutating operation of a reference boot in turn; a boot without
// faults follows (for some cuts, itself cut once more and followed by a third). After recovery
// the application folders hold the new tree whole, no backup is left, nothing of the package is
// lost or half-applied, the OS image is the new one fully recorded, and the identity stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/reference_boots.h"
#include "reliability/reliability_support.h"
#include "reliability/sweep_plan.h"

namespace qelm::reliability {
namespace {

const std::string kUpdateFolder = testing::kUpdateDir;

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

// Cuts the power before each mutating operation of the boot on the device `before` in turn (a
// sample of them unless the full sweep runs); a boot without faults follows each cut (for some,
// itself cut once more and followed by a third), and the device must then hold the complete
// update of ref.
void CutEveryOperation(const Reference& ref, const fs::path& before, const std::string& name) {
  TempDir work;
  CloneDevice(before, work.path());
  const BootRecord reference = BootWith(work.path(), "");
  ASSERT_TRUE(reference.violations.empty()) << reference.Tail();
  CheckRecovered(ref, work.path(), name + " reference");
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
        name + ": cut before op " + std::to_string(k + 1) + " of " + std::to_string(ops);
    CloneDevice(before, work.path());
    const BootRecord cut = BootWith(work.path(), PowerCutToml(k));
    ++cuts;
    ASSERT_TRUE(cut.opened) << where;
    EXPECT_TRUE(cut.powerCut) << where << ": the power did not go";
    EXPECT_TRUE(cut.violations.empty()) << where << cut.Tail();
    CheckAfterCut(ref, work.path(), where);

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
    CheckRecovered(ref, work.path(), where + ", after recovery");
    if (::testing::Test::HasFailure() && ++broken >= 6) return;
  }
  ::testing::Test::RecordProperty("cuts", static_cast<int>(cuts));
  ::testing::Test::RecordProperty("recovery_boots", static_cast<int>(recoveries));
  std::printf(
      "[ sweep    ] %s: %llu of %llu ops cut (%s sweep), %llu recovery boots, %llu of them "
      "cut again\n",
      name.c_str(), static_cast<unsigned long long>(cuts), static_cast<unsigned long long>(ops),
      FullSweep() ? "full" : "sampled", static_cast<unsigned long long>(recoveries),
      static_cast<unsigned long long>(secondCuts));
}

class PowerCutSweep : public ::testing::TestWithParam<Kind> {};

TEST_P(PowerCutSweep, EveryCutRecoversToTheCompleteUpdate) {
  const std::unique_ptr<Reference> ref = MakeReference(GetParam());
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the reference device could not be prepared";
  CutEveryOperation(*ref, ref->before->path(), ref->name);
}

INSTANTIATE_TEST_SUITE_P(ReferenceBoots, PowerCutSweep,
                         ::testing::Values(Kind::kOsUpdate, Kind::kAppUpdate, Kind::kIdentity),
                         [](const ::testing::TestParamInfo<Kind>& p) { return KindName(p.param); });

// What earlier boots can leave behind for good: an entry the device cannot delete (here a link
// that leads out of the device folder, which the device does not see and whose folder cannot be
// removed) keeps the folder of a removed package.
enum class Leftover {
  kRemovalFolder,  // a first package with such an entry, applied and removed by this shell
  kOlderRemoval,   // the "APP_DEL" folder an older removal left inside the update folder
};

std::string LeftoverName(Leftover kind) {
  return kind == Leftover::kRemovalFolder ? "RemovalFolder" : "OlderRemoval";
}

void PrintTo(Leftover kind, std::ostream* out) {
  *out << LeftoverName(kind);
}

// The device before the boot under test: the application reference's device with what the
// leftover kind leaves, and then the reference package copied over what is left.
void PrepareLeftovers(const Reference& ref, Leftover kind, const fs::path& dir) {
  CloneDevice(ref.before->path(), dir);
  std::error_code ec;
  fs::remove_all(HostOf(dir, kUpdateFolder), ec);
  if (kind == Leftover::kRemovalFolder) {
    const std::string first = "the first package";
    testing::WriteDeviceFile(dir, kAppData + "\\apps\\ZunTask.exe",
                             Bytes(first.begin(), first.end()));
    testing::WriteUndeletable(dir, kAppData + "\\apps\\link");
    const BootRecord boot = BootWith(dir, "");
    EXPECT_TRUE(boot.violations.empty()) << boot.Tail();
  } else {
    testing::WriteUndeletable(dir, kUpdateFolder + "\\APP_DEL\\apps\\link");
    const std::string half = "half removed";
    testing::WriteDeviceFile(dir, kUpdateFolder + "\\APP_DEL\\zunhelp\\help2.txt",
                             Bytes(half.begin(), half.end()));
  }
  for (const char* f : kAppFolders) WriteTree(dir, kAppData + "\\" + f + "\\", ref.newApps.at(f));
  testing::WriteDeviceFile(dir, kAppData + "\\" + ref.extraName,
                           Bytes(ref.extraContent.begin(), ref.extraContent.end()));
}

class LeftoverPowerCutSweep : public ::testing::TestWithParam<Leftover> {};

// A second package copied over what an earlier one left, cut before each operation of its boot:
// no cut lets a later boot take what remains of a package for a package.
TEST_P(LeftoverPowerCutSweep, EveryCutRecoversToTheSecondPackage) {
  const std::unique_ptr<Reference> ref = MakeReference(Kind::kAppUpdate);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the reference device could not be prepared";
  TempDir before;
  PrepareLeftovers(*ref, GetParam(), before.path());
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the leftovers could not be prepared";
  CutEveryOperation(*ref, before.path(), ref->name + " over " + LeftoverName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoverPowerCutSweep,
                         ::testing::Values(Leftover::kRemovalFolder, Leftover::kOlderRemoval),
                         [](const ::testing::TestParamInfo<Leftover>& p) {
                           return LeftoverName(p.param);
                         });

}  // namespace
}  // namespace qelm::reliability
