// Trees as deep as a path buffer allows, walked on the device's stack: a walk whose stack grew
// with the depth would overflow it and crash the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/file_tree_check.h"
#include "appupdate/file_tree_copy.h"
#include "appupdate/file_tree_delete.h"
#include "appupdate/file_tree_size.h"
#include "platform/path_buffer.h"
#include "sim/host_helpers.h"

namespace qelm::testing {
namespace {

using appupdate::CheckExeFile;
using appupdate::CopyExeFile;
using appupdate::DeleteAllFile;
using appupdate::GetFolderSize;

// The deepest chain of one-letter folders below root (which ends in "\") whose innermost folder
// can still be listed ("*.*" appended) and whose file "f" still fits a path buffer.
std::string DeepestChain(const std::string& root) {
  std::string path = root;
  while (path.size() + 2 + 3 < PathBuffer::kCapacity) path += "a\\";
  return path;
}

// Whole lines, where CountLines of event_query.h counts the lines that hold a text.
size_t CountExactLines(const std::vector<std::string>& trace, const std::string& line) {
  size_t n = 0;
  for (const std::string& t : trace) n += t == line ? 1 : 0;
  return n;
}

TEST(DeepTree, IsCopiedVerifiedSizedAndDeletedOnTheDeviceStack) {
  DeviceFixture dev;
  const std::string source = "\\flashdisk\\s\\";
  const std::string deepest = DeepestChain(source);
  ASSERT_LE(deepest.size() + 3, PathBuffer::kCapacity - 1);
  ASSERT_GT(deepest.size() + 2 + 3, PathBuffer::kCapacity - 1) << "one more level would not fit";
  const size_t levels = (deepest.size() - source.size()) / 2;
  ASSERT_GT(levels, 120u);
  dev.WriteFile(deepest + "f", "deep");
  dev.WriteFile(source + "top.txt", "top");
  dev.MakeDir("\\NAND\\d");
  Context& ctx = dev.Start();

  int copied = 0, same = 0, targetGone = 0, sourceGone = 0;
  float size = 0;
  dev.OnDeviceStack([&] {
    copied = CopyExeFile(ctx, hosttest::U(source).c_str(), u"\\NAND\\d\\");
    same = CheckExeFile(ctx, hosttest::U(source).c_str(), u"\\NAND\\d\\");
    size = GetFolderSize(ctx, u"\\NAND\\d\\");
    targetGone = DeleteAllFile(ctx, u"\\NAND\\d");
    sourceGone = DeleteAllFile(ctx, u"\\flashdisk\\s");
  });
  dev.Finish();

  EXPECT_EQ(copied, 1);
  EXPECT_EQ(same, 1);
  EXPECT_EQ(size, 7.0f);
  EXPECT_EQ(targetGone, 1);
  EXPECT_EQ(sourceGone, 1);
  const auto trace = dev.Trace();
  // Every folder of the chain is entered and left once by each walk that prints.
  EXPECT_EQ(CountExactLines(trace, "OSUPDATE: -CopyExeFile "), levels + 1);
  EXPECT_EQ(CountExactLines(trace, "OSUPDATE: -CheckExeFile "), levels + 1);
  EXPECT_EQ(CountExactLines(trace, "Copy: " + deepest + "f "), 1u);
  EXPECT_EQ(CountExactLines(trace, "CheckExeFile: size 4 - 4 "), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dev.Host("\\NAND\\d")));
  EXPECT_TRUE(std::filesystem::is_empty(dev.Host("\\flashdisk\\s")));
  EXPECT_TRUE(dev.Violations().empty());
}

// One level deeper the innermost folder cannot be listed: each walk refuses it, and every level
// above says so, as a failure anywhere in a tree does.
TEST(DeepTree, OneLevelTooDeepIsRefusedAtEveryLevel) {
  DeviceFixture dev;
  const std::string source = "\\flashdisk\\s\\";
  const std::string tooDeep = DeepestChain(source) + "a\\";
  dev.WriteFile(tooDeep + "f", "deep");
  dev.MakeDir("\\NAND\\d");
  Context& ctx = dev.Start();

  int copied = -1, deleted = -1;
  dev.OnDeviceStack([&] {
    copied = CopyExeFile(ctx, hosttest::U(source).c_str(), u"\\NAND\\d\\");
    deleted = DeleteAllFile(ctx, u"\\flashdisk\\s");
  });
  dev.Finish();

  EXPECT_EQ(copied, 0);
  EXPECT_EQ(deleted, 0);
  const auto trace = dev.Trace();
  // The root and each folder of the chain, the innermost entered before it is refused.
  const size_t folders = (tooDeep.size() - source.size()) / 2 + 1;
  EXPECT_EQ(CountExactLines(trace, "OSUPDATE: +CopyExeFile " + tooDeep + " \\NAND\\d\\" +
                                       tooDeep.substr(source.size()) + " "),
            1u);
  EXPECT_EQ(CountExactLines(trace, "CopyExeFile: CopyExeFile fail "), folders);
  EXPECT_EQ(CountExactLines(trace, "OSUPDATE: -CopyExeFile "), 0u);
  // The deletion refuses the same innermost folder, and keeps its file.
  EXPECT_EQ(CountExactLines(trace, "DeleteAllFile: DeleteAllFile fail "), folders);
  EXPECT_TRUE(std::filesystem::exists(dev.Host(tooDeep + "f")));
  EXPECT_TRUE(dev.Violations().empty());
}

// A whole boot with an application package nested as deep as the package folder allows: the
// update copies, verifies and deletes it on the device's stack, and the package goes.
TEST(DeepTree, AnApplicationPackageAsDeepAsPathsAllowIsApplied) {
  DeviceFixture dev;
  const std::string apps = kAppData + "\\apps\\";
  const std::string deepest = DeepestChain(apps);
  dev.WriteFile("\\NAND\\apps\\ZunTask.exe", "old application");
  dev.WriteFile(apps + "ZunTask.exe", "new application");
  dev.WriteFile(deepest + "f", "deep");
  dev.Boot();

  const std::string installed = "\\NAND\\apps\\" + deepest.substr(apps.size()) + "f";
  EXPECT_TRUE(std::filesystem::exists(dev.Host(installed)));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\TX90R-Update")));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountExactLines(trace, "CopyAPPFiles: CheckExeFile fail "), 0u);
  EXPECT_EQ(CountExactLines(trace, "DeleteAllFile: DeleteAllFile fail "), 0u);
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
