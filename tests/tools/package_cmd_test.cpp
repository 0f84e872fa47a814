// qelmtool package: the names the shell looks for, and what it refuses before writing anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// Inputs every case may use: a signed OS image, bootloaders, application data.
void Inputs(const WorkDir& work) {
  WriteHostFile(work / "nk.bin", BuildOsImage(PatternImage(1000)));
  // Bytes without the BIN format, for the case that gives --os something other than an image.
  WriteHostFile(work / "raw.bin", PatternBytes(1000));
  WriteHostFile(work / "eboot.nb0", PatternBytes(3000));
  // 16,384 + 4 * 131,072 + 1 = 540,673 bytes: one more than the first 16 KiB and four blocks of
  // 128 KiB can take.
  WriteHostFile(work / "big.nb0", PatternBytes(16384 + 4 * 131072 + 1));
  WriteHostFile(work / "empty.nb0", std::vector<std::uint8_t>{});
  WriteHostFile(work / "app/apps/ZunTask.exe", std::string("main"));
  WriteHostFile(work / "linked/apps/ZunTask.exe", std::string("main"));
  // create_symlink makes no parent folders, so the file above has to be written first. The command
  // refuses the entry for being a link, whatever it points to.
  fs::create_symlink("/etc/hostname", work / "linked/apps/host.txt");
  WriteHostFile(work / "other/keep.txt", std::string("not a package"));
}

TEST(PackageCommand, LaysOutTheNamesTheShellLooksFor) {
  WorkDir work;
  Inputs(work);
  // The command runs inside the work folder, so the relative names in its arguments mean the files
  // Inputs wrote.
  const ToolResult r =
      RunTool("package -o pkg --os nk.bin --eboot eboot.nb0 --app-data app --tag r7", work.path());
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(ReadHostFile(work / "pkg/X7nk_r7.bin"), ReadHostFile(work / "nk.bin"));
  EXPECT_EQ(ReadHostFile(work / "pkg/X7boot_r7.nb0"), ReadHostFile(work / "eboot.nb0"));
  EXPECT_EQ(ReadHostFile(work / "pkg/X7boot_r7.nb0.crc"),
            CrcSidecar(ReadHostFile(work / "eboot.nb0")));
  EXPECT_EQ(ReadHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe"),
            ReadHostFile(work / "app/apps/ZunTask.exe"));
  // The image, the bootloader, its checksum sidecar and the one application file, with nothing
  // left over from the making.
  EXPECT_EQ(Contents(work / "pkg").size(), 4u);

  // An earlier package is replaced with --force, and only then.
  EXPECT_EQ(RunTool("package -o pkg --os nk.bin --tag r8", work.path()).exit, 2);
  ASSERT_EQ(RunTool("package -o pkg --os nk.bin --tag r8 --force", work.path()).exit, 0);
  // Replacing means starting anew: the bootloader, the sidecar and the application data of r7 are
  // gone, not mixed with r8.
  EXPECT_EQ(Contents(work / "pkg").size(), 1u);
  EXPECT_TRUE(fs::exists(work / "pkg/X7nk_r8.bin"));

  // Without --tag the date, six digits, fixed width.
  ASSERT_EQ(RunTool("package -o dated --os nk.bin", work.path()).exit, 0);
  const auto dated = Contents(work / "dated");
  ASSERT_EQ(dated.size(), 1u);
  // Only the length is compared, 15 characters, so the test does not depend on the day it runs.
  EXPECT_EQ(dated.begin()->first.size(), std::string("X7nk_YYMMDD.bin").size());
}

TEST(PackageCommand, RefusesWhatNoDeviceCouldUseAndWritesNothing) {
  struct Case {
    const char* args;
    int exit;
    const char* message;
  };
  // Exit 2 answers arguments or inputs the command cannot work with, such as a tag with a slash, a
  // file that is no BIN image or a missing folder. Exit 1 answers inputs it could read but finds
  // unfit: a bootloader too large or empty, or a link in the application data. The quotes round *
  // keep a shell from expanding it.
  const Case cases[] = {
      {"--eboot eboot.nb0", 2, "--eboot needs --os"},
      {"", 2, "nothing to package"},
      {"--os raw.bin --tag r1", 2, "is not a BIN image"},
      {"--os nk.bin --tag r/1", 2, "may hold only letters, digits"},
      {"--os nk.bin --tag '*'", 2, "may hold only letters, digits"},
      {"--os nk.bin --eboot big.nb0 --tag r1", 1,
       "has 540,673 bytes, more than the bootloader area holds"},
      {"--os nk.bin --eboot empty.nb0 --tag r1", 1, "is empty"},
      {"--app-data linked", 1, "APP_DATA/apps/host.txt is a symbolic link"},
      {"--app-data missing", 2, "missing does not exist"},
  };
  WorkDir work;
  Inputs(work);
  for (const Case& c : cases) {
    const ToolResult r = RunTool(std::string("package -o out ") + c.args, work.path());
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    // All cases name the same output folder, so one that left it behind would also disturb the
    // cases after it.
    EXPECT_FALSE(fs::exists(work / "out")) << c.args;
  }
}

TEST(PackageCommand, NeverReplacesAFolderThatIsNoPackage) {
  WorkDir work;
  Inputs(work);
  // Taken before the run, so that the comparison at the end covers names and contents alike.
  const auto before = Contents(work / "other");
  // --force replaces only what looks like an earlier package; it does not lift this refusal.
  const ToolResult r = RunTool("package -o other --os nk.bin --tag r1 --force", work.path());
  EXPECT_EQ(r.exit, 2) << r.out;
  EXPECT_NE(r.out.find("holds entries no update folder has"), std::string::npos) << r.out;
  EXPECT_EQ(Contents(work / "other"), before);

  // Nor one that the application data comes from or goes into.
  EXPECT_EQ(RunTool("package -o app/out --app-data app", work.path()).exit, 2);
  EXPECT_FALSE(fs::exists(work / "app/out"));
}

TEST(PackageCommands, AnswerHelpAndRefuseUnknownOptions) {
  const char* commands[] = {"bin", "bin make", "bin info", "sign",
                            "crc", "package",  "check",    "try"};
  // "bin" is asked on its own as well as through its subcommands, since it has to answer --help
  // and turn down unknown options itself.
  for (const char* c : commands) {
    const ToolResult help = RunTool(std::string(c) + " --help");
    EXPECT_EQ(help.exit, 0) << c << "\n" << help.out;
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << c << "\n" << help.out;
    EXPECT_EQ(RunTool(std::string(c) + " --no-such-option x").exit, 2) << c;
  }
}

}  // namespace
}  // namespace qelm::testing
