// Files and folders: dispositions, read-only, sharing, move, delete, folders, position and size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host_helpers.h"
#include "platform/handles.h"

namespace qelm {
namespace {

using hosttest::OpenFile;
using hosttest::U;

class HostFiles : public ::testing::Test {
 protected:
  // Goes to the host's file behind the platform's back, so it works during a boot and after it. It
  // returns an empty string for a missing file as well as for an empty one.
  std::string Content(const std::string& devicePath) {
    std::ifstream in(dev_.Host(devicePath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::DeviceFixture dev_;
};

TEST_F(HostFiles, DispositionsAsThePlatformHasThem) {
  struct Case {
    std::uint32_t disposition;
    bool exists;
    bool opens;
    std::uint32_t error;  // last error after the call
    const char* after;    // content afterwards; nullptr: no file
  };
  // The last error alone does not tell failure: kCreateAlways and kOpenAlways on an existing file
  // succeed and still leave kErrorAlreadyExists. They differ in the content, which the first
  // empties and the second keeps. A disposition outside the known ones, here 7, is refused and
  // leaves the file as it was.
  const Case cases[] = {
      {kCreateNew, false, true, 0, ""},
      {kCreateNew, true, false, kErrorFileExists, "old"},
      {kCreateAlways, false, true, 0, ""},
      {kCreateAlways, true, true, kErrorAlreadyExists, ""},
      {kOpenExisting, false, false, kErrorFileNotFound, nullptr},
      {kOpenExisting, true, true, 0, "old"},
      {kOpenAlways, false, true, 0, ""},
      {kOpenAlways, true, true, kErrorAlreadyExists, "old"},
      {kTruncateExisting, false, false, kErrorFileNotFound, nullptr},
      {kTruncateExisting, true, true, 0, ""},
      {7, true, false, kErrorInvalidParameter, "old"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name for each case, so that no case finds a file left by another.
    const std::string path = "\\flashdisk\\f" + std::to_string(n++) + ".txt";
    SCOPED_TRACE(path + " disposition " + std::to_string(c.disposition));
    if (c.exists) dev_.WriteFile(path, "old");
    Context& ctx = dev_.Start();
    const std::u16string p = U(path);
    File f = OpenFile(ctx.pf, p.c_str(), kGenericRead | kGenericWrite, 0, c.disposition);
    EXPECT_EQ(f.valid(), c.opens);
    // Read right after the open, before the handle is closed and the boot ended, since later calls
    // may set another error.
    EXPECT_EQ(ctx.pf.getLastError(), c.error);
    f.reset();
    dev_.Finish();
    // Checked apart from the content, because Content cannot tell a missing file from an empty
    // one.
    EXPECT_EQ(std::filesystem::exists(dev_.Host(path)), c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(Content(path), c.after);
    }
  }
}

// The host lets root write where permission bits forbid it, so these refusals cannot be left to
// the host's permissions.
TEST_F(HostFiles, ReadOnlyIsEnforcedEvenForRoot) {
  dev_.WriteFile("\\flashdisk\\ro.txt", "keep");
  dev_.WriteFile("\\flashdisk\\src.txt", "new");
  dev_.SetReadOnly("\\flashdisk\\ro.txt");
  Context& ctx = dev_.Start();
  Platform& p = ctx.pf;
  EXPECT_FALSE(OpenFile(p, u"\\flashdisk\\ro.txt", kGenericWrite, 0, kOpenExisting).valid());
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  // This disposition would empty the file; the refusal must come before that, which the check for
  // "keep" further down confirms.
  EXPECT_FALSE(OpenFile(p, u"\\flashdisk\\ro.txt", kGenericWrite, 0, kCreateAlways).valid());
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  EXPECT_FALSE(p.deleteFile(u"\\flashdisk\\ro.txt"));
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  EXPECT_FALSE(p.copyFileEx(u"\\flashdisk\\src.txt", u"\\flashdisk\\ro.txt", nullptr, nullptr,
                            nullptr, kCopyFileRestartable));
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  // The temporary File closes its handle at the end of the statement. Kept open unshared, it would
  // make the copy onto this file below fail with a sharing violation.
  EXPECT_TRUE(OpenFile(p, u"\\flashdisk\\ro.txt", kGenericRead, 0, kOpenExisting).valid());
  EXPECT_EQ(Content("\\flashdisk\\ro.txt"), "keep");

  // Normal attributes make it writable again; read-only makes it read-only.
  ASSERT_TRUE(p.setFileAttributes(u"\\flashdisk\\ro.txt", kAttrNormal));
  // The same copy as the one refused above; only the attribute has changed in between.
  EXPECT_TRUE(p.copyFileEx(u"\\flashdisk\\src.txt", u"\\flashdisk\\ro.txt", nullptr, nullptr,
                           nullptr, kCopyFileRestartable));
  EXPECT_EQ(Content("\\flashdisk\\ro.txt"), "new");
  ASSERT_TRUE(p.setFileAttributes(u"\\flashdisk\\ro.txt", kAttrReadOnly));
  EXPECT_FALSE(p.deleteFile(u"\\flashdisk\\ro.txt"));
  ASSERT_TRUE(p.setFileAttributes(u"\\flashdisk\\ro.txt", kAttrNormal));
  EXPECT_TRUE(p.deleteFile(u"\\flashdisk\\ro.txt"));
}

TEST_F(HostFiles, SharingFollowsThePlatformRules) {
  struct Case {
    std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  constexpr std::uint32_t R = kGenericRead, W = kGenericWrite;
  constexpr std::uint32_t SR = kShareRead, SW = kShareWrite;
  // Two opens go together when the sharing of each covers the access of the other. In {W, SR | SW,
  // R, SR} the first allows the second's reading, but the second shares only reading while the
  // first holds write access, so it fails. Swapping the accesses, as in {R, SR | SW, W, SR},
  // satisfies both sides.
  const Case cases[] = {
      {R, 0, R, SR, false},        // held unshared: nothing else opens
      {R, SR, R, 0, false},        // an unshared open while it is open elsewhere
      {R, SR, R, SR, true},        // readers sharing reading
      {R, SR, W, SR, false},       // the first does not share writing
      {R, SR | SW, W, SR, true},   // it does
      {W, SR | SW, R, SR, false},  // the second does not let the first write
      {R | W, SR | SW, R | W, SR | SW, true},
  };
  dev_.WriteFile("\\flashdisk\\s.txt", "x");
  Context& ctx = dev_.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare
                                      << " then " << c.secondAccess << "/" << c.secondShare);
    // The two opens spell the name differently: sharing must be tied to the file, not to the path
    // as given. Both handles close at the end of the iteration, so the next case starts with none
    // open.
    File a = OpenFile(ctx.pf, u"\\flashdisk\\S.TXT", c.firstAccess, c.firstShare, kOpenExisting);
    ASSERT_TRUE(a.valid());
    File b = OpenFile(ctx.pf, u"\\flashdisk\\s.txt", c.secondAccess, c.secondShare, kOpenExisting);
    EXPECT_EQ(b.valid(), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(ctx.pf.getLastError(), kErrorSharingViolation);
    }
  }
  // An open file can be neither deleted nor moved; closed, it can.
  File held = OpenFile(ctx.pf, u"\\flashdisk\\s.txt", R, SR | SW, kOpenExisting);
  EXPECT_FALSE(ctx.pf.deleteFile(u"\\flashdisk\\s.txt"));
  EXPECT_EQ(ctx.pf.getLastError(), kErrorSharingViolation);
  // The folder itself is not open; the open file inside it is enough to stop the move.
  EXPECT_FALSE(ctx.pf.moveFile(u"\\flashdisk", u"\\moved"));
  EXPECT_EQ(ctx.pf.getLastError(), kErrorSharingViolation);
  held.reset();
  EXPECT_TRUE(ctx.pf.deleteFile(u"\\flashdisk\\s.txt"));
}

TEST_F(HostFiles, FileAndFolderOperationsReportThePlatformsErrors) {
  dev_.WriteFile("\\flashdisk\\a.txt", "a");
  dev_.WriteFile("\\flashdisk\\b.txt", "b");
  dev_.WriteFile("\\flashdisk\\full\\x", "x");
  Context& ctx = dev_.Start();
  struct Case {
    const char* what;
    std::function<int(Platform&)> call;
    std::uint32_t error;
  };
  // The cases share one boot and the same few files. That works because each call is expected to
  // fail and so leaves them in place for the next. For a missing name the error depends on where
  // the path breaks: the last component gives kErrorFileNotFound, a folder before it
  // kErrorPathNotFound.
  const Case cases[] = {
      {"move onto an existing file",
       [](Platform& p) { return p.moveFile(u"\\flashdisk\\a.txt", u"\\flashdisk\\B.txt"); },
       kErrorAlreadyExists},
      {"move a missing file",
       [](Platform& p) { return p.moveFile(u"\\flashdisk\\none", u"\\flashdisk\\c.txt"); },
       kErrorFileNotFound},
      {"move into a missing folder",
       [](Platform& p) { return p.moveFile(u"\\flashdisk\\a.txt", u"\\no\\c.txt"); },
       kErrorPathNotFound},
      {"move a folder into itself",
       [](Platform& p) { return p.moveFile(u"\\flashdisk\\full", u"\\flashdisk\\full\\in"); },
       kErrorAccessDenied},
      {"delete a missing file", [](Platform& p) { return p.deleteFile(u"\\flashdisk\\none"); },
       kErrorFileNotFound},
      {"delete a folder", [](Platform& p) { return p.deleteFile(u"\\flashdisk\\full"); },
       kErrorAccessDenied},
      {"create an existing folder",
       [](Platform& p) { return p.createDirectory(u"\\flashdisk\\FULL"); }, kErrorAlreadyExists},
      {"create a folder over a file",
       [](Platform& p) { return p.createDirectory(u"\\flashdisk\\a.txt"); }, kErrorAlreadyExists},
      {"create in a missing folder", [](Platform& p) { return p.createDirectory(u"\\no\\such"); },
       kErrorPathNotFound},
      {"remove a folder that is not empty",
       [](Platform& p) { return p.removeDirectory(u"\\flashdisk\\full"); }, kErrorDirNotEmpty},
      {"remove a missing folder",
       [](Platform& p) { return p.removeDirectory(u"\\flashdisk\\none"); }, kErrorFileNotFound},
      {"remove a file as a folder",
       [](Platform& p) { return p.removeDirectory(u"\\flashdisk\\a.txt"); }, 267},
      {"remove the root", [](Platform& p) { return p.removeDirectory(u"\\"); }, kErrorAccessDenied},
      {"attributes of a missing file",
       [](Platform& p) { return p.setFileAttributes(u"\\no\\x", kAttrNormal); },
       kErrorPathNotFound},
      {"open a folder as a file",
       [](Platform& p) {
         // An invalid File turns into 0, which fits the table's rule that 0 is failure.
         return static_cast<int>(
             OpenFile(p, u"\\flashdisk\\full", kGenericRead, 0, kOpenExisting).valid());
       },
       kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(ctx.pf), 0) << c.what;
    EXPECT_EQ(ctx.pf.getLastError(), c.error) << c.what;
  }
  Platform& p = ctx.pf;
  EXPECT_TRUE(p.moveFile(u"\\flashdisk\\full", u"\\NAND\\Full2"));
  // The folder takes its content along, even into another top-level folder.
  EXPECT_TRUE(std::filesystem::exists(dev_.Host("\\NAND\\Full2\\x")));
  // The target name already exists when case is ignored, but it is the source itself, so this is a
  // rename and not the kErrorAlreadyExists that moving onto B.txt gives.
  EXPECT_TRUE(p.moveFile(u"\\flashdisk\\a.txt", u"\\flashdisk\\A.TXT"));  // a new spelling
  EXPECT_TRUE(std::filesystem::exists(dev_.Host("\\flashdisk\\A.TXT")));
  EXPECT_TRUE(p.createDirectory(u"\\flashdisk\\empty"));
  EXPECT_TRUE(p.removeDirectory(u"\\FLASHDISK\\EMPTY"));
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

TEST_F(HostFiles, ReadWritePositionAndSize) {
  Context& ctx = dev_.Start();
  Platform& p = ctx.pf;
  File f = OpenFile(p, u"\\flashdisk\\rw.bin", kGenericRead | kGenericWrite, 0, kCreateAlways);
  ASSERT_TRUE(f.valid());
  std::uint32_t n = 0;
  ASSERT_TRUE(p.writeFile(f.get(), "hello world", 11, &n));
  EXPECT_EQ(n, 11u);
  // Starts at a value other than 0, so that the check below proves the call has written the high
  // word.
  std::uint32_t high = 7;
  EXPECT_EQ(p.getFileSize(f.get(), &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(p.setFilePointer(f.get(), 6, nullptr, kFileBegin), 6u);
  char buf[16] = {};
  ASSERT_TRUE(p.readFile(f.get(), buf, sizeof buf, &n));
  // The buffer has room for 16, but from position 6 only 11 - 6 = 5 bytes are left. A short read
  // is a success and the count tells its length.
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf, "world");
  ASSERT_TRUE(p.readFile(f.get(), buf, sizeof buf, &n));  // at the end: success, no bytes
  EXPECT_EQ(n, 0u);
  // From the end 11 - 5 = 6, then from there 6 - 1 = 5. The next call would lead to 5 - 20 = -15;
  // a position before the start is refused.
  EXPECT_EQ(p.setFilePointer(f.get(), -5, nullptr, kFileEnd), 6u);
  EXPECT_EQ(p.setFilePointer(f.get(), -1, nullptr, kFileCurrent), 5u);
  EXPECT_EQ(p.setFilePointer(f.get(), -20, nullptr, kFileCurrent), kInvalidSetFilePointer);
  EXPECT_EQ(p.getLastError(), 131u);
  // With a high word given, the distance is 64 bits wide, (1 << 32) + 2. The new position comes
  // back split the same way: the low word 2 as the result, the high word 1 through the pointer.
  std::int32_t hi = 1;  // 4 GiB + 2, past the end: allowed, as on the platform
  EXPECT_EQ(p.setFilePointer(f.get(), 2, &hi, kFileBegin), 2u);
  EXPECT_EQ(hi, 1);
  // Opened without sharing, so it must be closed before the file can be opened again.
  f.reset();

  File ro = OpenFile(p, u"\\flashdisk\\rw.bin", kGenericRead, kShareRead, kOpenExisting);
  // The file itself is writable; the access asked for at the open decides what the handle may do.
  EXPECT_FALSE(p.writeFile(ro.get(), "x", 1, &n));
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  // This handle shares only reading, so the open for writing that follows would fail while it
  // lasts.
  ro.reset();
  File wo = OpenFile(p, u"\\flashdisk\\rw.bin", kGenericWrite, kShareRead, kOpenExisting);
  EXPECT_FALSE(p.readFile(wo.get(), buf, 1, &n));
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
}

// Small reads are served ahead of the file: what every handle reads, and where it stands, must
// still be what the file holds at that moment.
TEST_F(HostFiles, SmallReadsSeeEveryChangeAndKeepTheirPosition) {
  std::string big(10000, '.');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  dev_.WriteFile("\\flashdisk\\s.bin", big);
  Context& ctx = dev_.Start();
  Platform& p = ctx.pf;
  // Both handles read and write, so both must share both for the second open to succeed.
  const std::uint32_t share = kShareRead | kShareWrite;
  const std::uint32_t rw = kGenericRead | kGenericWrite;
  File a = OpenFile(p, u"\\flashdisk\\s.bin", rw, share, kOpenExisting);
  File b = OpenFile(p, u"\\flashdisk\\s.bin", rw, share, kOpenExisting);
  ASSERT_TRUE(a.valid() && b.valid());
  char buf[8192] = {};
  std::uint32_t n = 0;
  // Builds the string from the count returned, so bytes left in the shared buffer by an earlier,
  // longer read cannot show up in a result.
  auto read = [&](const File& f, std::uint32_t count) {
    EXPECT_TRUE(p.readFile(f.get(), buf, count, &n));
    return std::string(buf, n);
  };
  EXPECT_EQ(read(a, 4), "abcd");
  // The position is 4, the bytes handed out, however far ahead the file was read.
  EXPECT_EQ(p.setFilePointer(a.get(), 0, nullptr, kFileCurrent), 4u);
  // Another handle's write shows at once in what the first reads next.
  ASSERT_TRUE(p.setFilePointer(b.get(), 4, nullptr, kFileBegin) == 4u);
  ASSERT_TRUE(p.writeFile(b.get(), "XY", 2, &n));
  // Reads offsets 4 to 7: the two bytes just written by b, then "gh" from the original text.
  // Handle a now stands at 8, b at 6.
  EXPECT_EQ(read(a, 4), "XYgh");
  // The handle's own write goes where it stands, not where its read-ahead stopped.
  ASSERT_TRUE(p.writeFile(a.get(), "Z", 1, &n));
  EXPECT_EQ(read(b, 3), "ghZ");
  EXPECT_EQ(read(a, 2), "jk");
  // A large read after small ones returns the bytes in order, up to the end of the file.
  EXPECT_EQ(read(a, 8192), big.substr(11, 8192));
  EXPECT_EQ(read(a, 8192), big.substr(11 + 8192));
  EXPECT_EQ(read(a, 4), "");
  // Truncating the file through a third handle leaves nothing for the others to read.
  EXPECT_EQ(read(b, 1), "j");
  File c = OpenFile(p, u"\\flashdisk\\s.bin", kGenericWrite, share, kTruncateExisting);
  ASSERT_TRUE(c.valid());
  EXPECT_EQ(read(b, 4), "");
  // The handles are closed before the boot is finished, not left to the end of the test.
  a.reset();
  b.reset();
  c.reset();
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

}  // namespace
}  // namespace qelm
