// How device paths reach DIR/fs: letter case, bare names, "..", symbolic links and length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "host_helpers.h"
#include "platform/handles.h"

namespace qelm {
namespace {

using hosttest::OpenFile;
using hosttest::U;

struct OpenCase {
  const char* path;
  bool opens;
  std::uint32_t error;  // when it does not
};

class HostPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_.WriteFile("\\NAND\\apps\\Data.bin", "data");
    dev_.MakeDir("\\flashdisk\\Sub");
  }
  testing::DeviceFixture dev_;
};

TEST_F(HostPaths, OpenExistingResolvesEachComponentWithoutRegardToCase) {
  const OpenCase cases[] = {
      {"\\NAND\\apps\\Data.bin", true, 0},
      {"\\nand\\APPS\\data.BIN", true, 0},
      {"NAND\\apps\\Data.bin", true, 0},  // bare: from the root
      {"\\NAND\\\\apps\\.\\Data.bin", true, 0},
      {"\\NAND\\apps\\..\\apps\\Data.bin", true, 0},
      {"/NAND/apps/Data.bin", true, 0},
      {"\\NAND\\apps\\missing.bin", false, kErrorFileNotFound},
      {"\\NAND\\nothere\\Data.bin", false, kErrorPathNotFound},
      {"\\NAND\\apps\\Data.bin\\x", false, kErrorPathNotFound},  // a file is no folder
      {"\\..\\device.toml", false, kErrorPathNotFound},
      {"\\NAND\\..\\..\\nand.img", false, kErrorPathNotFound},
      {"\\NAND\\a*b", false, 123},
  };
  Context& ctx = dev_.Start();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::u16string p = U(c.path);
    File f = OpenFile(ctx.pf, p.c_str(), kGenericRead, kShareRead, kOpenExisting);
    EXPECT_EQ(f.valid(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(ctx.pf.getLastError(), c.error);
    }
  }
}

TEST_F(HostPaths, NewEntriesKeepTheSpellingGivenInsideTheExistingFolders) {
  Context& ctx = dev_.Start();
  ASSERT_TRUE(ctx.pf.createDirectory(u"\\FLASHDISK\\NewDir"));
  File f = OpenFile(ctx.pf, u"\\flashdisk\\newdir\\MiXed.TXT", kGenericWrite, 0, kCreateNew);
  ASSERT_TRUE(f.valid());
  f.reset();
  EXPECT_TRUE(std::filesystem::is_regular_file(dev_.Host("\\flashdisk\\NewDir\\MiXed.TXT")));
  EXPECT_FALSE(std::filesystem::exists(dev_.dir() / "fs" / "FLASHDISK"));
}

TEST_F(HostPaths, ALinkOutOfTheFileSystemDoesNotResolve) {
  const std::filesystem::path outside = dev_.dir() / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  std::filesystem::create_directory_symlink(outside, dev_.Host("\\flashdisk\\out"));
  std::filesystem::create_symlink(outside / "secret.txt", dev_.Host("\\flashdisk\\s.txt"));
  std::filesystem::create_symlink(dev_.Host("\\NAND\\apps\\Data.bin"),
                                  dev_.Host("\\flashdisk\\in.bin"));
  Context& ctx = dev_.Start();

  File viaDir = OpenFile(ctx.pf, u"\\flashdisk\\out\\secret.txt", kGenericRead, 0, kOpenExisting);
  EXPECT_FALSE(viaDir.valid());
  EXPECT_EQ(ctx.pf.getLastError(), kErrorPathNotFound);
  File viaFile = OpenFile(ctx.pf, u"\\flashdisk\\s.txt", kGenericRead, 0, kOpenExisting);
  EXPECT_FALSE(viaFile.valid());
  EXPECT_EQ(ctx.pf.getLastError(), kErrorFileNotFound);
  // Nothing may be created or written through the link either.
  File over = OpenFile(ctx.pf, u"\\flashdisk\\s.txt", kGenericWrite, 0, kCreateAlways);
  EXPECT_FALSE(over.valid());
  EXPECT_FALSE(ctx.pf.createDirectory(u"\\flashdisk\\out\\new"));
  EXPECT_FALSE(ctx.pf.deleteFile(u"\\flashdisk\\s.txt"));
  EXPECT_EQ(hosttest::Names(ctx.pf, u"\\flashdisk\\*"),
            (std::vector<std::string>{".", "..", "in.bin", "Sub"}));
  // A link that stays inside works like its target.
  File in = OpenFile(ctx.pf, u"\\flashdisk\\in.bin", kGenericRead, 0, kOpenExisting);
  EXPECT_TRUE(in.valid());
  in.reset();
  dev_.Finish();
  std::ifstream check(outside / "secret.txt");
  std::string content;
  check >> content;
  EXPECT_EQ(content, "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new"));
}

// What a boot's own creations, moves and deletions leave is found at once in any letter case,
// and what they take away is gone, however the names were spelt.
TEST_F(HostPaths, LookupsInAnyCaseFollowTheBootsOwnChanges) {
  Context& ctx = dev_.Start();
  Platform& p = ctx.pf;
  auto opens = [&](const char16_t* path) {
    return OpenFile(p, path, kGenericRead, kShareRead, kOpenExisting).valid();
  };
  auto error = [&](const char16_t* path) { return opens(path) ? 0u : p.getLastError(); };
  ASSERT_TRUE(p.createDirectory(u"\\flashdisk\\Dir"));
  ASSERT_TRUE(OpenFile(p, u"\\FLASHDISK\\DIR\\A.txt", kGenericWrite, 0, kCreateNew).valid());
  EXPECT_TRUE(opens(u"\\flashdisk\\dir\\a.TXT"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dev_.dir() / "fs/flashdisk/Dir/A.txt"));

  ASSERT_TRUE(p.moveFile(u"\\flashdisk\\DIR\\a.txt", u"\\flashdisk\\dir\\B.txt"));
  EXPECT_EQ(error(u"\\flashdisk\\dir\\A.TXT"), kErrorFileNotFound);
  EXPECT_TRUE(opens(u"\\Flashdisk\\Dir\\b.TXT"));

  ASSERT_TRUE(p.moveFile(u"\\flashdisk\\dir", u"\\flashdisk\\Moved"));
  EXPECT_TRUE(opens(u"\\flashdisk\\MOVED\\b.txt"));
  EXPECT_EQ(error(u"\\flashdisk\\dir\\b.txt"), kErrorPathNotFound);

  ASSERT_TRUE(p.copyFileEx(u"\\flashdisk\\moved\\b.txt", u"\\FLASHDISK\\MOVED\\Copy.bin", nullptr,
                           nullptr, nullptr, 0));
  EXPECT_TRUE(opens(u"\\flashdisk\\moved\\COPY.BIN"));
  ASSERT_TRUE(p.deleteFile(u"\\FLASHDISK\\moved\\B.TXT"));
  ASSERT_TRUE(p.deleteFile(u"\\flashdisk\\moved\\copy.bin"));
  EXPECT_EQ(error(u"\\flashdisk\\moved\\b.txt"), kErrorFileNotFound);

  // A folder removed and made again in other letter case holds only what is made in it now.
  ASSERT_TRUE(p.removeDirectory(u"\\flashdisk\\MOVED"));
  ASSERT_TRUE(p.createDirectory(u"\\flashdisk\\moved"));
  EXPECT_EQ(error(u"\\flashdisk\\Moved\\b.txt"), kErrorFileNotFound);
  ASSERT_TRUE(OpenFile(p, u"\\flashdisk\\MOVED\\c", kGenericWrite, 0, kCreateNew).valid());
  // A change of letter case alone renames the entry.
  ASSERT_TRUE(p.moveFile(u"\\flashdisk\\moved", u"\\flashdisk\\Moved"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dev_.dir() / "fs/flashdisk/Moved/c"));
  EXPECT_TRUE(opens(u"\\flashdisk\\moved\\C"));
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

TEST_F(HostPaths, NamesThatDifferOnlyInCaseAndNamesMadeOnTheHostDuringABoot) {
  dev_.WriteFile("\\flashdisk\\same.txt", "lower");
  dev_.WriteFile("\\flashdisk\\Same.txt", "upper");
  // The folder's time is set back, so that the entry made below changes it visibly even where
  // the file system keeps coarse times.
  const std::filesystem::path flashdisk = dev_.Host("\\flashdisk");
  std::filesystem::last_write_time(
      flashdisk, std::filesystem::last_write_time(flashdisk) - std::chrono::hours(1));
  Context& ctx = dev_.Start();
  auto content = [&](const char16_t* path) {
    File f = OpenFile(ctx.pf, path, kGenericRead, kShareRead, kOpenExisting);
    char buf[16] = {};
    std::uint32_t n = 0;
    if (!f.valid() || ctx.pf.readFile(f.get(), buf, sizeof buf, &n) == 0) return std::string("-");
    return std::string(buf, n);
  };
  // The spelling given wins; otherwise the name first in byte order.
  EXPECT_EQ(content(u"\\flashdisk\\same.txt"), "lower");
  EXPECT_EQ(content(u"\\flashdisk\\Same.txt"), "upper");
  EXPECT_EQ(content(u"\\flashdisk\\SAME.TXT"), "upper");
  EXPECT_EQ(content(u"\\flashdisk\\LATE.TXT"), "-");
  std::ofstream(flashdisk / "late.txt") << "late";
  EXPECT_EQ(content(u"\\flashdisk\\LATE.TXT"), "late");
  std::filesystem::remove(flashdisk / "Same.txt");
  EXPECT_EQ(content(u"\\flashdisk\\SAME.TXT"), "lower");
}

TEST_F(HostPaths, APathOfMoreThan259UnitsIsTooLong) {
  Context& ctx = dev_.Start();
  std::u16string fits = u"\\flashdisk\\" + std::u16string(259 - 11, u'a');
  std::u16string tooLong = fits + u"a";
  ASSERT_EQ(fits.size(), 259u);
  File f = OpenFile(ctx.pf, tooLong.c_str(), kGenericWrite, 0, kCreateAlways);
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(ctx.pf.getLastError(), kErrorFilenameTooLong);
  EXPECT_FALSE(ctx.pf.createDirectory(tooLong.c_str()));
  EXPECT_EQ(ctx.pf.getLastError(), kErrorFilenameTooLong);
  // 248 bytes is a legal host name, so the one that fits is made.
  File g = OpenFile(ctx.pf, fits.c_str(), kGenericWrite, 0, kCreateAlways);
  EXPECT_TRUE(g.valid());
}

}  // namespace
}  // namespace qelm
