// Every call of each reference boot fails once, in turn, through the fault plan. Whatever fails,
// the boot runs to its end, breaks no rule of the device, and reports success only for what the
// device really holds; the application folder is the old one or the new one.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reliability/reference_boots.h"
#include "reliability/reliability_support.h"
#include "reliability/sweep_plan.h"

namespace qelm::reliability {
namespace {

bool HasCue(const BootRecord& r, const std::string& cue) {
  for (const std::string& c : r.cues()) {
    if (c == cue) return true;
  }
  return false;
}

// After a boot that went wrong, one clean boot must bring the identity back from what survived.
void ExpectIdentitySurvives(const Reference& ref, const fs::path& dir, const std::string& where) {
  if (IdentityOf(ReadNand(dir)) == ref.identity &&
      SysInfoMac(dir) == Text(Bytes(ref.identity.mac.begin(), ref.identity.mac.end()))) {
    return;
  }
  WriteConfig(dir, kBlocks, "");
  const BootRecord again = Boot(dir);
  const std::optional<Identity> id = IdentityOf(ReadNand(dir));
  ASSERT_TRUE(id.has_value()) << where << ": no TOC after a clean boot" << again.Tail();
  EXPECT_EQ(id->serial, ref.identity.serial) << where << ": the serial is lost";
  const std::string mac = SysInfoMac(dir);
  EXPECT_EQ(mac, Text(Bytes(id->mac.begin(), id->mac.end())))
      << where << ": the sys-info file and the TOC disagree";
}

void CheckOsUpdate(const Reference& ref, const fs::path& dir, const BootRecord& r,
                   const std::string& where) {
  const NandView nand = ReadNand(dir);
  if (r.rebootRequested()) {
    EXPECT_TRUE(HasCue(r, "reboot")) << where << r.Tail();
  }
  if (HasCue(r, "reboot")) {
    // The request itself may find the power driver closed: the new image then starts at the
    // next power-up, which is no false report.
    EXPECT_TRUE(FlashHolds(nand, ref.newOs))
        << where << ": success reported, but the flash does not hold the new image" << r.Tail();
    EXPECT_EQ(r.cues(), (std::vector<std::string>{"update_start", "success", "reboot"})) << where;
  } else if (HasCue(r, "update_start")) {
    EXPECT_TRUE(HasCue(r, "updatefail")) << where << ": a failed update must say so" << r.Tail();
  } else {
    // The package went unseen (its folder could not be searched): nothing may have changed.
    EXPECT_TRUE(FlashHolds(nand, ref.oldOs)) << where << ": unseen update changed the flash";
  }
  ExpectIdentitySurvives(ref, dir, where);
}

void CheckAppUpdate(const Reference& ref, const fs::path& dir, const BootRecord& r,
                    const std::string& where) {
  const Tree apps = FilesOf(TreeOf(dir, "\\NAND\\apps"));
  const Tree oldApps = FilesOf(ref.oldApps.at("apps"));
  const Tree newApps = FilesOf(ref.newApps.at("apps"));
  EXPECT_TRUE(apps == oldApps || NewOverOld(apps, oldApps, newApps))
      << where << ": \\NAND\\apps is neither the old nor the new tree:" << Describe(apps)
      << r.Tail();
  if (HasCue(r, "success")) {
    EXPECT_TRUE(NewOverOld(apps, oldApps, newApps)) << where << ": success, old apps";
    for (const char* f : {"zunhelp", "manual", "sound"}) {
      EXPECT_TRUE(Contains(TreeOf(dir, std::string("\\NAND\\") + f), ref.newApps.at(f)))
          << where << ": success, but " << f << " lacks the new files" << r.Tail();
    }
    EXPECT_EQ(ReadText(HostOf(dir, "\\NAND\\" + ref.extraName)), ref.extraContent) << where;
  } else if (HasCue(r, "update_start")) {
    EXPECT_TRUE(HasCue(r, "updatefail")) << where << ": a failed update must say so" << r.Tail();
  } else {
    // The package went unseen (its folder could not be searched): nothing may have changed.
    for (const char* f : kAppFolders) {
      EXPECT_EQ(FilesOf(TreeOf(dir, std::string("\\NAND\\") + f)), FilesOf(ref.oldApps.at(f)))
          << where << ": an unseen update changed " << f;
    }
  }
}

void CheckIdentity(const Reference& ref, const fs::path& dir, const BootRecord& r,
                   const std::string& where) {
  const bool orderGone = !Exists(dir, kMacChangeFile);
  ExpectIdentitySurvives(ref, dir, where);
  const std::optional<Identity> id = IdentityOf(ReadNand(dir));
  if (!id.has_value()) return;
  EXPECT_TRUE(id->mac == kOldMac || id->mac == kNewMac) << where << r.Tail();
  // A MAC change order that was consumed must have been carried out, unless the file could not
  // be read: that one is consumed all the same, by design.
  if (orderGone && !r.Traced("ReadFile K3MacAddr File fail")) {
    EXPECT_EQ(id->mac, kNewMac) << where << ": the MAC change file is gone but not applied"
                                << r.Tail();
  }
}

void CheckOutcome(const Reference& ref, const fs::path& dir, const BootRecord& r,
                  const std::string& where) {
  switch (ref.kind) {
    case Kind::kOsUpdate:
      return CheckOsUpdate(ref, dir, r, where);
    case Kind::kAppUpdate:
      return CheckAppUpdate(ref, dir, r, where);
    case Kind::kIdentity:
      return CheckIdentity(ref, dir, r, where);
  }
}

class FaultSweep : public ::testing::TestWithParam<Kind> {};

TEST_P(FaultSweep, EveryCallFailedOnceKeepsTheDeviceConsistent) {
  const std::unique_ptr<Reference> ref = MakeReference(GetParam());
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the reference device could not be prepared";
  TempDir work;

  // The reference boot: no fault, and it does what it is for.
  CloneDevice(ref->before->path(), work.path());
  const BootRecord reference = Boot(work.path());
  ASSERT_TRUE(reference.violations.empty()) << reference.Tail();
  ASSERT_TRUE(reference.reachedEnd) << reference.Tail();
  CheckOutcome(*ref, work.path(), reference, ref->name + " reference");
  if (ref->kind != Kind::kIdentity) {
    ASSERT_TRUE(HasCue(reference, "success")) << reference.Tail();
  }
  ASSERT_FALSE(::testing::Test::HasFailure());

  std::uint64_t failed = 0;
  int broken = 0;
  std::map<std::string, std::uint64_t> perKind;
  for (const auto& [kind, count] : reference.counts) {
    for (const std::uint64_t k : Sample(count)) {
      const std::string where =
          ref->name + ": " + Name(kind) + " #" + std::to_string(k) + " of " + std::to_string(count);
      CloneDevice(ref->before->path(), work.path());
      WriteConfig(work.path(), kBlocks, FaultToml(kind, k));
      const BootRecord r = Boot(work.path(), kind, k);
      ++failed;
      ++perKind[Name(kind)];
      ASSERT_TRUE(r.opened) << where;
      // The count here and the fault plan's own must mean the same call.
      EXPECT_TRUE(r.watchedSeen && r.watchedFailed)
          << where << ": the fault plan did not fail the call counted here" << r.Tail();
      EXPECT_TRUE(r.violations.empty()) << where << r.Tail();
      EXPECT_TRUE(r.reachedEnd) << where << ": the boot did not reach its end" << r.Tail();
      CheckOutcome(*ref, work.path(), r, where);
      // Past a few broken runs the rest only repeats them.
      if (::testing::Test::HasFailure() && ++broken >= 400) return;
    }
  }
  std::string summary;
  for (const auto& [name, n] : perKind) summary += " " + name + "=" + std::to_string(n);
  RecordProperty("calls_failed", static_cast<int>(failed));
  std::printf("[ sweep    ] %s: %llu calls failed (%s sweep):%s\n", ref->name.c_str(),
              static_cast<unsigned long long>(failed), FullSweep() ? "full" : "sampled",
              summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(ReferenceBoots, FaultSweep,
                         ::testing::Values(Kind::kOsUpdate, Kind::kAppUpdate, Kind::kIdentity),
                         [](const ::testing::TestParamInfo<Kind>& p) { return KindName(p.param); });

}  // namespace
}  // namespace qelm::reliability
