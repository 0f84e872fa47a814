// device.toml: defaults, every key, and the errors that name what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host_helpers.h"
#include "sim/device_config.h"
#include "support/scratch_folder.h"

namespace qelm {
namespace {

// Renders the default text for 64 blocks and parses it back, so the writer and the parser cannot
// drift apart unnoticed. A default changed on one side has to change on the other, and here.
TEST(DeviceConfig, TheWrittenDefaultsParseToTheDefaults) {
  sim::DeviceConfig cfg;
  std::string error;
  ASSERT_TRUE(sim::ParseDeviceConfig(sim::DefaultConfigText(64), &cfg, &error)) << error;
  EXPECT_EQ(cfg.nand.blocks, 64u);
  EXPECT_TRUE(cfg.nand.badBlocks.empty());
  EXPECT_TRUE(cfg.nand.ebootUpdate);
  EXPECT_TRUE(cfg.nand.present && cfg.power.present && cfg.peripheral.present &&
              cfg.braille.present && cfg.storage.present);
  EXPECT_EQ(cfg.power.bootKeyStatus, 0);
  // ASSERT rather than EXPECT, because the lines below index element 0 and an empty list must stop
  // the test first.
  ASSERT_EQ(cfg.storage.partitions.size(), 1u);
  EXPECT_EQ(cfg.storage.partitions[0].name, "Part00");
  EXPECT_EQ(cfg.storage.partitions[0].filesystem, "BINFS");
  EXPECT_EQ(cfg.storage.partitions[0].sectors, 21952u);
  EXPECT_EQ(cfg.clockStart.year, 2026);
  EXPECT_TRUE(cfg.faults.empty());
  EXPECT_EQ(cfg.powerCut.afterOps, 0u);
  EXPECT_EQ(cfg.device.stackKib, 64u);
  EXPECT_TRUE(cfg.update.keys.empty());
  // The same cfg still holds 64 blocks from the first parse. Empty text is valid and yields 512,
  // so absent keys get the parser's defaults and not whatever the caller's struct held before.
  ASSERT_TRUE(sim::ParseDeviceConfig("", &cfg, &error));
  EXPECT_EQ(cfg.nand.blocks, 512u);
}

// Values such as 32 blocks, 21951 sectors and present = false differ from the defaults checked
// above, so a key that is accepted but not stored shows up here. A new key needs a value that is
// not its default for the same reason.
TEST(DeviceConfig, EveryKeyIsRead) {
  // The raw string hands backslashes to the parser untouched, and TOML's single quotes keep them
  // literal too. In double quotes a backslash would start an escape, so the Windows paths could
  // not be written this way.
  const char* text = R"(
[nand]
blocks = 32
bad_blocks = [7, 9]
eboot_update = false
present = false
[power]
present = false
boot_key_status = 16
[peripheral]
present = false
[braille]
present = false
[storage]
present = false
partitions = [ { name = "Part00", filesystem = "BINFS", sectors = 21951 }, { name = "Part01" } ]
[clock]
start = 2027-03-04T05:06:07
[mount]
flashdisk_delay_ms = 1000
sd_delay_ms = 50
[files]
held_open = ['\NAND\apps\ZunTask.exe']
appear_after_ms = { '\flashdisk\late.txt' = 300 }
[process]
fail = ['\windows\TX90RFunctionTest.exe']
[[fault]]
target = "DSK1:"
op = "IOCTL_FMD_ERASE_BLOCK"
arg = 7
nth = 2
action = "power-cut"
[[fault]]
target = "fs"
op = "write"
arg = '\flashdisk\x'
error = 5
[power_cut]
after_ops = 12
[device]
stack_kib = 256

[update]
keys = ["RWRHRQ/o+QZEWw/T6LUCylEfr+xxSqsBKfd/hwLrYby3qRzqjAxYfYZi"]
)";
  sim::DeviceConfig c;
  std::string error;
  ASSERT_TRUE(sim::ParseDeviceConfig(text, &c, &error)) << error;
  EXPECT_EQ(c.nand.blocks, 32u);
  EXPECT_EQ(c.nand.badBlocks, (std::vector<std::uint32_t>{7, 9}));
  // Joined with || inside EXPECT_FALSE, so one flag that stayed true is enough to fail.
  EXPECT_FALSE(c.nand.ebootUpdate || c.nand.present || c.power.present || c.peripheral.present ||
               c.braille.present || c.storage.present);
  EXPECT_EQ(c.power.bootKeyStatus, 16);
  ASSERT_EQ(c.storage.partitions.size(), 2u);
  EXPECT_EQ(c.storage.partitions[0].sectors, 21951u);
  EXPECT_EQ(c.storage.partitions[1].name, "Part01");
  // The second partition gives only a name, so this is the per-entry default and not a value from
  // the text.
  EXPECT_EQ(c.storage.partitions[1].filesystem, "BINFS");
  EXPECT_EQ(c.clockStart.month, 3);
  EXPECT_EQ(c.clockStart.second, 7);
  EXPECT_EQ(c.mount.flashdiskDelayMs, 1000u);
  EXPECT_EQ(c.mount.sdDelayMs, 50u);
  EXPECT_EQ(c.files.heldOpen, (std::vector<std::string>{"\\NAND\\apps\\ZunTask.exe"}));
  ASSERT_EQ(c.files.appearAfterMs.size(), 1u);
  EXPECT_EQ(c.files.appearAfterMs[0].first, "\\flashdisk\\late.txt");
  EXPECT_EQ(c.files.appearAfterMs[0].second, 300u);
  EXPECT_EQ(c.process.fail.size(), 1u);
  ASSERT_EQ(c.faults.size(), 2u);
  // The target decides where arg lands: a number in argNumber for DSK1:, a path in argPath for fs.
  // The error table below holds the other half of the rule, where a numeric arg on an fs write is
  // refused.
  EXPECT_EQ(c.faults[0].argNumber, 7);
  EXPECT_EQ(c.faults[0].nth, 2u);
  EXPECT_EQ(c.faults[0].action, sim::FaultAction::kPowerCut);
  EXPECT_EQ(c.faults[1].argPath, "\\flashdisk\\x");
  EXPECT_EQ(c.faults[1].error, 5u);
  // The second fault names no action, so it falls back to a plain failure with the given error.
  EXPECT_EQ(c.faults[1].action, sim::FaultAction::kFail);
  EXPECT_EQ(c.powerCut.afterOps, 12u);
  EXPECT_EQ(c.device.stackKib, 256u);
  ASSERT_EQ(c.update.keys.size(), 1u);
  // The key line's bytes after "Ed": the key number first.
  EXPECT_EQ(c.update.keys[0].keyNumber[0], 0x47);
  // Index 7 as well as index 0, so that a key number stored in reverse would not pass.
  EXPECT_EQ(c.update.keys[0].keyNumber[7], 0x5B);
}

// Each text holds one mistake and must be refused with a message that contains the given fragment.
// The fragments cover unknown sections and keys, wrong types, values out of range, missing keys
// and plain syntax errors.
TEST(DeviceConfig, MistakesAreErrorsThatNameTheKey) {
  // mentions is matched as a substring, so the wording around it may change, but the quoted key
  // path and any words in the fragment must stay.
  struct Case {
    const char* text;
    const char* mentions;
  };
  // Key paths are dotted, and entries of an array of tables carry a zero-based index, as in
  // 'fault[0].op'. Some limits depend on other keys: with blocks = 16 the valid bad blocks are 0
  // to 15, so 16 is refused. February 30 is well formed but is no real date. Syntax errors have no
  // key to name and start with the file name instead.
  const Case cases[] = {
      {"[nand]\nblocs = 512\n", "'nand.blocs'"},
      {"[nand]\nblocks = \"512\"\n", "'nand.blocks' must be an integer"},
      {"[nand]\nblocks = 3\n", "'nand.blocks' must be between"},
      {"[nand]\nbad_blocks = 7\n", "'nand.bad_blocks' must be an array"},
      {"[nand]\nblocks = 16\nbad_blocks = [16]\n", "'nand.bad_blocks'"},
      {"[nand]\npresent = 1\n", "'nand.present' must be true or false"},
      {"[power]\nboot_key_status = 256\n", "'power.boot_key_status'"},
      {"[braile]\npresent = true\n", "unknown section 'braile'"},
      {"verbose = true\n", "unknown key 'verbose'"},
      {"nand = 5\n", "'nand' must be a table"},
      {"[storage]\npartitions = [ { name = \"P\", size = 1 } ]\n", "'storage.partitions.size'"},
      {"[clock]\nstart = \"tomorrow\"\n", "'clock.start'"},
      {"[clock]\nstart = \"2026-02-30T00:00:00\"\n", "'clock.start' is not a valid"},
      {"[files]\nheld_open = [1]\n", "'files.held_open' must be a string"},
      {"[files]\nappear_after_ms = { 'x' = \"soon\" }\n", "'files.appear_after_ms.x'"},
      {"[[fault]]\nop = \"open\"\n", "'fault[0].target' is missing"},
      {"[[fault]]\ntarget = \"DSK2:\"\nop = \"open\"\n", "'fault[0].target'"},
      {"[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_POWER_CONTROL\"\n", "'fault[0].op'"},
      {"[[fault]]\ntarget = \"fs\"\nop = \"truncate\"\n", "'fault[0].op'"},
      {"[[fault]]\ntarget = \"fs\"\nop = \"write\"\narg = 3\n", "'fault[0].arg' must be a string"},
      {"[[fault]]\ntarget = \"DSK1:\"\nop = \"open\"\nnth = 0\n", "'fault[0].nth'"},
      {"[[fault]]\ntarget = \"DSK1:\"\nop = \"open\"\naction = \"explode\"\n", "'fault[0].action'"},
      {"[[fault]]\ntarget = \"DSK1:\"\nop = \"open\"\ncount = 2\n", "'fault[0].count'"},
      {"[power_cut]\nafter = 3\n", "'power_cut.after'"},
      {"[device]\nstack_kib = 8\n", "'device.stack_kib' must be between 16 and 65536"},
      {"[device]\nstack = 64\n", "'device.stack'"},
      {"[update]\nkey = []\n", "'update.key'"},
      {"[update]\nkeys = \"RW\"\n", "'update.keys' must be an array"},
      // A key that is not one names itself.
      {"[update]\nkeys = [\"RWRHRQ/o+QZEWw/T6LUCylEfr+xxSqsBKfd/hwLrYby3qRzqjAxYfY\"]\n",
       "'update.keys' holds \"RWRHRQ/o+QZEWw/T6LUCylEfr+xxSqsBKfd/hwLrYby3qRzqjAxYfY\", which is "
       "not"},
      {"[update]\nkeys = [1]\n", "'update.keys' must be a string"},
      {"[nand\n", "device.toml:"},
      {"[nand]\neboot_update = tr\n", "device.toml:"},  // the parser quotes the line end
      {"[nand]\n\"blocks\\nx\" = 1\n", "'nand.blocks\\nx'"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left by an earlier case cannot satisfy this one.
    sim::DeviceConfig cfg;
    std::string error;
    EXPECT_FALSE(sim::ParseDeviceConfig(c.text, &cfg, &error)) << c.text;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << "\n -> " << error;
    // Matters most where the input itself carries a line break, as in the last two cases. The key
    // with a newline in it must come back with the break written as backslash and n.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

// The cases run in order on one device folder, and several undo the damage of the case before
// them. Reordering or removing one breaks those that follow: the image renamed to nand.old in the
// third case is only put back by the fourth.
TEST(DeviceFolder, AnUnusableFolderIsRefusedAndLeftAsItWas) {
  sim::InitOptions small;
  small.blocks = 8;
  testing::DeviceFixture dev(small);
  // Lists each path with its size, or "dir". Sorted because directory iteration has no fixed
  // order. It sees names and sizes, not contents, and does not descend into linked folders, which
  // is why the outside folder gets a check of its own at the end.
  const auto snapshot = [&] {
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dev.dir())) {
      entries.push_back(e.path().string() + ":" +
                        (e.is_regular_file() ? std::to_string(e.file_size()) : "dir"));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  struct Case {
    const char* what;
    // Runs just before the snapshot. The lambdas capture dev, img and outside by reference, so
    // those must be declared before the table.
    std::function<void()> breakIt;
    const char* mentions;
  };
  const std::filesystem::path img = dev.dir() / "nand.img";
  // A folder beside the device's own, which nothing may touch.
  const testing::ScratchFolder outsideFolder("qelm-outside");
  const std::filesystem::path& outside = outsideFolder.path();
  // The size in the second case is 9 blocks of 64 pages of 2056 bytes: 9 * 64 * 2056 = 1184256.
  // The image was made for 8 blocks, so it is one block short.
  const Case cases[] = {
      {"unknown key", [&] { dev.SetConfig("[nand]\nblocks = 8\nspeed = 1\n"); }, "'nand.speed'"},
      {"nand.img of another size", [&] { dev.SetConfig("[nand]\nblocks = 9\n"); },
       "9 blocks need 1184256"},
      {"nand.img missing",
       [&] {
         // Back to 8 blocks first, so that the missing image is the only thing wrong. Renamed
         // rather than deleted, because later cases need it again.
         dev.SetConfig("[nand]\nblocks = 8\n");
         std::filesystem::rename(img, dev.dir() / "nand.old");
       },
       "nand.img is missing"},
      {"fs missing",
       [&] {
         std::filesystem::rename(dev.dir() / "nand.old", img);
         std::filesystem::rename(dev.dir() / "fs", dev.dir() / "fs.old");
       },
       "fs is missing"},
      {"fs a plain file", [&] { std::ofstream(dev.dir() / "fs") << "x"; }, "fs is not a folder"},
      {"fs a link out of the folder",
       [&] {
         // Removes the plain file left by the previous case, since a link cannot be created over
         // an existing name.
         std::filesystem::remove(dev.dir() / "fs");
         std::filesystem::create_directory_symlink(outside, dev.dir() / "fs");
       },
       "fs is a symbolic link that leads out of the device folder"},
      {"nand.img a link out of the folder",
       [&] {
         // Removing a symbolic link deletes the link and not its target. With fs restored, the
         // image is moved out and linked back, so the link leads to a real file of the right size
         // and only its location is at fault.
         std::filesystem::remove(dev.dir() / "fs");
         std::filesystem::rename(dev.dir() / "fs.old", dev.dir() / "fs");
         std::filesystem::rename(img, outside / "nand.img");
         std::filesystem::create_symlink(outside / "nand.img", img);
       },
       "nand.img is a symbolic link that leads out of the device folder"},
      {"log a link out of the folder",
       [&] {
         // Brings the image home again, which also leaves the outside folder empty for the final
         // check.
         std::filesystem::remove(img);
         std::filesystem::rename(outside / "nand.img", img);
         std::filesystem::remove_all(dev.dir() / "log");
         std::filesystem::create_directory_symlink(outside, dev.dir() / "log");
       },
       "log is a symbolic link"},
      {"device.toml a folder",
       [&] {
         std::filesystem::remove(dev.dir() / "log");
         std::filesystem::remove(dev.dir() / "device.toml");
         std::filesystem::create_directory(dev.dir() / "device.toml");
       },
       "device.toml is a folder"},
  };
  for (const Case& c : cases) {
    c.breakIt();
    // Taken after the damage and before Open, so any difference afterwards was made by Open
    // itself.
    const auto before = snapshot();
    std::string error;
    EXPECT_EQ(sim::Session::Open(dev.dir(), {}, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(snapshot(), before) << c.what;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
  // The image that passed through here was moved back out, so anything found now was created by a
  // refused Open following one of the links.
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing is made outside the folder";
  std::string error;
  EXPECT_EQ(sim::Session::Open(dev.dir() / "none", {}, &error), nullptr);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

}  // namespace
}  // namespace qelm
