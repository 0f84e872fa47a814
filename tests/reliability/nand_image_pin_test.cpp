// What every reference boot leaves in nand.img, byte for byte: the hashes below were taken from
// boots of these devices while the simulated flash still wrote through a mapping of its file, and
// must not move when the way it reaches the file changes (the block in hand kept in memory, the
// first write of a fresh device). Besides
// the three reference boots there is an OS update of many blocks with a bad one among them, so
// that a boot goes over far more of the file than one stretch of it, and boots cut by the power
// (the image as the cut leaves it and as the recovery after it leaves it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "reliability/reference_boots.h"
#include "reliability/reliability_support.h"
#include "sim/boot/boot_run.h"
#include "sim/device_init.h"
#include "support/fnv1a.h"

namespace qelm::reliability {
namespace {

std::string Hex(std::uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::uint64_t NandHash(const fs::path& dir) {
  const Bytes raw = ReadNand(dir).raw;
  return testing::Fnv1a(raw.data(), raw.size());
}

// The number of operations the boot of the device before does before the one described: where
// a power cut before that operation goes, found by name so that operations added elsewhere in
// the boot do not move it.
std::uint64_t OpsBefore(const fs::path& before, const std::string& what) {
  TempDir work;
  CloneDevice(before, work.path());
  std::uint64_t found = 0;
  sim::RunOptions options;
  options.onOperation = [&](std::uint64_t op, const std::string& described) {
    if (found == 0 && described == what) found = op;
  };
  boot::BootRecord record;
  std::string error;
  EXPECT_TRUE(boot::RunBoot(work.path(), options, &record, &error)) << error;
  EXPECT_NE(found, 0u) << "no operation \"" << what << "\" in the boot";
  return found == 0 ? 0 : found - 1;
}

struct PinCase {
  const char* name;
  Kind kind;
  // Empty: the boot runs whole; else the power goes before the operation so described, and a
  // boot without the cut follows.
  const char* cutBefore;
  std::uint64_t afterBoot;      // nand.img after the (cut) boot
  std::uint64_t afterRecovery;  // after the boot that follows a cut; unused without one
};

void PrintTo(const PinCase& c, std::ostream* out) {
  *out << c.name;
}

class NandImagePin : public ::testing::TestWithParam<PinCase> {};

TEST_P(NandImagePin, BootsLeaveTheImageTheyAlwaysLeft) {
  const PinCase& c = GetParam();
  const std::unique_ptr<Reference> ref = MakeReference(c.kind);
  const bool cut = *c.cutBefore != '\0';
  const std::uint64_t cutAfter = cut ? OpsBefore(ref->before->path(), c.cutBefore) : 0;
  ASSERT_EQ(cutAfter != 0, cut);
  TempDir work;
  CloneDevice(ref->before->path(), work.path());
  WriteConfig(work.path(), kBlocks, cut ? PowerCutToml(cutAfter) : "");
  const BootRecord boot = Boot(work.path());
  ASSERT_TRUE(boot.violations.empty()) << boot.Tail();
  ASSERT_EQ(boot.powerCut, cut) << boot.Tail();
  EXPECT_EQ(Hex(NandHash(work.path())), Hex(c.afterBoot)) << "after the boot";
  if (!cut) return;
  WriteConfig(work.path(), kBlocks, "");
  const BootRecord recovery = Boot(work.path());
  ASSERT_TRUE(recovery.violations.empty()) << recovery.Tail();
  EXPECT_EQ(Hex(NandHash(work.path())), Hex(c.afterRecovery)) << "after the recovery";
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceBoots, NandImagePin,
    ::testing::Values(
        PinCase{"OsUpdate", Kind::kOsUpdate, "", 0x0d3c7dc9764fd97a, 0},
        PinCase{"AppUpdate", Kind::kAppUpdate, "", 0x8e381d11acd99fc8, 0},
        PinCase{"Identity", Kind::kIdentity, "", 0xc1a6d7fa13c107ff, 0},
        // The power goes before a page of block 1 (the bootloader), of block 6 (the OS image),
        // before the TOC block's erase, between that erase and the TOC page, and while the
        // package is taken away.
        PinCase{"OsUpdateCutInTheBootloader", Kind::kOsUpdate, "IOCTL_FMD_WRITE_SECTOR page 124",
                0xac5f45b8d15f14ff, 0x0d3c7dc9764fd97a},
        PinCase{"OsUpdateCutInTheOsImage", Kind::kOsUpdate, "IOCTL_FMD_WRITE_SECTOR page 444",
                0xc70dd0eea2cff8ee, 0x0d3c7dc9764fd97a},
        PinCase{"OsUpdateCutBeforeTheTocErase", Kind::kOsUpdate, "IOCTL_FMD_ERASE_BLOCK block 5",
                0xc016b0ae009a2f70, 0x0d3c7dc9764fd97a},
        PinCase{"OsUpdateCutAfterTheTocErase", Kind::kOsUpdate, "IOCTL_FMD_WRITE_SECTOR page 320",
                0x3e287307ee9f2f7c, 0xc25c67d8cc0b0142},
        PinCase{"OsUpdateCutInThePackageRemoval", Kind::kOsUpdate,
                "move \\flashdisk\\TX90R-Update -> \\flashdisk\\TX90R-Del0", 0x0d3c7dc9764fd97a,
                0x0d3c7dc9764fd97a}),
    [](const ::testing::TestParamInfo<PinCase>& p) { return std::string(p.param.name); });

// An OS update of 3 MiB onto a device of 64 blocks with block 20 bad: the image takes blocks 6 to
// 31, passing over the bad one, and the TOC is written again.
TEST(NandImagePinLarge, AnOsUpdateOverManyBlocksLeavesTheImageItAlwaysLeft) {
  TempDir work;
  sim::InitOptions init;
  init.blocks = 64;
  init.force = true;
  std::string error;
  ASSERT_TRUE(sim::InitDevice(work.path(), init, &error)) << error;
  WriteConfig(work.path(), 64, "bad_blocks = [20]\n");
  testing::AddOsImage(work.path(), "X7nk_big.bin", testing::PatternImage(3 << 20, 0x10000, 7));
  const BootRecord boot = Boot(work.path());
  ASSERT_TRUE(boot.violations.empty()) << boot.Tail();
  EXPECT_EQ(Hex(NandHash(work.path())), Hex(0x0ef9365e986dc62b)) << "after the boot";
}

}  // namespace
}  // namespace qelm::reliability
