// qelmtool keygen, sign-package, package --sign, and the signature as check and try tell it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_json.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// Gives the file byte for byte, with no newline translation, so prefixes and whole contents can be
// compared exactly.
std::string Text(const fs::path& p) {
  const std::vector<std::uint8_t> b = ReadHostFile(p);
  return std::string(b.begin(), b.end());
}

// Takes what lies between the first newline and the last character, which has to be the newline
// that ends the file. For "c\nRWabc\n" the size is 8 and a is 1, so substr(2, 5) gives "RWabc"; a
// file without the closing newline would lose the last character of its key.
std::string KeyLine(const fs::path& pub) {
  const std::string t = Text(pub);
  const std::size_t a = t.find('\n');
  return t.substr(a + 1, t.size() - a - 2);
}

// A key pair made by keygen in work.
void Keygen(const WorkDir& work, const std::string& name) {
  const ToolResult r = RunTool("keygen " + name, work.path());
  // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper: the test
  // that called it runs on.
  ASSERT_EQ(r.exit, 0) << r.out;
}

TEST(KeygenCommand, WritesAPairWithTheSecretKeyForTheOwnerOnlyAndWarns) {
  WorkDir work;
  fs::create_directories(work / "keys");
  const ToolResult r = RunTool("keygen keys/release", work.path());
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("warning: keys/release.sec is an unencrypted secret key; it belongs "
                       "offline"),
            std::string::npos)
      << r.out;
  struct stat st {};
  ASSERT_EQ(::stat((work / "keys/release.sec").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds; 0600 leaves reading and writing to
  // the owner and nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // rfind with position 0 can match at the very start only, so the comment line must open the file
  // and the key must follow directly on the second line.
  EXPECT_EQ(Text(work / "keys/release.pub")
                .rfind("untrusted comment: qelmtool release public key\nRW", 0),
            0u);
  EXPECT_EQ(Text(work / "keys/release.sec")
                .rfind("untrusted comment: qelmtool release secret key\nRWRCSw", 0),
            0u)
      << "Ed, BK and kdf rounds 0";

  // A key is never replaced: the same name again is refused and leaves both files as they were.
  const std::string sec = Text(work / "keys/release.sec");
  ExpectRefused("keygen", Quoted(work / "keys/release"), "exists; keygen never replaces a key");
  EXPECT_EQ(Text(work / "keys/release.sec"), sec);
}

TEST(SignPackageCommand, SignsAFolderThatTheDeviceThenApplies) {
  WorkDir work;
  Keygen(work, "k");
  const fs::path pkg = work / "pkg";
  GoodPackage(pkg);
  const ToolResult r = RunTool("sign-package pkg --key k.sec", work.path());
  ASSERT_EQ(r.exit, 0) << r.out;
  const std::string sig = Text(pkg / "SHA256.sig");
  // The newline in front pins the entry to the start of a line, and the path runs from the package
  // folder with forward slashes.
  EXPECT_NE(sig.find("\nSHA256 (APP_DATA/apps/ZunTask.exe) = "), std::string::npos) << sig;
  EXPECT_NE(sig.find("\nSHA256 (X7boot_r1.nb0.crc) = "), std::string::npos) << sig;

  // The check with the public key finds nothing wrong, and a boot on a device that trusts it
  // applies the package.
  const ToolResult check = RunTool("check pkg --key k.pub --json", work.path(), false);
  EXPECT_EQ(check.exit, 0) << check.out;
  const nlohmann::json j = Json(check);
  EXPECT_NE(j["steps"].dump().find("signature: valid, by key "), std::string::npos) << check.out;

  ASSERT_EQ(RunTool("init dev", work.path()).exit, 0);
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // try reads it. Opening it truncates the file but makes no folder, which is why init dev has to
  // come first.
  std::ofstream(work / "dev/device.toml")
      << "[update]\nkeys = [\"" << KeyLine(work / "k.pub") << "\"]\n";
  const ToolResult tried = RunTool("try pkg --device dev --json", work.path(), false);
  EXPECT_EQ(tried.exit, 0) << tried.out;
}

// One package folder serves all the refusals: each bad file is removed before the next is planted,
// so that a refusal has a single cause. None of the attempts may leave a signature, which the last
// line checks for all of them together.
TEST(SignPackageCommand, RefusesWhatItCannotSignAsTheDeviceWouldReadIt) {
  WorkDir work;
  Keygen(work, "k");
  GoodPackage(work / "pkg");
  ExpectRefused("sign-package", Quoted(work / "pkg") + " --key " + Quoted(work / "k.pub"),
                "is not a signify secret key file");
  ExpectRefused("sign-package", Quoted(work / "missing") + " --key " + Quoted(work / "k.sec"),
                "missing");
  // Names the device's list cannot carry, or would take for one.
  WriteHostFile(work / "pkg/APP_DATA/manual/a*b.txt", std::string("x"));
  ExpectRefused("sign-package", Quoted(work / "pkg") + " --key " + Quoted(work / "k.sec"),
                "APP_DATA/manual/a*b.txt: the device cannot take this path");
  fs::remove(work / "pkg/APP_DATA/manual/a*b.txt");
  WriteHostFile(work / "pkg/APP_DATA/manual/Guide.txt", std::string("x"));
  // Needs a host file system that tells letter case apart; on another this would overwrite
  // Guide.txt and there would be no pair to refuse.
  WriteHostFile(work / "pkg/APP_DATA/manual/guide.txt", std::string("y"));
  ExpectRefused("sign-package", Quoted(work / "pkg") + " --key " + Quoted(work / "k.sec"),
                "differs from another path only in letter case");
  fs::remove(work / "pkg/APP_DATA/manual/guide.txt");
  // A link is named as it lies in the package, not by where it leads.
  WriteHostFile(work / "outside.txt", std::string("z"));
  // The link leads to a regular file, so a tool that followed it would find nothing odd; the
  // refusal has to come from looking at the link itself.
  fs::create_symlink(work / "outside.txt", work / "pkg/APP_DATA/link.txt");
  ExpectRefused("sign-package", Quoted(work / "pkg") + " --key " + Quoted(work / "k.sec"),
                "APP_DATA/link.txt is neither a file nor a folder");
  EXPECT_FALSE(fs::exists(work / "pkg/SHA256.sig"));
}

TEST(PackageCommand, SignLaysOutASignedFolder) {
  WorkDir work;
  Keygen(work, "k");
  WriteHostFile(work / "os.bin", BuildOsImage(PatternImage(100000)));
  // The outer apps is the folder handed to --app-data and its contents go below APP_DATA, so this
  // file becomes APP_DATA/apps/ZunTask.exe, as the signature lists it.
  WriteHostFile(work / "apps/apps/ZunTask.exe", std::string("main"));
  const ToolResult r =
      RunTool("package -o out --os os.bin --app-data apps --tag r1 --sign k.sec", work.path());
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("SHA256.sig"), std::string::npos) << r.out;
  const std::string sig = Text(work / "out/SHA256.sig");
  // The image went in as os.bin and is listed under the name it has in the package, which carries
  // the tag r1.
  EXPECT_NE(sig.find("SHA256 (X7nk_r1.bin) = "), std::string::npos);
  EXPECT_NE(sig.find("SHA256 (APP_DATA/apps/ZunTask.exe) = "), std::string::npos);
  EXPECT_EQ(RunTool("check out --key k.pub", work.path()).exit, 0);
  // A signed package is one --force may replace.
  EXPECT_EQ(RunTool("package -o out --os os.bin --tag r2 --sign k.sec --force", work.path()).exit,
            0);
  // A key that cannot sign stops the command before anything is written.
  ExpectRefused("package",
                "-o " + Quoted(work / "out2") + " --os " + Quoted(work / "os.bin") + " --sign " +
                    Quoted(work / "k.pub"),
                "is not a signify secret key file");
  EXPECT_FALSE(fs::exists(work / "out2"));
}

TEST(CheckCommand, TellsEveryFileOfASignedPackageThatIsMissingUnlistedOrChanged) {
  WorkDir work;
  Keygen(work, "k");
  Keygen(work, "other");
  const fs::path pkg = work / "pkg";
  GoodPackage(pkg);
  // This file and notes.txt are written before signing so that the signature lists them; removing
  // them afterwards is what makes them missing. The new.wav below comes after signing and is
  // therefore unlisted.
  WriteHostFile(pkg / "APP_DATA/manual/guide.txt", std::string("guide"));
  WriteHostFile(pkg / "notes.txt", std::string("notes"));
  ASSERT_EQ(RunTool("sign-package pkg --key k.sec", work.path()).exit, 0);
  WriteHostFile(pkg / "APP_DATA/apps/ZunTask.exe", std::string("tampered"));
  WriteHostFile(pkg / "APP_DATA/sound/new.wav", std::string("new"));
  fs::remove(pkg / "APP_DATA/manual/guide.txt");
  fs::remove(pkg / "notes.txt");

  // The key that did not sign comes first, so check has to go on to the second and name that one.
  const ToolResult r = RunTool("check pkg --key other.pub --key k.pub --json", work.path(), false);
  EXPECT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = Json(r);
  std::map<std::string, std::string> faults;
  for (const auto& f : j["faults"]) {
    if (f.value("part", "") == "signature") faults[f.value("file", "")] = f.value("what", "");
  }
  // Indexing the map adds an empty text for a file without a fault, in which find meets nothing
  // and the expectation fails.
  EXPECT_NE(faults["APP_DATA/apps/ZunTask.exe"].find("changed"), std::string::npos) << r.out;
  EXPECT_NE(faults["APP_DATA/sound/new.wav"].find("is not listed"), std::string::npos) << r.out;
  EXPECT_NE(faults["APP_DATA/manual/guide.txt"].find("is listed but missing"), std::string::npos)
      << r.out;
  EXPECT_NE(faults["notes.txt"].find("is listed but missing"), std::string::npos) << r.out;
  // The four lookups above have put their names in the map in any case, so this count shows that
  // no fifth file has a signature fault.
  EXPECT_EQ(faults.size(), 4u) << r.out;
  EXPECT_NE(j["steps"].dump().find("by key "), std::string::npos);
  EXPECT_NE(j["steps"].dump().find("(k.pub)"), std::string::npos) << r.out;
}

TEST(CheckCommand, HoldsThePackageToTheKeysOfTheDeviceGiven) {
  WorkDir work;
  Keygen(work, "k");
  Keygen(work, "other");
  GoodPackage(work / "pkg");
  ASSERT_EQ(RunTool("init dev", work.path()).exit, 0);
  std::ofstream(work / "dev/device.toml")
      << "[update]\nkeys = [\"" << KeyLine(work / "k.pub") << "\"]\n";
  // Unsigned.
  ToolResult r = RunTool("check pkg --device dev --json", work.path(), false);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("unsigned: the folder holds no SHA256.sig"), std::string::npos) << r.out;
  // Signed with a key the device does not hold.
  ASSERT_EQ(RunTool("sign-package pkg --key other.sec", work.path()).exit, 0);
  r = RunTool("check pkg --device dev", work.path(), false);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("which is not among the keys given"), std::string::npos) << r.out;
  // Signed with the device's key.
  ASSERT_EQ(RunTool("sign-package pkg --key k.sec", work.path()).exit, 0);
  // Signing again replaced the signature made with other.sec, or this check would fail like the
  // one before.
  r = RunTool("check pkg --device dev", work.path(), false);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("(the device's key 1)"), std::string::npos) << r.out;
  // Without keys a SHA256.sig goes unchecked, and check says so.
  r = RunTool("check pkg", work.path(), false);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("SHA256.sig is not checked: no key was given"), std::string::npos) << r.out;
}

TEST(TryCommand, ShowsTheRefusalOfADeviceWithKeysAsTheDeviceWrites) {
  WorkDir work;
  Keygen(work, "k");
  GoodPackage(work / "pkg");
  ASSERT_EQ(RunTool("sign-package pkg --key k.sec", work.path()).exit, 0);
  // Has to follow the signing: the signature then stays valid while the bootloader no longer
  // matches its entry in the list.
  WriteHostFile(work / "pkg/X7boot_r1.nb0", PatternBytes(20000, 3));
  ASSERT_EQ(RunTool("init dev", work.path()).exit, 0);
  std::ofstream(work / "dev/device.toml")
      << "[update]\nkeys = [\"" << KeyLine(work / "k.pub") << "\"]\n";
  const ToolResult r = RunTool("try pkg --device dev --json", work.path(), false);
  EXPECT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = Json(r);
  // The device's own line gives the path as the device sees it, not the host's; each doubled
  // backslash is a single one in the text.
  const std::string line =
      "[QelmShell] Update package refused: \\flashdisk\\TX90R-Update\\X7boot_r1.nb0 changed";
  bool found = false;
  for (const auto& f : j["faults"]) {
    if (f.value("part", "") == "signature" && f.value("what", "").find(line) != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found) << r.out;
  // The whole array is compared, so the order counts and no further cue may sound; together with
  // the empty list of NAND changes it shows that the refusal came before anything was applied.
  EXPECT_EQ(j["boot"]["cues"], nlohmann::json::array({"update_start", "updatefail"}));
  EXPECT_TRUE(j["boot"]["nand_changes"].empty()) << r.out;
  // The refusal is the fault: a refused package is not one with nothing to apply.
  for (const auto& f : j["faults"]) EXPECT_NE(f.value("code", ""), "nothing-to-apply") << r.out;
}

}  // namespace
}  // namespace qelm::testing
