// CopyExeFile: merging a tree into another, with its retry and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/file_tree_copy.h"

namespace qelm::testing {
namespace {

using appupdate::CopyExeFile;

// Copies trees with CopyExeFile on the simulated device and checks the result, the files left in
// the target and the printed lines. The tests go from a plain merge to the single retry after a
// failed copy, then to failures that stop the walk and rise through every level, and last to paths
// too long for the target. Each one prepares files and configuration before Start and calls Finish
// before it looks at the outcome.
constexpr char16_t kSrc[] = u"\\flashdisk\\src\\";
constexpr char16_t kDst[] = u"\\NAND\\dst\\";

TEST(TreeCopy, MergesIntoTheTargetAndReplacesAReadOnlyFile) {
  DeviceFixture dev;
  dev.WriteFile("\\flashdisk\\src\\a.txt", "new a");
  dev.WriteFile("\\flashdisk\\src\\empty.bin", "");
  dev.WriteFile("\\flashdisk\\src\\sub\\b.txt", "new b");
  dev.MakeDir("\\flashdisk\\src\\sub\\hollow");
  dev.WriteFile("\\NAND\\dst\\a.txt", "old a");
  // The read-only attribute makes the first copy fail; the attributes of the target are then
  // changed and the copy is tried again.
  dev.SetReadOnly("\\NAND\\dst\\a.txt");
  // This file has no counterpart in the source, so it shows that the copy merges and does not
  // clear the target first.
  dev.WriteFile("\\NAND\\dst\\only_here.txt", "kept");
  Context& ctx = dev.Start();
  EXPECT_EQ(CopyExeFile(ctx, kSrc, kDst), 1);
  dev.Finish();

  EXPECT_EQ(dev.Tree("\\NAND\\dst"), (Tree{{"a.txt", "new a"},
                                           {"empty.bin", ""},
                                           {"only_here.txt", "kept"},
                                           {"sub/b.txt", "new b"}}));
  // Tree lists files only, so the empty folder has to be checked on its own.
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\NAND\\dst\\sub\\hollow")));
  // The read-only file costs a second try but no line of its own.
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\ \\NAND\\dst\\ ",
                             "Copy: \\flashdisk\\src\\a.txt ",
                             "Copy: \\flashdisk\\src\\empty.bin ",
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\sub\\ \\NAND\\dst\\sub\\ ",
                             "Copy: \\flashdisk\\src\\sub\\b.txt ",
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\sub\\hollow\\ "
                             "\\NAND\\dst\\sub\\hollow\\ ",
                             "OSUPDATE: -CopyExeFile ",
                             "OSUPDATE: -CopyExeFile ",
                             "OSUPDATE: -CopyExeFile ",
                         }));
  EXPECT_TRUE(dev.Violations().empty());
}

// The result 1 means that nothing failed, not that something was copied: both calls print just
// their enter and leave lines.
TEST(TreeCopy, MissingOrEmptySourceIsNoFailure) {
  DeviceFixture dev;
  dev.MakeDir("\\flashdisk\\empty");
  Context& ctx = dev.Start();
  EXPECT_EQ(CopyExeFile(ctx, u"\\flashdisk\\missing\\", kDst), 1);
  EXPECT_EQ(CopyExeFile(ctx, u"\\flashdisk\\empty\\", u"\\NAND\\"), 1);
  dev.Finish();
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "OSUPDATE: +CopyExeFile \\flashdisk\\missing\\ \\NAND\\dst\\ ",
                             "OSUPDATE: -CopyExeFile ",
                             "OSUPDATE: +CopyExeFile \\flashdisk\\empty\\ \\NAND\\ ",
                             "OSUPDATE: -CopyExeFile ",
                         }));
  EXPECT_TRUE(dev.Violations().empty());
}

// Whether the target file exists decides which step reports the failure, and failLine is the line
// that step prints.
struct UnreadableCase {
  const char* name;
  bool targetExists;
  const char* failLine;
};

class TreeCopyUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

// A source file that another process holds: without a target file the attribute change fails
// too; with one, the second copy fails.
TEST_P(TreeCopyUnreadable, EndsTheCopyWithOneFailureLinePerLevel) {
  // The held file sits two folders down, with a.txt before it and later.txt and z.txt after it, so
  // one run shows what is kept, what is skipped and how the failure climbs.
  const UnreadableCase& c = GetParam();
  DeviceFixture dev;
  dev.WriteFile("\\flashdisk\\src\\a.txt", "a");
  dev.WriteFile("\\flashdisk\\src\\x\\y\\held.txt", "held");
  dev.WriteFile("\\flashdisk\\src\\x\\y\\later.txt", "later");
  dev.WriteFile("\\flashdisk\\src\\z.txt", "z");
  dev.MakeDir("\\NAND\\dst");
  // With a file in place the attribute change succeeds, which moves the failure on to the second
  // copy.
  if (c.targetExists) dev.WriteFile("\\NAND\\dst\\x\\y\\held.txt", "old");
  dev.SetConfig(HeldOpen("\\flashdisk\\src\\x\\y\\held.txt"));
  Context& ctx = dev.Start();
  EXPECT_EQ(CopyExeFile(ctx, kSrc, kDst), 0);
  dev.Finish();

  // What came before the failure stays copied; nothing after it is.
  Tree want{{"a.txt", "a"}};
  // The failed copy leaves the old content as it was. The entry is appended after a.txt to match
  // the order in which Tree lists the files.
  if (c.targetExists) want.push_back({"x/y/held.txt", "old"});
  EXPECT_EQ(dev.Tree("\\NAND\\dst"), want);
  // After the failing step, the levels of x and of the root add one line each. No level prints its
  // leave line, and "Copy:" appears once for the held file although the copy may be tried twice.
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\ \\NAND\\dst\\ ",
                             "Copy: \\flashdisk\\src\\a.txt ",
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\x\\ \\NAND\\dst\\x\\ ",
                             "OSUPDATE: +CopyExeFile \\flashdisk\\src\\x\\y\\ \\NAND\\dst\\x\\y\\ ",
                             "Copy: \\flashdisk\\src\\x\\y\\held.txt ",
                             c.failLine,
                             "CopyExeFile: CopyExeFile fail ",
                             "CopyExeFile: CopyExeFile fail ",
                         }));
  EXPECT_TRUE(dev.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeCopyUnreadable,
    ::testing::Values(
        UnreadableCase{
            "NoTargetFile", false,
            "QelmShell: CopyExeFile SetFileAttributes \\NAND\\dst\\x\\y\\held.txt fail "},
        UnreadableCase{"TargetFilePresent", true,
                       "QelmShell: CopyExeFile CopyFileEx \\flashdisk\\src\\x\\y\\held.txt fail "}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(TreeCopy, OneFailedCopyIsRetriedOnce) {
  DeviceFixture dev;
  dev.WriteFile("\\flashdisk\\src\\a.txt", "a");
  // The target file has to exist: the attribute change between the two tries fails without one, as
  // the NoTargetFile case shows, and the retry would not be reached.
  dev.WriteFile("\\NAND\\dst\\a.txt", "old");
  dev.SetConfig(FsFault("copy", "\\flashdisk\\src\\a.txt"));
  Context& ctx = dev.Start();
  EXPECT_EQ(CopyExeFile(ctx, kSrc, kDst), 1);
  dev.Finish();
  EXPECT_EQ(dev.Tree("\\NAND\\dst"), (Tree{{"a.txt", "a"}}));
  // The line is printed once per file, not once per try, and a failure that the retry makes good
  // leaves no trace.
  EXPECT_EQ(CountLines(dev.Trace(), "Copy: "), 1);
  EXPECT_EQ(CountLines(dev.Trace(), "fail"), 0);
}

TEST(TreeCopy, PathThatDoesNotFitFailsItsEntry) {
  DeviceFixture dev;
  // Fits below the short source folder, not below the longer target folder.
  const std::string name(240, 'n');
  // The source path has 13 + 240 = 253 characters and can be listed, while the target path would
  // need 37 + 240 = 277.
  const std::string target = "\\NAND\\" + std::string(30, 't') + "\\";
  dev.WriteFile("\\flashdisk\\s\\" + name, "long");
  // The folder is created without the trailing backslash, but CopyExeFile is given the path with
  // it, because names are appended directly.
  dev.MakeDir(target.substr(0, target.size() - 1));
  Context& ctx = dev.Start();
  const std::u16string target16(target.begin(), target.end());
  EXPECT_EQ(CopyExeFile(ctx, u"\\flashdisk\\s\\", target16.c_str()), 0);
  dev.Finish();
  const auto trace = dev.Trace();
  // The enter line and the failure are all there is: without a "Copy:" line, the entry was refused
  // before any copy was tried.
  ASSERT_EQ(trace.size(), 2u);
  // The line holds the bare name here, where a copy that was tried and failed prints the full
  // source path.
  EXPECT_EQ(trace[1], "QelmShell: CopyExeFile CopyFileEx " + name + " fail ");
  EXPECT_TRUE(dev.Tree(target.substr(0, target.size() - 1)).empty());
  EXPECT_TRUE(dev.Violations().empty());
}

// The same lengths as above, now for a folder: its target path would have 278 characters with the
// closing backslash.
TEST(TreeCopy, FolderPathThatDoesNotFitFailsTheCopy) {
  DeviceFixture dev;
  const std::string folder(240, 'p');
  const std::string target = "\\NAND\\" + std::string(30, 't') + "\\";
  dev.WriteFile("\\flashdisk\\s\\" + folder + "\\f.txt", "deeper");
  dev.MakeDir(target.substr(0, target.size() - 1));
  Context& ctx = dev.Start();
  const std::u16string target16(target.begin(), target.end());
  EXPECT_EQ(CopyExeFile(ctx, u"\\flashdisk\\s\\", target16.c_str()), 0);
  dev.Finish();
  const auto trace = dev.Trace();
  // The one enter line belongs to the root, so the subfolder is refused before the walk goes into
  // it. The root then reports the failure just as it would for one from deeper down.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1], "CopyExeFile: CopyExeFile fail ");
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
