// What every reference boot leaves in nand.img, byte for byte: the hashes below were taken from
// boots of these devices and must not move when the way the simulated flash reaches its file
// changes (a mapping, a cache of the block in hand, the first write of a fresh device). Besides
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

namespace qelm::reliability {
namespace {

// 64-bit FNV-1a: simple enough to hold the values below for good.
std::uint64_t Fnv1a(const Bytes& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string Hex(std::uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::uint64_t NandHash(const fs::path& dir) {
  return Fnv1a(ReadNand(dir).raw);
}

struct PinCase {
  const char* name;
  Kind kind;
  // 0: the boot runs whole; k: the power goes before operation k + 1, and a boot without the cut
  // follows.
  std::uint64_t cutAfter;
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
  TempDir work;
  CloneDevice(ref->before->path(), work.path());
  WriteConfig(work.path(), kBlocks, c.cutAfter == 0 ? "" : PowerCutToml(c.cutAfter));
  const BootRecord boot = Boot(work.path());
  ASSERT_TRUE(boot.violations.empty()) << boot.Tail();
  ASSERT_EQ(boot.powerCut, c.cutAfter != 0) << boot.Tail();
  EXPECT_EQ(Hex(NandHash(work.path())), Hex(c.afterBoot)) << "after the boot";
  if (c.cutAfter == 0) return;
  WriteConfig(work.path(), kBlocks, "");
  const BootRecord recovery = Boot(work.path());
  ASSERT_TRUE(recovery.violations.empty()) << recovery.Tail();
  EXPECT_EQ(Hex(NandHash(work.path())), Hex(c.afterRecovery)) << "after the recovery";
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceBoots, NandImagePin,
    ::testing::Values(PinCase{"OsUpdate", Kind::kOsUpdate, 0, 0x0d3c7dc9764fd97a, 0},
                      PinCase{"AppUpdate", Kind::kAppUpdate, 0, 0x8e381d11acd99fc8, 0},
                      PinCase{"Identity", Kind::kIdentity, 0, 0xc1a6d7fa13c107ff, 0},
                      // The power goes before a page of block 1 (the bootloader), of block 6
                      // (the OS image), before the TOC block's erase, between that erase and
                      // the TOC page, and while the package is taken away.
                      PinCase{"OsUpdateCutInTheBootloader", Kind::kOsUpdate, 70, 0xac5f45b8d15f14ff,
                              0x0d3c7dc9764fd97a},
                      PinCase{"OsUpdateCutInTheOsImage", Kind::kOsUpdate, 330, 0xc70dd0eea2cff8ee,
                              0x0d3c7dc9764fd97a},
                      PinCase{"OsUpdateCutBeforeTheTocErase", Kind::kOsUpdate, 399,
                              0xc016b0ae009a2f70, 0x0d3c7dc9764fd97a},
                      PinCase{"OsUpdateCutAfterTheTocErase", Kind::kOsUpdate, 400,
                              0x3e287307ee9f2f7c, 0xc25c67d8cc0b0142},
                      PinCase{"OsUpdateCutInThePackageRemoval", Kind::kOsUpdate, 405,
                              0x0d3c7dc9764fd97a, 0x0d3c7dc9764fd97a}),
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
