// How device paths reach DIR/fs: letter case, bare names, "..", symbolic links and length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host_helpers.h"
#include "platform/handles.h"

namespace qelm {
namespace {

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
      {"\\NAND\\apps\\missing.bin", false, pf::kErrorFileNotFound},
      {"\\NAND\\nothere\\Data.bin", false, pf::kErrorPathNotFound},
      {"\\NAND\\apps\\Data.bin\\x", false, pf::kErrorPathNotFound},  // a file is no folder
      {"\\..\\device.toml", false, pf::kErrorPathNotFound},
      {"\\NAND\\..\\..\\nand.img", false, pf::kErrorPathNotFound},
      {"\\NAND\\a*b", false, 123},
  };
  Context& ctx = dev_.Start();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::u16string p = U(c.path);
    pf::File f(ctx.pf, ctx.pf.createFile(p.c_str(), pf::kGenericRead, pf::kShareRead,
                                         pf::kOpenExisting, 0));
    EXPECT_EQ(f.valid(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(ctx.pf.getLastError(), c.error);
    }
  }
}

TEST_F(HostPaths, NewEntriesKeepTheSpellingGivenInsideTheExistingFolders) {
  Context& ctx = dev_.Start();
  ASSERT_TRUE(ctx.pf.createDirectory(u"\\FLASHDISK\\NewDir"));
  pf::File f(ctx.pf, ctx.pf.createFile(u"\\flashdisk\\newdir\\MiXed.TXT", pf::kGenericWrite, 0,
                                       pf::kCreateNew, 0));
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

  pf::File viaDir(ctx.pf, ctx.pf.createFile(u"\\flashdisk\\out\\secret.txt", pf::kGenericRead, 0,
                                            pf::kOpenExisting, 0));
  EXPECT_FALSE(viaDir.valid());
  EXPECT_EQ(ctx.pf.getLastError(), pf::kErrorPathNotFound);
  pf::File viaFile(
      ctx.pf, ctx.pf.createFile(u"\\flashdisk\\s.txt", pf::kGenericRead, 0, pf::kOpenExisting, 0));
  EXPECT_FALSE(viaFile.valid());
  EXPECT_EQ(ctx.pf.getLastError(), pf::kErrorFileNotFound);
  // Nothing may be created or written through the link either.
  pf::File over(
      ctx.pf, ctx.pf.createFile(u"\\flashdisk\\s.txt", pf::kGenericWrite, 0, pf::kCreateAlways, 0));
  EXPECT_FALSE(over.valid());
  EXPECT_FALSE(ctx.pf.createDirectory(u"\\flashdisk\\out\\new"));
  EXPECT_FALSE(ctx.pf.deleteFile(u"\\flashdisk\\s.txt"));
  EXPECT_EQ(hosttest::Names(ctx.pf, u"\\flashdisk\\*"),
            (std::vector<std::string>{".", "..", "in.bin", "Sub"}));
  // A link that stays inside works like its target.
  pf::File in(ctx.pf,
              ctx.pf.createFile(u"\\flashdisk\\in.bin", pf::kGenericRead, 0, pf::kOpenExisting, 0));
  EXPECT_TRUE(in.valid());
  in.reset();
  dev_.Finish();
  std::ifstream check(outside / "secret.txt");
  std::string content;
  check >> content;
  EXPECT_EQ(content, "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new"));
}

TEST_F(HostPaths, APathOfMoreThan259UnitsIsTooLong) {
  Context& ctx = dev_.Start();
  std::u16string fits = u"\\flashdisk\\" + std::u16string(259 - 11, u'a');
  std::u16string tooLong = fits + u"a";
  ASSERT_EQ(fits.size(), 259u);
  pf::File f(ctx.pf,
             ctx.pf.createFile(tooLong.c_str(), pf::kGenericWrite, 0, pf::kCreateAlways, 0));
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(ctx.pf.getLastError(), pf::kErrorFilenameTooLong);
  EXPECT_FALSE(ctx.pf.createDirectory(tooLong.c_str()));
  EXPECT_EQ(ctx.pf.getLastError(), pf::kErrorFilenameTooLong);
  // 248 bytes is a legal host name, so the one that fits is made.
  pf::File g(ctx.pf, ctx.pf.createFile(fits.c_str(), pf::kGenericWrite, 0, pf::kCreateAlways, 0));
  EXPECT_TRUE(g.valid());
}

}  // namespace
}  // namespace qelm
