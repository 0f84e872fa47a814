// DeleteAllFile: emptying a folder tree while keeping the folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/file_tree_delete.h"

namespace qelm::testing {
namespace {

using appupdate::DeleteAllFile;

// A result of 1 means success. Read-only files sit both directly in the folder and two levels
// down, so they must go at the top level and inside the recursion alike.
TEST(TreeDelete, EmptiesTheTreeReadOnlyFilesIncludedAndKeepsTheFolder) {
  DeviceFixture dev;
  dev.WriteFile("\\NAND\\old\\a.txt", "a");
  dev.WriteFile("\\NAND\\old\\ro.txt", "ro");
  dev.SetReadOnly("\\NAND\\old\\ro.txt");
  dev.WriteFile("\\NAND\\old\\sub\\deep\\b.txt", "b");
  dev.SetReadOnly("\\NAND\\old\\sub\\deep\\b.txt");
  // A folder with no files in it: the tree counts as emptied only if this one is removed too.
  dev.MakeDir("\\NAND\\old\\hollow");
  Context& ctx = dev.Start();
  EXPECT_EQ(DeleteAllFile(ctx, u"\\NAND\\old"), 1);
  dev.Finish();
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\NAND\\old")));
  EXPECT_TRUE(std::filesystem::is_empty(dev.Host("\\NAND\\old")));
  EXPECT_TRUE(dev.Trace().empty());  // no entry or exit lines
  EXPECT_TRUE(dev.Violations().empty());
}

// With nothing to empty, the call still returns 1 and traces no line.
TEST(TreeDelete, MissingFolderIsNoFailure) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  EXPECT_EQ(DeleteAllFile(ctx, u"\\NAND\\none"), 1);
  dev.Finish();
  EXPECT_TRUE(dev.Trace().empty());
}

TEST(TreeDelete, FolderThatCannotBeRemovedIsReportedAndTheRestGoes) {
  DeviceFixture dev;
  dev.WriteFile("\\NAND\\old\\a\\f.txt", "f");
  dev.WriteFile("\\NAND\\old\\b\\g.txt", "g");
  dev.WriteFile("\\NAND\\old\\c.txt", "c");
  // Only the removal of folder a fails; the file inside it can still be deleted.
  dev.SetConfig(FsFault("rmdir", "\\NAND\\old\\a"));
  Context& ctx = dev.Start();
  // A folder that stays behind is traced but does not change the result, unlike a file that cannot
  // be deleted, which gives 0.
  EXPECT_EQ(DeleteAllFile(ctx, u"\\NAND\\old"), 1);
  dev.Finish();
  EXPECT_EQ(dev.Trace(),
            (std::vector<std::string>{"DeleteAllFile: RemoveDirectory \\NAND\\old\\a fail "}));
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\NAND\\old\\a")));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\old\\b")));
  // Folder a still exists here, so an empty Tree means that no files are left, not that no folders
  // are.
  EXPECT_TRUE(dev.Tree("\\NAND\\old").empty());
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(TreeDelete, FileThatCannotBeDeletedStopsWithOneLinePerLevel) {
  DeviceFixture dev;
  dev.WriteFile("\\NAND\\old\\a.txt", "a");
  dev.WriteFile("\\NAND\\old\\m\\n\\held.txt", "held");
  dev.WriteFile("\\NAND\\old\\m\\n\\later.txt", "later");
  dev.WriteFile("\\NAND\\old\\z.txt", "z");
  dev.SetConfig(HeldOpen("\\NAND\\old\\m\\n\\held.txt"));
  Context& ctx = dev.Start();
  EXPECT_EQ(DeleteAllFile(ctx, u"\\NAND\\old"), 0);
  dev.Finish();
  // The innermost call, on n, names the file; the calls on m and then old each add a line as the 0
  // passes up, so three levels give three lines.
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "DeleteAllFile: DeleteFile \\NAND\\old\\m\\n\\held.txt fail ",
                             "DeleteAllFile: DeleteAllFile fail ",
                             "DeleteAllFile: DeleteAllFile fail ",
                         }));
  // Deleted before the failure; kept after it.
  EXPECT_EQ(dev.Tree("\\NAND\\old"),
            (Tree{{"m/n/held.txt", "held"}, {"m/n/later.txt", "later"}, {"z.txt", "z"}}));
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
