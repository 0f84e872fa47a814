// Boots of a device that holds update keys: a package signed with one of them is applied, every
// kind of refusal leaves the flash and \NAND as they were, and a device without keys takes a
// package as it always has, SHA256.sig or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "signing_fixture.h"
#include "sim/boot/forwarding_platform.h"
#include "support/event_query.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUpd = kUpdateDir;
// Tests compare whole trace lines with this prefix plus a reason, so the blank that ends each
// reason counts too.
const std::string kRefused = "[QelmShell] Update package refused: ";

// A device of 64 blocks, so that its whole flash can be compared before and after each boot.
constexpr char kSmallNand[] = "[nand]\nblocks = 64\n";

// The block count appears here for making the device and again in kSmallNand for its config; both
// say 64.
sim::InitOptions SmallDevice() {
  sim::InitOptions o;
  o.blocks = 64;
  return o;
}

// What a refused package must leave alone: the whole flash and every file of \NAND.
struct DeviceState {
  std::string nand;
  std::vector<std::pair<std::string, std::string>> files;
  // Compares member by member, and the files in order, so two states are equal only if Tree lists
  // the same paths with the same contents in the same sequence.
  bool operator==(const DeviceState&) const = default;
};

// Reads the flash image straight from the host file, so a change in any block shows, whether or
// not the shell traced it.
DeviceState StateOf(const DeviceFixture& dev) {
  return {ReadHostText(dev.dir() / "nand.img"), dev.Tree("\\NAND")};
}

// Returns the full lines and not just a count, so a test can check both that there is one refusal
// and what it says.
std::vector<std::string> RefusalLines(const DeviceFixture& dev) {
  std::vector<std::string> out;
  for (const std::string& line : dev.Trace()) {
    if (line.find(kRefused) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Changes the lowest bit of one byte and leaves the length alone, so the file's size cannot give
// the change away. The offset has to lie inside the file. The stream is a temporary that closes at
// the end of its statement, so the bytes are written out before the boot that follows.
void Flip(const fs::path& file, std::size_t at) {
  std::string bytes = ReadHostText(file);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SignedBoot, APackageSignedWithTheDevicesKeyIsAppliedWhole) {
  DeviceFixture dev(SmallDevice());
  const TestKey other = MakeTestKey("other");
  const TestKey key = MakeTestKey();
  AddFullPackage(dev);
  SignUpdateFolder(dev, key);
  // The second of two keys: the device looks past the first.
  dev.SetConfig(kSmallNand + TrustedKeys({&other, &key}));
  dev.Boot();

  EXPECT_TRUE(RefusalLines(dev).empty());
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success", "reboot"}));
  // Trace lines show that both writers reported success; the flash and file contents are then
  // compared on their own.
  EXPECT_GT(CountLines(dev.Trace(), "WriteEBootImage -- return 1"), 0);
  EXPECT_GT(CountLines(dev.Trace(), "*********************[QelmShell]UpdateSystemImage -- 1 "), 0);
  // Block 1 holds the bootloader file from its 16 KiB on, after the step loader of block 0.
  const std::vector<std::uint8_t> boot = PatternBytes(0x9000, 8);
  // With 64 pages to a block, page 64 is the first page of block 1. It is compared with the 0x800
  // bytes of the bootloader file that start at 0x4000, which is 16 KiB. PatternBytes must be given
  // the same arguments as the file AddFullPackage lays out.
  const std::vector<std::uint8_t> page = dev.ReadPage(64);
  EXPECT_TRUE(std::equal(boot.begin() + 0x4000, boot.begin() + 0x4800, page.begin()));
  EXPECT_EQ(ReadHostText(dev.Host("\\NAND\\apps\\ZunTask.exe")), "new application");
  EXPECT_EQ(ReadHostText(dev.Host("\\NAND\\manual\\guide.txt")), "new guide");
  // The same 70000 bytes the package holds, built again here so that the copy in \NAND is compared
  // in full.
  const std::vector<std::uint8_t> data = PatternBytes(70000, 9);
  EXPECT_EQ(ReadHostText(dev.Host("\\NAND\\apps\\lib\\data.bin")),
            std::string(data.begin(), data.end()));
  EXPECT_FALSE(fs::exists(UpdateFolder(dev)));
  EXPECT_TRUE(dev.Violations().empty());
}

struct RefusalCase {
  const char* name;
  // Lays out and signs a package on the device, then spoils it; key is the one the device
  // trusts. Returns what the one refusal line must say after kRefused.
  std::function<std::string(DeviceFixture&, const TestKey& key)> prepare;
};

class RefusalTable : public ::testing::TestWithParam<RefusalCase> {};

// Runs one row: prepare lays out, signs and spoils the package, the boot has to refuse it, and the
// flash and \NAND are compared across that boot. The checks that follow hold for every row, so a
// new kind of refusal needs only its prepare function and its reason.
TEST_P(RefusalTable, NothingOfARefusedPackageIsWritten) {
  const RefusalCase& c = GetParam();
  DeviceFixture dev(SmallDevice());
  const TestKey key = MakeTestKey();
  const std::string reason = c.prepare(dev, key);
  dev.SetConfig(kSmallNand + TrustedKeys({&key}));
  // Taken after prepare and SetConfig and right before the boot, so that a difference can only
  // come from the boot.
  const DeviceState before = StateOf(dev);
  dev.Boot();

  const std::vector<std::string> refusals = RefusalLines(dev);
  // Asserted, since refusals[0] is read next. One line also means that the shell stops at the
  // first reason and does not list several.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0], kRefused + reason);
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both flash images, several
  // megabytes each, when they differ.
  EXPECT_TRUE(StateOf(dev) == before) << "the flash or \\NAND changed";
  // Nothing of the package was used, it went as every failed package goes, and the boot told
  // the failure as it tells a failed update.
  EXPECT_EQ(CountLines(dev.Trace(), "UpdateSystemImage ++"), 0);
  EXPECT_EQ(CountLines(dev.Trace(), "CopyAPPFiles ++"), 0);
  EXPECT_FALSE(fs::exists(UpdateFolder(dev)));
  const auto events = dev.Events();
  EXPECT_EQ(Cues(events), (std::vector<std::string>{"update_start", "updatefail"}));
  // A successful update ends in a reboot; a refused one must not, and the boot carries on to start
  // the application.
  EXPECT_TRUE(Ioctls(events, "PWR_IOCTL_REBOOT").empty());
  const auto mode = Ioctls(events, "SET_OS_UPDATE_MODE");
  // Guards the two reads below. A refusal makes this call exactly twice, and the values are
  // checked in the order they were sent.
  ASSERT_EQ(mode.size(), 2u);
  EXPECT_EQ(mode[0].value("in", ""), "aa55aa55");
  EXPECT_EQ(mode[1].value("in", ""), "00000000");
  EXPECT_EQ(OfKind(events, "process").size(), 1u);  // the application starts all the same
  EXPECT_TRUE(dev.Violations().empty());
}

// Signing comes last because the list is made from the files in the folder at that time. Rows that
// call this and then change, add or remove a file leave a valid signature over a list that no
// longer fits the folder.
void Full(DeviceFixture& dev, const TestKey& key) {
  AddFullPackage(dev);
  SignUpdateFolder(dev, key);
}

// A package with neither bootloader nor OS image. Its rows show that application files alone are
// held to the key as well.
void AppOnly(DeviceFixture& dev, const TestKey& key) {
  dev.WriteFile(kUpd + "\\APP_DATA\\apps\\ZunTask.exe", "new application");
  dev.WriteFile(kUpd + "\\APP_DATA\\sound\\beep.wav", "beep");
  SignUpdateFolder(dev, key);
}

// Gives the host path, with forward slashes in rel, for changes made to the folder from outside
// the device.
fs::path InPackage(const DeviceFixture& dev, const std::string& rel) {
  return UpdateFolder(dev) / rel;
}

// The package's list with one more line, or without the lines that hold drop, signed.
void SignListWith(DeviceFixture& dev, const TestKey& key, const std::string& extra,
                  const std::string& drop = "") {
  // Starts from the list that fits the folder as it is now, so that the only thing wrong with the
  // result is the line added or dropped.
  std::string list = ListOf(dev);
  if (!drop.empty()) {
    std::string kept;
    std::size_t at = 0;
    // Walks the list line by line, with end just past the newline so that a kept line keeps its
    // ending. Each line must end in a newline: for a last line without one, find gives npos,
    // adding 1 wraps to 0, and the loop would start over without end.
    while (at < list.size()) {
      const std::size_t end = list.find('\n', at) + 1;
      const std::string line = list.substr(at, end - at);
      if (line.find(drop) == std::string::npos) kept += line;
      at = end;
    }
    list = kept;
  }
  // The altered list is what gets signed, so the signature holds and the device has to refuse the
  // package for the list's contents.
  SignMessage(dev, key, list + extra);
}

const std::string kSig = kUpd + "\\SHA256.sig";

TEST(SignedBoot, ADeviceWithoutKeysTakesAPackageAsItAlwaysHas) {
  // The same package on two devices without keys, once with a SHA256.sig that is not even a
  // signature: the boots must not differ in anything the device did.
  DeviceFixture plain(SmallDevice());
  DeviceFixture withSig(SmallDevice());
  for (DeviceFixture* dev : {&plain, &withSig}) {
    AddFullPackage(*dev);
    dev->SetConfig(kSmallNand);
  }
  withSig.WriteFile(kUpd + "\\SHA256.sig", "not a signature\n");
  plain.Boot();
  withSig.Boot();
  // Whole traces are compared, so even one extra line about SHA256.sig would fail the test.
  EXPECT_EQ(withSig.Trace(), plain.Trace());
  EXPECT_TRUE(StateOf(withSig) == StateOf(plain));
  // Equal traces could also come from two boots that both failed; the cues show that the update
  // went through.
  EXPECT_EQ(Cues(withSig.Events()),
            (std::vector<std::string>{"update_start", "success", "reboot"}));
  EXPECT_FALSE(fs::exists(UpdateFolder(withSig)));
}

// The folder has no signature, yet no refusal is traced and no cue is given, because notes.txt is
// nothing the device applies. The folder is still removed at the end of the boot.
TEST(SignedBoot, AFolderWithNothingToApplyIsNotHeldToAKey) {
  DeviceFixture dev(SmallDevice());
  const TestKey key = MakeTestKey();
  dev.WriteFile(kUpd + "\\notes.txt", "nothing for the device");
  dev.SetConfig(kSmallNand + TrustedKeys({&key}));
  dev.Boot();
  EXPECT_TRUE(RefusalLines(dev).empty());
  EXPECT_TRUE(Cues(dev.Events()).empty());
  EXPECT_FALSE(fs::exists(UpdateFolder(dev)));
}

// Rewrites a file of the package the moment the shell writes a trace line that holds line: a
// flash disk whose files change after the shell has checked them, before it uses them.
class ChangeFileAtLine : public boot::ForwardingPlatform {
 public:
  // Wraps a running device and passes its calls on; only the trace output is watched. The object
  // must outlive the boot that uses it, so the tests keep it as a local beside the fixture.
  ChangeFileAtLine(Platform& inner, std::u16string line, fs::path file, std::string bytes)
      : ForwardingPlatform(inner),
        line_(std::move(line)),
        file_(std::move(file)),
        bytes_(std::move(bytes)) {}
  void outputDebugString(const Char16* text) override {
    // Passed on first, so that the line is in the trace before the file changes. The shell waits
    // in this call meanwhile, so the change is complete before its next step.
    ForwardingPlatform::outputDebugString(text);
    // Only the first match changes the file. A line that is traced again later leaves it alone.
    if (!done_ && std::u16string(text).find(line_) != std::u16string::npos) {
      std::ofstream(file_, std::ios::binary) << bytes_;
      done_ = true;
    }
  }

 private:
  std::u16string line_;
  fs::path file_;
  std::string bytes_;
  bool done_ = false;
};

// The blocks from the TOC on (block 5 and the OS image's), which the OS image writer writes.
std::string OsBlocks(const DeviceFixture& dev) {
  // Skips blocks 0 to 4, at 64 pages of 2056 bytes each: 5 * 64 * 2056 = 657920 bytes. An image
  // shorter than that would make substr throw.
  return ReadHostText(dev.dir() / "nand.img").substr(5 * 64 * 2056);
}

// Returns the changed content and leaves the file as it is, so a test can have it ready before the
// boot and write it at the chosen moment. One bit in the middle differs and the length stays the
// same, so only the content gives it away. The file must not be empty, as there would be no byte
// to change.
std::string Spoiled(const fs::path& file) {
  std::string bytes = ReadHostText(file);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
  return bytes;
}

TEST(SignedBootAtUse, AnOsImageChangedAfterTheCheckIsNotWritten) {
  DeviceFixture dev(SmallDevice());
  const TestKey key = MakeTestKey();
  AddFullPackage(dev);
  SignUpdateFolder(dev, key);
  dev.SetConfig(kSmallNand + TrustedKeys({&key}));
  const DeviceState before = StateOf(dev);
  // Kept apart from the full state, because the bootloader is written in this boot and the flash
  // as a whole does change.
  const std::string osBefore = OsBlocks(dev);
  const fs::path image = InPackage(dev, "X7nk_r2.bin");
  dev.Start();
  // The order matters: Start makes the run whose device is wrapped here, UsePlatform puts the
  // wrapper in place, and only then does Boot run the shell. Spoiled reads the image now, while it
  // still matches the list.
  ChangeFileAtLine swap(dev.run().device(), u"Open OS update image file", image, Spoiled(image));
  dev.run().UsePlatform(swap);
  dev.Boot();

  // The package passed the check before the update, so this one refusal comes from the second
  // look, when the image is loaded.
  EXPECT_EQ(RefusalLines(dev),
            std::vector<std::string>{kRefused + kUpd + "\\X7nk_r2.bin changed "});
  EXPECT_GT(CountLines(dev.Trace(), "OS NK Image upload fail"), 0);
  EXPECT_EQ(OsBlocks(dev), osBefore) << "the changed image reached the flash";
  // The bootloader, checked and unchanged, was written before the image was loaded; the rest of
  // the package is not used once a file of it is found changed.
  EXPECT_GT(CountLines(dev.Trace(), "WriteEBootImage -- return 1"), 0);
  // The application files are compared with the state before the boot, since the copy must not
  // have begun.
  EXPECT_EQ(dev.Tree("\\NAND"), before.files);
  EXPECT_EQ(CountLines(dev.Trace(), "CopyAPPFiles ++"), 0);
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(SignedBootAtUse, ABootloaderChangedAfterTheCheckStopsTheWholeUpdate) {
  struct Row {
    const char* name;
    const char16_t* when;  // the trace line at which the file changes
  };
  // The bootloader changes once its CRC has been checked, between that read and the writer's;
  // the sidecar before it is read.
  for (const Row row : {Row{"X7boot_r2.nb0", u"Open EBoot image file"},
                        Row{"X7boot_r2.nb0.crc", u"UpdateSystemImage ++"}}) {
    const char* name = row.name;
    SCOPED_TRACE(name);
    DeviceFixture dev(SmallDevice());
    const TestKey key = MakeTestKey();
    AddFullPackage(dev);
    SignUpdateFolder(dev, key);
    dev.SetConfig(kSmallNand + TrustedKeys({&key}));
    const DeviceState before = StateOf(dev);
    const fs::path file = InPackage(dev, name);
    dev.Start();
    ChangeFileAtLine swap(dev.run().device(), row.when, file, Spoiled(file));
    dev.run().UsePlatform(swap);
    dev.Boot();

    EXPECT_EQ(RefusalLines(dev),
              std::vector<std::string>{kRefused + kUpd + "\\" + name + " changed "});
    // Here the whole flash is compared, unlike in the OS image test: the bootloader is the first
    // thing written, so when it or its sidecar is refused no block may differ.
    EXPECT_TRUE(StateOf(dev) == before) << "the flash or \\NAND changed";
    // The update ends at the bootloader and does not go on to open the image, though that file is
    // unchanged.
    EXPECT_EQ(CountLines(dev.Trace(), "Open OS update image file"), 0);
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

TEST(SignedBootAtUse, AnApplicationFileChangedAfterTheCheckIsNotLeftOnTheDevice) {
  struct Row {
    const char* file;          // in APP_DATA
    bool applicationRestored;  // apps is backed up and put back; the other folders are not
  };
  // One file from each kind of folder, since what is left in \NAND after the failure differs
  // between them.
  for (const Row row : {Row{"apps/lib/data.bin", true}, Row{"manual/guide.txt", false}}) {
    SCOPED_TRACE(row.file);
    DeviceFixture dev(SmallDevice());
    const TestKey key = MakeTestKey();
    dev.WriteFile(kUpd + "\\APP_DATA\\apps\\ZunTask.exe", "new application");
    dev.WriteFile(kUpd + "\\APP_DATA\\apps\\lib\\data.bin", PatternBytes(70000, 9));
    dev.WriteFile(kUpd + "\\APP_DATA\\manual\\guide.txt", "new guide");
    SignUpdateFolder(dev, key);
    dev.SetConfig(kSmallNand + TrustedKeys({&key}));
    const DeviceState before = StateOf(dev);
    const fs::path file = InPackage(dev, std::string("APP_DATA/") + row.file);
    // Kept in memory for the search below, as the file itself is in the update folder, which a
    // boot clears away.
    const std::string spoiled = Spoiled(file);
    dev.Start();
    // Changes the file as the copy begins, after the check of the whole package and before this
    // file is read for copying.
    ChangeFileAtLine swap(dev.run().device(), u"CopyAPPFiles ++", file, spoiled);
    dev.run().UsePlatform(swap);
    dev.Boot();

    std::string devicePath = kUpd + "\\APP_DATA\\" + row.file;
    // Row paths use forward slashes to suit InPackage, while the trace names the file with the
    // device's backslashes.
    std::replace(devicePath.begin(), devicePath.end(), '/', '\\');
    EXPECT_EQ(RefusalLines(dev), std::vector<std::string>{kRefused + devicePath + " changed "});
    // Looks through every file of \NAND and not just the target, so a changed copy left under
    // another name, such as in a backup, is found too.
    for (const auto& [path, content] : dev.Tree("\\NAND")) {
      EXPECT_NE(content, spoiled) << path << " holds the changed file";
    }
    // Only apps returns to its state before the boot. For manual the test asks no more than that
    // the changed content is not there.
    if (row.applicationRestored) {
      EXPECT_TRUE(StateOf(dev) == before) << "the application was not put back";
    }
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each row's function returns the exact reason expected, with its closing blank. Most rows sign a
// sound package and then make one change, so that a single rule accounts for the refusal.
INSTANTIATE_TEST_SUITE_P(Kinds, RefusalTable,
                         ::testing::Values(
                             RefusalCase{"Unsigned",
                                         [](DeviceFixture& dev, const TestKey&) {
                                           AddFullPackage(dev);
                                           return "unsigned, there is no " + kSig + " ";
                                         }},
                             RefusalCase{"AppOnlyUnsigned",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AppOnly(dev, key);
                                           // Removed after signing, so the folder is otherwise
                                           // just what the device would accept.
                                           fs::remove(InPackage(dev, "SHA256.sig"));
                                           return "unsigned, there is no " + kSig + " ";
                                         }},
                             RefusalCase{"NotASignatureFile",
                                         [](DeviceFixture& dev, const TestKey&) {
                                           AddFullPackage(dev);
                                           // A correct list but with no signature before it, so it
                                           // is refused as a file form and not for any of its
                                           // lines.
                                           std::ofstream(InPackage(dev, "SHA256.sig"))
                                               << ListOf(dev);
                                           return kSig +
                                                  " is no signify signature with its message ";
                                         }},
                             RefusalCase{"TooLarge",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AddFullPackage(dev);
                                           // The filler alone is 4 * 1048576 = 4194304 bytes,
                                           // exactly the limit; the signature and the real list
                                           // take the file over it. The size is reported and not
                                           // the filler, which is no valid line.
                                           SignListWith(dev, key, std::string(4u << 20, '#'));
                                           return kSig + " is larger than 4194304 bytes ";
                                         }},
                             RefusalCase{"UnknownKey",
                                         [](DeviceFixture& dev, const TestKey&) {
                                           AddFullPackage(dev);
                                           // The signature itself is valid, but its key is not
                                           // among those in the config. The reason names the
                                           // stranger's key number, which is read from the
                                           // signature.
                                           const TestKey stranger = MakeTestKey("stranger");
                                           SignUpdateFolder(dev, stranger);
                                           return "unknown key " +
                                                  tool::KeyNumberHex(
                                                      stranger.secret.keyNumber.data()) +
                                                  " ";
                                         }},
                             RefusalCase{"ListChangedAfterSigning",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           const fs::path sig = InPackage(dev, "SHA256.sig");
                                           // The file ends with the list, so its last byte is a
                                           // newline and the one before it the last hex digit. The
                                           // flip may turn that digit into something that is not
                                           // hex, such as f into g; the reason is still the
                                           // signature, which is checked before the lines are
                                           // read.
                                           Flip(sig, ReadHostText(sig).size() -
                                                         2);  // a digit of the last digest
                                           return "bad signature by key " +
                                                  tool::KeyNumberHex(key.secret.keyNumber.data()) +
                                                  " ";
                                         }},
                             RefusalCase{"LineDoesNotParse",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AddFullPackage(dev);
                                           // Two digits stand where 64 belong. No notes.txt is in
                                           // the folder, but the line is refused for its form
                                           // before any file is looked for.
                                           SignListWith(dev, key, "SHA256 (notes.txt) = 12\n");
                                           // The comment and the signature come before the list's
                                           // lines.
                                           return "line " + std::to_string(Lines(ListOf(dev)) + 3) +
                                                  " of " + kSig + " does not parse ";
                                         }},
                             RefusalCase{"ParentFolderListed",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AddFullPackage(dev);
                                           // The digest is well formed, so the path is the only
                                           // thing to refuse.
                                           SignListWith(
                                               dev, key,
                                               "SHA256 (../x) = " + std::string(64, '0') + "\n");
                                           return "line " + std::to_string(Lines(ListOf(dev)) + 3) +
                                                  " of " + kSig + " lists an unsafe path ";
                                         }},
                             RefusalCase{"PathListedTwice",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AddFullPackage(dev);
                                           // Names the listed X7nk_r2.bin in other letter case.
                                           // The second line is the one reported, whatever its
                                           // digest says.
                                           SignListWith(dev, key,
                                                        "SHA256 (x7nk_R2.BIN) = " +
                                                            std::string(64, '0') + "\n");
                                           // ListOf runs again with SHA256.sig already in the
                                           // folder, so the line number is right only as long as
                                           // it leaves that file out.
                                           return "line " + std::to_string(Lines(ListOf(dev)) + 3) +
                                                  " of " + kSig + " lists a path again ";
                                         }},
                             RefusalCase{
                                 "ListedFileMissing",
                                 [](DeviceFixture& dev, const TestKey& key) {
                                   Full(dev, key);
                                   fs::remove(InPackage(dev, "APP_DATA/manual/guide.txt"));
                                   return kUpd +
                                          "\\APP_DATA\\manual\\guide.txt is listed but missing ";
                                 }},
                             RefusalCase{"ListedUnusedFileMissing",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           // Written before signing, so that it is listed. The
                                           // device has no use for the file, but a listed file has
                                           // to be there all the same.
                                           dev.WriteFile(kUpd + "\\notes.txt", "notes");
                                           Full(dev, key);
                                           fs::remove(InPackage(dev, "notes.txt"));
                                           return kUpd + "\\notes.txt is listed but missing ";
                                         }},
                             RefusalCase{"NewerOsImageUnlisted",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           // Added after signing, so it has no line. The package
                                           // still holds the listed X7nk_r2.bin, yet the newer
                                           // image is the one refused.
                                           AddOsImage(dev.dir(), "X7nk_r3.bin",
                                                      PatternImage(100000));
                                           return kUpd + "\\X7nk_r3.bin is not listed ";
                                         }},
                             RefusalCase{"SidecarUnlisted",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AddFullPackage(dev);
                                           // The drop text matches the sidecar's line but not the
                                           // bootloader's, whose name ends at .nb0, so the
                                           // bootloader itself stays listed.
                                           SignListWith(dev, key, "", ".nb0.crc");
                                           return kUpd + "\\X7boot_r2.nb0.crc is not listed ";
                                         }},
                             RefusalCase{
                                 "AppFileUnlisted",
                                 [](DeviceFixture& dev, const TestKey& key) {
                                   Full(dev, key);
                                   // Two folders down in APP_DATA, so the search for unlisted
                                   // files has to go into subfolders.
                                   dev.WriteFile(kUpd + "\\APP_DATA\\sound\\deep\\new.wav", "new");
                                   return kUpd + "\\APP_DATA\\sound\\deep\\new.wav is not listed ";
                                 }},
                             RefusalCase{"OsImageChanged",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           Flip(InPackage(dev, "X7nk_r2.bin"), 5000);
                                           return kUpd + "\\X7nk_r2.bin changed ";
                                         }},
                             RefusalCase{"BootloaderChanged",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           // The sidecar is left alone and no longer fits the
                                           // bootloader, but the refusal comes from the list's
                                           // digest, before the update compares any CRC.
                                           Flip(InPackage(dev, "X7boot_r2.nb0"), 100);
                                           return kUpd + "\\X7boot_r2.nb0 changed ";
                                         }},
                             RefusalCase{"SidecarChanged",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           Flip(InPackage(dev, "X7boot_r2.nb0.crc"), 0);
                                           return kUpd + "\\X7boot_r2.nb0.crc changed ";
                                         }},
                             // The manual is emptied before the copy: only a check before anything
                             // is written keeps it.
                             RefusalCase{"AppFileChanged",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           Full(dev, key);
                                           // Opening the stream empties the file first, so the new
                                           // text replaces the old one completely.
                                           std::ofstream(
                                               InPackage(dev, "APP_DATA/manual/guide.txt"))
                                               << "tampered";
                                           return kUpd + "\\APP_DATA\\manual\\guide.txt changed ";
                                         }},
                             RefusalCase{"AppOnlyFileChanged",
                                         [](DeviceFixture& dev, const TestKey& key) {
                                           AppOnly(dev, key);
                                           // The application in the same package is unchanged, yet
                                           // one changed sound file is enough to refuse all of it.
                                           Flip(InPackage(dev, "APP_DATA/sound/beep.wav"), 0);
                                           return kUpd + "\\APP_DATA\\sound\\beep.wav changed ";
                                         }}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qelm::testing
