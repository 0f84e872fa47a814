// Whatever the device folder holds (hard links to outside files, symbolic links in place of its
// log, flash or file system), a boot creates, writes, truncates or deletes nothing outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host_helpers.h"
#include "nand/flash_driver.h"
#include "platform/handles.h"
#include "qelm/build_config.h"
#include "support/scratch_folder.h"

namespace qelm {
namespace {

using hosttest::OpenFile;

namespace fs = std::filesystem;

// Checks that changes made through the device's platform calls stay inside the device folder even
// when its files share an inode with, or link to, files elsewhere. The tests plant a file in a
// second scratch folder, link it into the device, act between Start and Finish, and then compare
// both sides on the host. The expected behaviour is replacement: the device gets a file of its own
// at the first real change, and the outside one keeps its content. Content reads raw bytes and
// gives an empty string for a file it cannot open.
std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DeviceBounds : public ::testing::Test {
 protected:
  // A file outside the device folder, with a second name at the device path.
  fs::path LinkedIn(const std::string& devicePath, const std::string& name,
                    const std::string& content) {
    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the link is made. A hard link cannot cross file systems, so both scratch folders have to lie
    // on the same one.
    const fs::path out = outside_ / name;
    std::ofstream(out, std::ios::binary) << content;
    fs::create_hard_link(out, dev_.Host(devicePath));
    return out;
  }

  // Sixteen blocks keep the image at 16 * 64 * 2056 = 2,105,344 bytes and still leave room for
  // block 5, which a test below erases.
  static sim::InitOptions Small() {
    sim::InitOptions o;
    o.blocks = 16;
    return o;
  }

  testing::ScratchFolder outside_{"qelm-outside"};
  testing::DeviceFixture dev_{Small()};
};

TEST_F(DeviceBounds, AFileWithAnOutsideNameIsReplacedNotWrittenThrough) {
  struct Case {
    const char* what;
    std::function<bool(Platform&, const char16_t*)> change;
    // Null means the content of the device's TX90RFunctionTest.exe, the source of the copy case.
    const char* inside;  // the device file's content afterwards
    bool readOnly;       // the device file afterwards
  };
  // The handle closes when the lambda returns, before the test calls Finish. Three bytes written
  // at offset 0 turn "original content" into "NEWginal content" unless the disposition empties the
  // file first, so the opens that keep the content also show that the replacement starts as a full
  // copy.
  const auto writeAt0 = [](Platform& p, const char16_t* path, std::uint32_t disposition) {
    File f = OpenFile(p, path, kGenericWrite, kShareNone, disposition);
    std::uint32_t n = 0;
    return f.valid() && p.writeFile(f.get(), "NEW", 3, &n) != 0 && n == 3;
  };
  const Case cases[] = {
      {"create always and write",
       [&](Platform& p, const char16_t* path) { return writeAt0(p, path, kCreateAlways); }, "NEW",
       false},
      {"open existing and write over the start",
       [&](Platform& p, const char16_t* path) { return writeAt0(p, path, kOpenExisting); },
       "NEWginal content", false},
      {"open always and write",
       [&](Platform& p, const char16_t* path) { return writeAt0(p, path, kOpenAlways); },
       "NEWginal content", false},
      {"truncate",
       [](Platform& p, const char16_t* path) {
         return OpenFile(p, path, kGenericWrite, 0, kTruncateExisting).valid();
       },
       "", false},
      {"make read-only",
       [](Platform& p, const char16_t* path) {
         return p.setFileAttributes(path, kAttrReadOnly) != 0;
       },
       "original content", true},
      {"copy over",
       [](Platform& p, const char16_t* path) {
         return p.copyFileEx(u"\\windows\\TX90RFunctionTest.exe", path, nullptr, nullptr, nullptr,
                             0) != 0;
       },
       nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh number per case keeps one case's replaced file from being the starting point of the
    // next; the device name and the outside name get the same number.
    const std::string path = "\\flashdisk\\linked" + std::to_string(n) + ".bin";
    const fs::path out = LinkedIn(path, "file" + std::to_string(n++), "original content");
    // Hard links share one inode and therefore its permissions, so making the device's name
    // read-only in place would show up here.
    const auto modeBefore = fs::status(out).permissions();
    Context& ctx = dev_.Start();
    const std::u16string p = hosttest::U(path);
    EXPECT_TRUE(c.change(ctx.pf, p.c_str()));
    dev_.Finish();
    EXPECT_EQ(Content(out), "original content");
    EXPECT_EQ(fs::status(out).permissions(), modeBefore);
    // The count was 2 after linking; 1 means the device's name now has an inode of its own.
    EXPECT_EQ(fs::hard_link_count(dev_.Host(path)), 1u);
    EXPECT_EQ(
        Content(dev_.Host(path)),
        c.inside != nullptr ? c.inside : Content(dev_.Host("\\windows\\TX90RFunctionTest.exe")));
    EXPECT_EQ(
        (fs::status(dev_.Host(path)).permissions() & fs::perms::owner_write) == fs::perms::none,
        c.readOnly);
    EXPECT_TRUE(dev_.Violations().empty());
  }
  // Deleting the device's name leaves the outside one alone (and reading changes nothing), also
  // after the attributes were set to what they are, as the shell does before it deletes a file:
  // that changes nothing, so the file is not given a copy of its own first.
  const fs::path out = LinkedIn("\\flashdisk\\gone.bin", "gone", "kept");
  Context& ctx = dev_.Start();
  EXPECT_TRUE(ctx.pf.setFileAttributes(u"\\flashdisk\\gone.bin", kAttrNormal));
  // This has to be checked before the delete, which would bring the count down to 1 whether or not
  // a copy had been made.
  EXPECT_EQ(fs::hard_link_count(out), 2u) << "a copy was made for attributes that did not change";
  EXPECT_TRUE(ctx.pf.deleteFile(u"\\flashdisk\\gone.bin"));
  dev_.Finish();
  EXPECT_EQ(Content(out), "kept");
}

TEST_F(DeviceBounds, HandlesOpenOnAReplacedFileSeeItsNewContent) {
  const fs::path out = LinkedIn("\\flashdisk\\shared.txt", "shared", "0123456789");
  Context& ctx = dev_.Start();
  // Both opens allow reading and writing by others, so the reader can stay open while the writer
  // changes the file.
  const std::uint32_t share = kShareRead | kShareWrite;
  File reader = OpenFile(ctx.pf, u"\\flashdisk\\shared.txt", kGenericRead, share, kOpenExisting);
  ASSERT_TRUE(reader.valid());
  char buf[16] = {};
  std::uint32_t n = 0;
  // Moves the reader to offset 4 while the file still has its outside name; the write below is
  // what makes the device replace it.
  ASSERT_TRUE(ctx.pf.readFile(reader.get(), buf, 4, &n));
  File writer = OpenFile(ctx.pf, u"\\flashdisk\\shared.txt", kGenericRead | kGenericWrite, share,
                         kOpenExisting);
  ASSERT_TRUE(writer.valid());
  // Writes "ab" over "45", so the four bytes from offset 4 become "ab67". A reader left on the old
  // inode would get "4567".
  ASSERT_TRUE(ctx.pf.setFilePointer(writer.get(), 4, nullptr, kFileBegin) == 4u);
  ASSERT_TRUE(ctx.pf.writeFile(writer.get(), "ab", 2, &n));
  // The reader goes on where it was, in the device's one file.
  ASSERT_TRUE(ctx.pf.readFile(reader.get(), buf, 4, &n));
  EXPECT_EQ(std::string(buf, n), "ab67");
  // Both handles are closed while the device is still running, since Finish ends it.
  reader.reset();
  writer.reset();
  dev_.Finish();
  EXPECT_EQ(Content(out), "0123456789");
  EXPECT_EQ(Content(dev_.Host("\\flashdisk\\shared.txt")), "0123ab6789");
}

TEST_F(DeviceBounds, AFlashImageWithAnOutsideNameIsReplacedBeforeItsFirstChange) {
  const fs::path img = dev_.dir() / "nand.img";
  const fs::path out = outside_ / "nand.img";
  // The real image is moved outside and linked back under its old name, so the device starts on a
  // valid flash whose inode is shared.
  fs::copy_file(img, out);
  fs::remove(img);
  fs::create_hard_link(out, img);
  const std::string before = Content(out);
  Context& ctx = dev_.Start();
  File flash = OpenFile(ctx.pf, u"DSK1:", kGenericRead | kGenericWrite, 0, kOpenExisting);
  ASSERT_TRUE(flash.valid());
  ASSERT_TRUE(
      hosttest::Ioctl(ctx.pf, flash.get(), nand::IOCTL_FMD_SET_TOC_FLAG, build::kUnlockMarker));
  // The erase sits between setting the flag to the unlock marker and setting it back to 0.
  ASSERT_TRUE(hosttest::Ioctl(ctx.pf, flash.get(), nand::IOCTL_FMD_ERASE_BLOCK, 5));
  ASSERT_TRUE(hosttest::Ioctl(ctx.pf, flash.get(), nand::IOCTL_FMD_SET_TOC_FLAG, 0));
  flash.reset();
  dev_.Finish();
  EXPECT_EQ(Content(out), before);
  EXPECT_EQ(fs::hard_link_count(img), 1u);
  // With 64 pages to a block, page 320 is the first of block 5, and erased flash reads as 0xFF in
  // all 2056 bytes.
  const std::vector<std::uint8_t> page = dev_.ReadPage(5 * 64);
  EXPECT_EQ(page, std::vector<std::uint8_t>(2056, 0xFF));
}

TEST_F(DeviceBounds, ANewDeviceOverAnOldOneReplacesItsFilesInsteadOfWritingThroughThem) {
  const fs::path img = dev_.dir() / "nand.img";
  const fs::path toml = dev_.dir() / "device.toml";
  // The image gets a hard link and the configuration a symbolic one, so both ways of writing
  // through to an outside file are covered.
  std::ofstream(outside_ / "image") << "outside image";
  std::ofstream(outside_ / "config") << "outside config";
  fs::remove(img);
  fs::remove(toml);
  fs::create_hard_link(outside_ / "image", img);
  fs::create_symlink(outside_ / "config", toml);
  sim::InitOptions again = Small();
  // The folder already holds a device, and this second InitDevice is meant to go over it.
  again.force = true;
  std::string error;
  ASSERT_TRUE(sim::InitDevice(dev_.dir(), again, &error)) << error;
  EXPECT_EQ(Content(outside_ / "image"), "outside image");
  EXPECT_EQ(Content(outside_ / "config"), "outside config");
  // The full size of a 16-block image shows that a new one was written, not that the linked file
  // was left in place.
  EXPECT_EQ(fs::file_size(img), 16u * 64 * 2056);
  EXPECT_FALSE(fs::is_symlink(toml));
}

TEST_F(DeviceBounds, LogFilesThatAreLinksAreReplaced) {
  fs::create_directories(dev_.dir() / "log");
  const fs::path existing = outside_ / "existing.txt";
  std::ofstream(existing) << "keep me";
  // This file is not created on purpose: opening a dangling symbolic link for writing would create
  // its target, which the check for its absence would catch.
  const fs::path missing = outside_ / "missing.txt";
  struct Case {
    const char* what;
    std::function<void(const fs::path& logFile)> link;
  };
  const Case cases[] = {
      {"a link to an outside file", [&](const fs::path& f) { fs::create_symlink(existing, f); }},
      {"a link to an outside path that does not exist",
       [&](const fs::path& f) { fs::create_symlink(missing, f); }},
      {"a hard link to an outside file",
       [&](const fs::path& f) { fs::create_hard_link(existing, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"trace.log", "events.jsonl"}) {
      const fs::path f = dev_.dir() / "log" / name;
      // Removes the log of the round before, or nothing if there is none; for a symbolic link it
      // takes away the link and not its target.
      fs::remove(f);
      c.link(f);
    }
    dev_.Start().pf.outputDebugString(u"inside\r\n");
    dev_.Finish();
    EXPECT_EQ(Content(existing), "keep me");
    EXPECT_FALSE(fs::exists(missing));
    // Exactly this one line means that the log started empty, with none of "keep me" carried over.
    EXPECT_EQ(Content(dev_.dir() / "log" / "trace.log"), "inside\r\n");
    // symlink_status does not follow links, so a link left in place fails here even if it points
    // to a regular file. A hard link would pass, and is caught by the content of the outside file
    // instead.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dev_.dir() / "log" / "events.jsonl")));
    EXPECT_EQ(dev_.Events().size(), 2u);  // nand, end
  }
}

}  // namespace
}  // namespace qelm
