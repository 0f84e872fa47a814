// The owners are built in place and never moved, so the device code refills one that outlives a
// call with reset(platform, handle) or allocate(): each must release what it held, exactly once.
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <string>

#include "support/device_fixture.h"
#include "support/fault_plan.h"

namespace qelm {
namespace {

RawHandle OpenForReading(Platform& p, const char16_t* path) {
  return p.createFile(path, kGenericRead, kShareRead, kOpenExisting, 0);
}

TEST(Owners, RefillingAHandleOwnerReleasesWhatItHeldExactlyOnce) {
  testing::DeviceFixture dev;
  dev.WriteFile("\\flashdisk\\a.txt", std::string("a"));
  dev.WriteFile("\\flashdisk\\b.txt", std::string("b"));
  Context& ctx = dev.Start();
  {
    File file;
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(file.platform(), nullptr);
    file.reset();  // nothing held, nothing released

    file.reset(ctx.pf, OpenForReading(ctx.pf, u"\\flashdisk\\a.txt"));
    ASSERT_TRUE(file.valid());
    const RawHandle first = file.get();
    file.reset(ctx.pf, OpenForReading(ctx.pf, u"\\flashdisk\\b.txt"));
    ASSERT_TRUE(file.valid());
    // The first handle is closed already: closing it again is refused.
    EXPECT_EQ(ctx.pf.closeHandle(first), 0);

    // A failed open leaves an owner that holds nothing, and releases nothing at its end.
    file.reset(ctx.pf, OpenForReading(ctx.pf, u"\\flashdisk\\missing.txt"));
    EXPECT_FALSE(file.valid());
    file.reset();
  }
  dev.Finish();
  // Only the deliberate second close above shows; nothing stayed open, nothing closed twice.
  ASSERT_EQ(dev.Violations().size(), 1u);
  EXPECT_NE(dev.Violations()[0].find("closed twice"), std::string::npos) << dev.Violations()[0];
}

TEST(Owners, ReallocatingAHeapBlockFreesTheOldBlockAndARefusalLeavesItEmpty) {
  testing::DeviceFixture dev;
  // The second allocation of 64 bytes is refused.
  dev.SetConfig(testing::Fault("alloc", 64, 2, "heap", 8));
  Context& ctx = dev.Start();
  {
    HeapBlock block;
    EXPECT_FALSE(block.valid());
    EXPECT_EQ(block.size(), 0u);
    ASSERT_TRUE(block.allocate(ctx.pf, 64));
    EXPECT_EQ(block.size(), 64u);
    block.bytes()[63] = 0xA5;
    // Refused: the block held before is freed all the same, and nothing is held now.
    EXPECT_FALSE(block.allocate(ctx.pf, 64));
    EXPECT_FALSE(block.valid());
    EXPECT_EQ(block.size(), 0u);
    ASSERT_TRUE(block.allocate(ctx.pf, 128));
    EXPECT_EQ(static_cast<void*>(block.as<std::uint32_t>()), static_cast<void*>(block.bytes()));
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm
