// Detection of application data in the update package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/app_detect.h"
#include "core/update_folder.h"
#include "sim/device_text.h"

namespace qelm::testing {
namespace {

using appupdate::IsExistAPPS;

// The flag is seeded with 0x6 so that an untouched value can be told from a cleared one. Without
// an update folder the detection returns 0 before it writes the flag, so the flag means something
// only after a return of 1.
TEST(AppDetect, NoUpdateFolderKeepsTheFlag) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  ctx.st.gdwAppFolderFlag = 0x6;  // what an earlier detection left
  EXPECT_EQ(IsExistAPPS(ctx, 1), 0);
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, 0x6u);
  dev.Finish();
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"QelmShell: +IsExistAPPS ",
                                                   "QelmShell: -IsExistAPPS FALSE"}));
  EXPECT_TRUE(dev.Violations().empty());
}

// An empty APP_DATA still counts as found: the result is 1 while the flag drops from the seeded
// 0x6 to 0. The detection therefore sets the flag afresh and does not add bits to an older value.
TEST(AppDetect, EmptyAppDataIsFoundWithNoFolderFlagged) {
  DeviceFixture dev;
  dev.MakeDir(kAppData);
  Context& ctx = dev.Start();
  ctx.st.gdwAppFolderFlag = 0x6;
  EXPECT_EQ(IsExistAPPS(ctx, 1), 1);
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, 0u);
  dev.Finish();
  EXPECT_EQ(dev.Trace(),
            (std::vector<std::string>{"QelmShell: +IsExistAPPS ", "QelmShell: -IsExistAPPS "}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppDetect, AllFourFoldersInTheirOrder) {
  DeviceFixture dev;
  // Created in another order, and an unknown folder beside them.
  for (const char* name : {"sound", "manual", "zunhelp", "apps", "extra"}) {
    dev.MakeDir(kAppData + "\\" + name);
  }
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistAPPS(ctx, 1), 1);
  // 0xF has one bit for each of the four known names. The folder "extra" gets neither a bit nor a
  // trace line.
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, 0xFu);
  dev.Finish();
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "QelmShell: +IsExistAPPS ",
                             "QelmShell: apps folder is exist ",
                             "QelmShell: zunhelp folder is exist ",
                             "QelmShell: manual folder is exist ",
                             "QelmShell: sound folder is exist ",
                             "QelmShell: -IsExistAPPS ",
                         }));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppDetect, PlainFileCountsAsAFolder) {
  DeviceFixture dev;
  // The match goes by name alone, so a plain file called "manual" sets its bit, while readme.txt
  // matches no known name and sets none.
  dev.WriteFile(kAppData + "\\manual", "not a folder");
  dev.WriteFile(kAppData + "\\readme.txt", "x");
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistAPPS(ctx, 1), 1);
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, appupdate::kManualBit);
  dev.Finish();
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"QelmShell: +IsExistAPPS ",
                                                   "QelmShell: manual folder is exist ",
                                                   "QelmShell: -IsExistAPPS "}));
}

TEST(AppDetect, SourceKindSelectsTheVolume) {
  DeviceFixture dev;
  dev.MakeDir(kAppData + "\\apps");
  // Each volume carries a different folder, so the resulting bit shows which one was searched:
  // sound for SD, apps for the flash disk.
  dev.MakeDir("\\SD\\TX90R-Update\\APP_DATA\\sound");
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistAPPS(ctx, 3), 1);
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, appupdate::kSoundBit);
  // Every kind that names no other root is the flash disk.
  EXPECT_EQ(IsExistAPPS(ctx, 7), 1);
  // The sound bit of the previous call is gone, as each successful detection replaces the flag.
  EXPECT_EQ(ctx.st.gdwAppFolderFlag, appupdate::kAppsBit);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());

  PathBuffer root;
  ASSERT_TRUE(BuildAppDataFolder(3, root));
  EXPECT_EQ(sim::ViewOf(root), u"\\SD\\TX90R-Update\\APP_DATA");
  ASSERT_TRUE(BuildAppDataFolder(1, root));
  EXPECT_EQ(sim::ViewOf(root), u"\\flashdisk\\TX90R-Update\\APP_DATA");
}

TEST(AppDetect, DetectionChangesNothing) {
  DeviceFixture dev;
  dev.WriteFile(kAppData + "\\apps\\ZunTask.exe", "new");
  const Tree before = dev.Tree("\\");
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistAPPS(ctx, 1), 1);
  dev.Finish();
  EXPECT_EQ(dev.Tree("\\"), before);
  // An equal tree could still hide a write that put the same content back, so the count of
  // mutating operations must be zero as well.
  EXPECT_EQ(dev.session().mutatingOps(), 0u);
}

}  // namespace
}  // namespace qelm::testing
