// CheckExeFile: every file of a tree compared with its copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/file_tree_check.h"
#include "sim/boot/forwarding_platform.h"

namespace qelm::testing {
namespace {

using appupdate::CheckExeFile;

// Runs CheckExeFile over a source tree and its copy on the simulated device and pins down the
// return value together with the trace. The table cases share one body: files and configuration
// are set up first, Start yields the Context for the call, and Finish comes before the trace and
// the violations are read. The walk follows the source, so extra files in the copy do not count.
// The later tests cover folders, and wrap the simulated platform in small forwarding classes to
// alter reads or watch allocations while the device state stays shared.
constexpr char16_t kSrc[] = u"\\flashdisk\\src\\";
constexpr char16_t kCpy[] = u"\\NAND\\cpy\\";
const std::string kEnter = "OSUPDATE: +CheckExeFile \\flashdisk\\src\\ \\NAND\\cpy\\ ";
const std::string kLeave = "OSUPDATE: -CheckExeFile ";

// Only the last byte varies, so Bytes(100, 'x') and Bytes(100, 'y') agree in 99 bytes and differ
// at index 99. The guard matters because back() on an empty string is undefined.
std::string Bytes(std::size_t n, char last) {
  std::string s(n, 'b');
  if (n > 0) s.back() = last;
  return s;
}

// One run of the check: result is 1 when everything matches and 0 on the first failure, and trace
// holds the complete expected output in order.
struct CheckCase {
  const char* name;
  Tree source;  // below \flashdisk\src
  Tree copy;    // below \NAND\cpy
  // Configuration text that injects a held file or a failing read; when empty, SetConfig is not
  // called at all.
  std::string toml;
  int result;
  std::vector<std::string> trace;
};

class TreeCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TreeCheck, ComparesTheSourceTreeWithItsCopy) {
  const CheckCase& c = GetParam();
  DeviceFixture dev;
  for (const auto& [path, bytes] : c.source) dev.WriteFile("\\flashdisk\\src\\" + path, bytes);
  // The root of the copy exists even when c.copy is empty, so FileMissingFromTheCopy is about the
  // missing file and not about a missing folder.
  dev.MakeDir("\\NAND\\cpy");
  for (const auto& [path, bytes] : c.copy) dev.WriteFile("\\NAND\\cpy\\" + path, bytes);
  if (!c.toml.empty()) dev.SetConfig(c.toml);
  Context& ctx = dev.Start();
  EXPECT_EQ(CheckExeFile(ctx, kSrc, kCpy), c.result);
  dev.Finish();
  // Comparing the whole trace also proves what was not printed: a failing walk has no leave line,
  // and no later file was looked at.
  EXPECT_EQ(dev.Trace(), c.trace);
  EXPECT_TRUE(dev.Violations().empty());
}

// A failure ends its level without the leave line, and each level above adds one "CheckExeFile
// fail". In DifferenceDeepInTheTree the differing file lies two folders down, so two such lines
// follow, and z.txt never gets a size line. The CreateFile line names the source path even when it
// is the copy that cannot be opened, while the ReadFile line names the file whose read failed. The
// size line comes before the reads, so a size mismatch is settled without comparing contents.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeCheck,
    ::testing::Values(
        CheckCase{"IdenticalTrees",
                  {{"a.txt", "abc"}},
                  {{"a.txt", "abc"}, {"only_in_copy.txt", "ignored"}},
                  "",
                  1,
                  {kEnter, "CheckExeFile: size 3 - 3 ", kLeave}},
        CheckCase{"EmptyFilesAreEqual",
                  {{"e", ""}},
                  {{"e", ""}},
                  "",
                  1,
                  {kEnter, "CheckExeFile: size 0 - 0 ", kLeave}},
        CheckCase{"FileMissingFromTheCopy",
                  {{"a.txt", "abc"}},
                  {},
                  "",
                  0,
                  {kEnter, "CheckExeFile: CreateFile fail \\flashdisk\\src\\a.txt "}},
        CheckCase{"CopyHeldOpenElsewhere",
                  {{"a.txt", "abc"}},
                  {{"a.txt", "abc"}},
                  HeldOpen("\\NAND\\cpy\\a.txt"),
                  0,
                  {kEnter, "CheckExeFile: CreateFile fail \\flashdisk\\src\\a.txt "}},
        CheckCase{"SizesDiffer",
                  {{"a.txt", "abc"}},
                  {{"a.txt", "abcd"}},
                  "",
                  0,
                  {kEnter, "CheckExeFile: size 3 - 4 ", "CheckExeFile: file size is not match "}},
        CheckCase{"LastByteDiffers",
                  {{"a.bin", Bytes(100, 'x')}},
                  {{"a.bin", Bytes(100, 'y')}},
                  "",
                  0,
                  {kEnter, "CheckExeFile: size 100 - 100 ",
                   "CheckExeFile: Two files are not same \\flashdisk\\src\\a.bin and "
                   "\\NAND\\cpy\\a.bin fail "}},
        // Larger files are compared in pieces; the last byte lies in a piece of its own.
        CheckCase{"LastByteDiffersPastTheFirstPiece",
                  {{"a.bin", Bytes(65537, 'x')}},
                  {{"a.bin", Bytes(65537, 'y')}},
                  "",
                  0,
                  {kEnter, "CheckExeFile: size 65537 - 65537 ",
                   "CheckExeFile: Two files are not same \\flashdisk\\src\\a.bin and "
                   "\\NAND\\cpy\\a.bin fail "}},
        CheckCase{"LargeEqualFiles",
                  {{"a.bin", Bytes(200000, 'x')}},
                  {{"a.bin", Bytes(200000, 'x')}},
                  "",
                  1,
                  {kEnter, "CheckExeFile: size 200000 - 200000 ", kLeave}},
        CheckCase{"ReadOfTheCopyFails",
                  {{"a.txt", "abc"}},
                  {{"a.txt", "abc"}},
                  FsFault("read", "\\NAND\\cpy\\a.txt"),
                  0,
                  {kEnter, "CheckExeFile: size 3 - 3 ",
                   "CheckExeFile: ReadFile \\NAND\\cpy\\a.txt fail "}},
        CheckCase{"ReadOfTheSourceFails",
                  {{"a.txt", "abc"}},
                  {{"a.txt", "abc"}},
                  FsFault("read", "\\flashdisk\\src\\a.txt"),
                  0,
                  {kEnter, "CheckExeFile: size 3 - 3 ",
                   "CheckExeFile: ReadFile \\flashdisk\\src\\a.txt fail "}},
        CheckCase{"DifferenceDeepInTheTree",
                  {{"x/y/a.txt", "abc"}, {"z.txt", "z"}},
                  {{"x/y/a.txt", "abd"}, {"z.txt", "z"}},
                  "",
                  0,
                  {kEnter, "OSUPDATE: +CheckExeFile \\flashdisk\\src\\x\\ \\NAND\\cpy\\x\\ ",
                   "OSUPDATE: +CheckExeFile \\flashdisk\\src\\x\\y\\ \\NAND\\cpy\\x\\y\\ ",
                   "CheckExeFile: size 3 - 3 ",
                   "CheckExeFile: Two files are not same \\flashdisk\\src\\x\\y\\a.txt and "
                   "\\NAND\\cpy\\x\\y\\a.txt fail ",
                   "CheckExeFile: CheckExeFile fail ", "CheckExeFile: CheckExeFile fail "}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The check can write: a folder the copy lacks is created and then walked, so a missing empty
// folder does not count as a difference.
TEST(TreeCheckFolders, SubfolderMissingFromTheCopyIsCreated) {
  DeviceFixture dev;
  dev.MakeDir("\\flashdisk\\src\\hollow\\deeper");
  dev.MakeDir("\\NAND\\cpy");
  Context& ctx = dev.Start();
  EXPECT_EQ(CheckExeFile(ctx, kSrc, kCpy), 1);
  dev.Finish();
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\NAND\\cpy\\hollow\\deeper")));
  // Three folders are walked (src, hollow and deeper), each with an enter and a leave line, which
  // makes six.
  EXPECT_EQ(dev.Trace().size(), 6u);
  EXPECT_TRUE(dev.Violations().empty());
}

// With no source there is nothing to compare, so the result is 1, the same as for a full match. A
// caller cannot tell the two apart by the result.
TEST(TreeCheckFolders, MissingSourceIsNoFailure) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  EXPECT_EQ(CheckExeFile(ctx, u"\\flashdisk\\none\\", kCpy), 1);
  dev.Finish();
  EXPECT_EQ(dev.Trace(),
            (std::vector<std::string>{"OSUPDATE: +CheckExeFile \\flashdisk\\none\\ \\NAND\\cpy\\ ",
                                      kLeave}));
}

// Misbehaviour the simulated device does not offer on its own.
class ShortReads : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // Reports success with one byte fewer than was read, so a 10-byte read arrives as 9. The test
  // for a count above 0 keeps the unsigned value from wrapping around at the end of a file.
  int readFile(RawHandle file, void* buffer, std::uint32_t n, std::uint32_t* got) override {
    const int ok = ForwardingPlatform::readFile(file, buffer, n, got);
    if (ok != 0 && *got > 0) *got -= 1;  // the last byte never arrives
    return ok;
  }
};

class RecordingHeap : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // The request is noted before it is forwarded, so it counts even if the heap then refuses it.
  void* heapAlloc(std::size_t bytes) override {
    if (bytes > largest) largest = bytes;
    return ForwardingPlatform::heapAlloc(bytes);
  }
  // The largest single request, not the sum of all of them: two buffers of 64 KiB each still give
  // 65536.
  std::size_t largest = 0;
};

TEST(TreeCheckPlatform, MemoryDoesNotGrowWithTheFileSize) {
  DeviceFixture dev;
  // 3 MiB is 48 times the 64 KiB allowed below, so a check that loaded a whole file into one
  // buffer would exceed the limit clearly.
  dev.WriteFile("\\flashdisk\\src\\big.bin", Bytes(3u << 20, 'x'));
  dev.WriteFile("\\NAND\\cpy\\big.bin", Bytes(3u << 20, 'x'));
  Context& sim = dev.Start();
  RecordingHeap pf(sim.pf);
  // Platform calls go through the wrapper while the state is the one of the started device. Since
  // the wrapper forwards to the simulation, the fixture still sees handles and trace lines.
  Context ctx{pf, sim.st};
  EXPECT_EQ(CheckExeFile(ctx, kSrc, kCpy), 1);
  dev.Finish();
  EXPECT_LE(pf.largest, 64u * 1024u);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(TreeCheckPlatform, ShortReadIsAFailedRead) {
  DeviceFixture dev;
  // The two files differ only in the byte the short read leaves out.
  dev.WriteFile("\\flashdisk\\src\\a.bin", Bytes(10, 'x'));
  // Comparing just the 9 reported bytes would find them equal and return 1, so the expected 0
  // shows that the count itself is checked.
  dev.WriteFile("\\NAND\\cpy\\a.bin", Bytes(10, 'y'));
  Context& sim = dev.Start();
  ShortReads pf(sim.pf);
  Context ctx{pf, sim.st};
  EXPECT_EQ(CheckExeFile(ctx, kSrc, kCpy), 0);
  dev.Finish();
  // Both files are read short here; the source is named because its read is judged first.
  EXPECT_EQ(dev.Trace().back(), "CheckExeFile: ReadFile \\flashdisk\\src\\a.bin fail ");
  EXPECT_TRUE(dev.Violations().empty());
}

// Both files hold the same bytes, so the result 0 can come only from the refused allocation and
// not from a difference.
TEST(TreeCheckPlatform, RefusedBufferIsReportedAndEverythingReleased) {
  DeviceFixture dev;
  dev.WriteFile("\\flashdisk\\src\\a.bin", "abc");
  dev.WriteFile("\\NAND\\cpy\\a.bin", "abc");
  // The second buffer, the one for the copy, is refused.
  dev.SetConfig(Fault("alloc", -1, 2, "heap"));
  Context& ctx = dev.Start();
  EXPECT_EQ(CheckExeFile(ctx, kSrc, kCpy), 0);
  dev.Finish();
  EXPECT_EQ(dev.Trace().back(), "CheckExeFile: malloc fail ");
  // The open files and the search are released: the device reports no handle left open.
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
