// The real signify against our side: a package signed with signify (after sha256sum --tag in the
// folder) is applied by a device that trusts its key, and a package signed by qelmtool checks
// with signify -C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "signing_fixture.h"
#include "support/event_query.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSignify[] = "signify-openbsd";

bool HaveSignify() {
  return std::system("command -v signify-openbsd >/dev/null 2>&1") == 0;
}

// Runs a shell command in folder, its output discarded; its exit status.
int RunIn(const fs::path& folder, const std::string& command) {
  return RunCommand("cd " + Quoted(folder) + " && { " + command + "; } >/dev/null 2>&1").exit;
}

std::string SecondLine(const std::string& text) {
  const std::size_t a = text.find('\n');
  const std::size_t b = text.find('\n', a + 1);
  return text.substr(a + 1, b - a - 1);
}

// The files of the package, relative to its folder, for sha256sum.
std::string FileArguments(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  std::string out;
  for (const std::string& f : files) out += " '" + f + "'";
  return out;
}

enum class KeyMaker { kBySignify, kByQelmtool };

class SignedBySignify : public ::testing::TestWithParam<KeyMaker> {};

TEST_P(SignedBySignify, IsAppliedByADeviceThatTrustsTheKey) {
  if (!HaveSignify()) GTEST_SKIP() << kSignify << " is not installed";
  ScratchFolder keys("qelm-signify-keys");
  if (GetParam() == KeyMaker::kBySignify) {
    ASSERT_EQ(RunIn(keys.path(), std::string(kSignify) + " -G -n -c test -p k.pub -s k.sec"), 0);
  } else {
    // qelmtool's secret key file is one signify signs with.
    const TestKey k = MakeTestKey();
    std::ofstream(keys / "k.pub") << k.files.publicText;
    std::ofstream(keys / "k.sec") << k.files.secretText;
  }
  const std::string line = SecondLine(ReadHostText(keys / "k.pub"));

  DeviceFixture dev;
  AddFullPackage(dev);
  const fs::path folder = UpdateFolder(dev);
  ASSERT_EQ(RunIn(folder, "sha256sum --tag" + FileArguments(folder) + " > SHA256"), 0);
  ASSERT_EQ(RunIn(folder, std::string(kSignify) + " -S -e -s '" + (keys / "k.sec").string() +
                              "' -m SHA256 -x SHA256.sig"),
            0);
  dev.SetConfig("[update]\nkeys = [\"" + line + "\"]\n");
  dev.Boot();

  for (const std::string& l : dev.Trace()) {
    EXPECT_EQ(l.find("Update package refused"), std::string::npos) << l;
  }
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success", "reboot"}));
  EXPECT_EQ(ReadHostText(dev.Host("\\NAND\\apps\\ZunTask.exe")), "new application");
  EXPECT_TRUE(dev.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, SignedBySignify,
                         ::testing::Values(KeyMaker::kBySignify, KeyMaker::kByQelmtool),
                         [](const auto& p) {
                           return std::string(p.param == KeyMaker::kBySignify ? "SignifyKey"
                                                                              : "QelmtoolKey");
                         });

TEST(SignedByQelmtool, ChecksWithSignify) {
  if (!HaveSignify()) GTEST_SKIP() << kSignify << " is not installed";
  ScratchFolder keys("qelm-signify-keys");
  const TestKey k = MakeTestKey();
  std::ofstream(keys / "k.pub") << k.files.publicText;
  DeviceFixture dev;
  AddFullPackage(dev);
  SignUpdateFolder(dev, k);
  const fs::path folder = UpdateFolder(dev);
  const std::string check =
      std::string(kSignify) + " -C -p '" + (keys / "k.pub").string() + "' -x SHA256.sig";
  EXPECT_EQ(RunIn(folder, check), 0);
  // signify checks the same list: a changed file fails it there too.
  std::ofstream(folder / "APP_DATA" / "manual" / "guide.txt") << "tampered";
  EXPECT_NE(RunIn(folder, check), 0);
}

}  // namespace
}  // namespace qelm::testing
