// Directory search: patterns, order, "." and "..", errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_helpers.h"
#include "platform/handles.h"
#include "sim/platform/wildcard.h"

namespace qelm {
namespace {

using hosttest::Names;
using Strings = std::vector<std::string>;

TEST(Wildcard, MatchesAsThePlatformDoes) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  };
  // "*.*" also takes names without a dot, and "name.*" takes the bare "name" but not "names". A
  // "*" may stand for nothing, as in "X7nk_.bin", while "?" takes exactly one unit: "a?c" fits
  // neither "ac" nor "abbc". The pattern must cover the whole name, so "X7nk_1.bin.old" fails at
  // its tail.
  const Case cases[] = {
      {u"*.*", u"README", true},
      {u"*.*", u"a.b", true},
      {u"*.*", u".", true},
      {u"*.*", u"..", true},
      {u"*", u"anything.at.all", true},
      {u"X7nk_*.bin", u"X7NK_260101.BIN", true},
      {u"X7nk_*.bin", u"X7nk_.bin", true},
      {u"X7nk_*.bin", u"X7nk_1.bin.old", false},
      {u"X7nk_*.bin", u"X7boot_1.bin", false},
      {u"K3_*.sys", u"k3_1234567890.SYS", true},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"a?c", u"abbc", false},
      {u"*a*a*", u"banana", true},
      {u"*a*a*", u"bnn", false},
      {u"name.*", u"name", true},
      {u"name.*", u"name.txt", true},
      {u"name.*", u"names", false},
      {u"exact", u"EXACT", true},
      {u"exact", u"exactly", false},
  };
  for (const Case& c : cases) {
    // The message narrows the pattern unit by unit, which loses nothing as the patterns are plain
    // ASCII.
    EXPECT_EQ(host::WildcardMatch(c.pattern, c.name), c.match)
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
  }
}

class HostSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made in an unsorted order and in mixed letter case, so a sorted listing has to come from the
    // search. The five bytes of content are the size that a later test expects.
    for (const char* f :
         {"\\flashdisk\\U\\b.txt", "\\flashdisk\\U\\A.txt", "\\flashdisk\\U\\c",
          "\\flashdisk\\U\\_x.bin", "\\flashdisk\\U\\X7nk_2.bin", "\\flashdisk\\U\\x7nk_10.bin"}) {
      dev_.WriteFile(f, "12345");
    }
    dev_.MakeDir("\\flashdisk\\U\\Folder");
  }
  testing::DeviceFixture dev_;
};

TEST_F(HostSearch, EntriesComeInCaseInsensitiveOrderAfterDotAndDotDot) {
  Context& ctx = dev_.Start();
  struct Case {
    const char16_t* pattern;
    Strings names;
  };
  // Names compare unit by unit, not as numbers: "x7nk_10.bin" precedes "X7nk_2.bin" because "1"
  // sorts before "2". Lower-casing instead of upper-casing would put "_x.bin" ahead of the
  // letters. The "." entry is matched like any other name, so "?" finds it along with "c", while
  // "*.txt" does not.
  const Case cases[] = {
      {u"\\flashdisk\\U\\*.*",
       // Upper-cased for the comparison, as the platform orders them: "_" sorts after "Z".
       {".", "..", "A.txt", "b.txt", "c", "Folder", "x7nk_10.bin", "X7nk_2.bin", "_x.bin"}},
      {u"\\FLASHDISK\\u\\*.txt", {"A.txt", "b.txt"}},
      {u"\\flashdisk\\U\\X7NK_*.bin", {"x7nk_10.bin", "X7nk_2.bin"}},
      {u"\\flashdisk\\U\\?", {".", "c"}},
      {u"\\flashdisk\\U\\folder", {"Folder"}},  // no wildcard: that entry, a folder too
      {u"\\flashdisk\\U\\A.TXT", {"A.txt"}},
      {u"flashdisk", {"flashdisk"}},
      {u"\\*", {"flashdisk", "NAND", "windows"}},  // the root has no "." and ".."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.pattern)));
    EXPECT_EQ(Names(ctx.pf, c.pattern), c.names);
  }
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

// A host file system takes names the device's could not hold; the device does not see them.
TEST_F(HostSearch, NamesTheDeviceCannotHoldAreNotListed) {
  // On the host a backslash is an ordinary character, so the first of these is one file name
  // inside U and not a path leading out of it.
  for (const char* name :
       {"..\\..\\evil.txt", "a\\b.txt", "c:d", "e|f", "g?h", "i*j", "k\"l", "m<n>", "tab\tname"}) {
    // The temporary stream writes and closes the file at the end of the statement, before the boot
    // starts.
    std::ofstream(dev_.Host("\\flashdisk\\U") / name) << "hidden";
  }
  Context& ctx = dev_.Start();
  // The same list as without the extra files: they are left out and do not end or disturb the
  // listing.
  EXPECT_EQ(
      Names(ctx.pf, u"\\flashdisk\\U\\*.*"),
      (Strings{".", "..", "A.txt", "b.txt", "c", "Folder", "x7nk_10.bin", "X7nk_2.bin", "_x.bin"}));
  // The pattern would match the first hidden name, so it is the name itself that keeps the file
  // out, whatever is asked for.
  EXPECT_TRUE(Names(ctx.pf, u"\\flashdisk\\U\\*evil*").empty());
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

TEST_F(HostSearch, EntriesCarryAttributesAndSize) {
  dev_.SetReadOnly("\\flashdisk\\U\\b.txt");
  Context& ctx = dev_.Start();
  FindData fd;
  {
    // Each search lives in a block of its own and is closed before the next one fills fd again.
    Search s(ctx.pf, ctx.pf.findFirstFile(u"\\flashdisk\\U\\b.txt", &fd));
    ASSERT_TRUE(s.valid());
    // Exact values: a read-only file shows no archive bit, while the ordinary file below shows
    // that bit alone.
    EXPECT_EQ(fd.attributes, kAttrReadOnly);
    EXPECT_EQ(fd.sizeLow, 5u);
    EXPECT_EQ(fd.sizeHigh, 0u);
  }
  {
    Search s(ctx.pf, ctx.pf.findFirstFile(u"\\flashdisk\\U\\A.txt", &fd));
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(fd.attributes, kAttrArchive);
  }
  {
    Search s(ctx.pf, ctx.pf.findFirstFile(u"\\flashdisk\\U\\*", &fd));
    ASSERT_TRUE(s.valid());
    // Relies on "." coming first in a listing of everything in a folder other than the root.
    EXPECT_EQ(fd.attributes, kAttrDirectory);  // "."
  }
}

TEST_F(HostSearch, FailuresReportThePlatformsErrors) {
  Context& ctx = dev_.Start();
  struct Case {
    const char16_t* pattern;
    std::uint32_t error;
  };
  // The place where the path breaks decides the error. A last component that matches nothing gives
  // kErrorFileNotFound, and so does an empty one after a trailing backslash. A missing folder
  // before it, or a file used as a folder, gives kErrorPathNotFound.
  const Case cases[] = {
      {u"\\flashdisk\\U\\*.none", kErrorFileNotFound},
      {u"\\flashdisk\\U\\missing", kErrorFileNotFound},
      {u"\\flashdisk\\TX90R-Update", kErrorFileNotFound},
      {u"\\flashdisk\\TX90R-Update\\X7nk_*.bin", kErrorPathNotFound},
      {u"\\flashdisk\\U\\A.txt\\*", kErrorPathNotFound},
      {u"\\flashdisk\\U\\", kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.pattern)));
    FindData fd;
    EXPECT_EQ(ctx.pf.findFirstFile(c.pattern, &fd), kInvalidHandle);
    EXPECT_EQ(ctx.pf.getLastError(), c.error);
  }
  FindData fd;
  // A name without wildcards has one match, delivered by the first call, so the next call has to
  // report the end.
  Search s(ctx.pf, ctx.pf.findFirstFile(u"\\flashdisk\\U\\A.txt", &fd));
  ASSERT_TRUE(s.valid());
  EXPECT_FALSE(ctx.pf.findNextFile(s.get(), &fd));
  EXPECT_EQ(ctx.pf.getLastError(), kErrorNoMoreFiles);
}

TEST_F(HostSearch, ASearchListsWhatWasThereWhenItStarted) {
  Context& ctx = dev_.Start();
  FindData fd;
  Search s(ctx.pf, ctx.pf.findFirstFile(u"\\flashdisk\\U\\*.txt", &fd));
  ASSERT_TRUE(s.valid());
  // Deleting while walking, as a recursive delete does, leaves the walk intact.
  EXPECT_TRUE(ctx.pf.deleteFile(u"\\flashdisk\\U\\A.txt"));
  EXPECT_TRUE(ctx.pf.findNextFile(s.get(), &fd));
  EXPECT_EQ(std::u16string(fd.name), u"b.txt");
}

}  // namespace
}  // namespace qelm

namespace qelm {
namespace {

// Files of 2 GiB and more, sparse on the host: a 32-bit host needs large-file calls to see them at
// all, and the size words must carry what the low word cannot.
TEST(HostLargeFiles, ASearchAndAnOpenFileTellTheirWholeSize) {
  struct Case {
    const char* name;
    std::uint64_t size;
  };
  // The first size, 2147483653, no longer fits a signed 32-bit number but still has a high word of
  // 0. The second needs both words: high 1 and low 3.
  const Case cases[] = {{"two.bin", (std::uint64_t{1} << 31) + 5},
                        {"four.bin", (std::uint64_t{1} << 32) + 3}};
  testing::DeviceFixture dev;
  for (const Case& c : cases) {
    dev.WriteFile(std::string("\\flashdisk\\big\\") + c.name, "");
    // Extends the empty file without writing its content, and does so before the boot starts.
    std::filesystem::resize_file(dev.Host(std::string("\\flashdisk\\big\\") + c.name), c.size);
  }
  Context& ctx = dev.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = u"\\flashdisk\\big\\" + hosttest::U(c.name);
    FindData fd;
    const Search search(ctx.pf, ctx.pf.findFirstFile(path.c_str(), &fd));
    ASSERT_TRUE(search.valid()) << "the search does not see the file";
    // The shift keeps the upper 32 bits and the plain cast the lower 32; together the two words
    // must give back the whole size.
    EXPECT_EQ(fd.sizeHigh, static_cast<std::uint32_t>(c.size >> 32));
    EXPECT_EQ(fd.sizeLow, static_cast<std::uint32_t>(c.size));
    const File file =
        hosttest::OpenFile(ctx.pf, path.c_str(), kGenericRead, kShareNone, kOpenExisting);
    ASSERT_TRUE(file.valid());
    std::uint32_t high = 0;
    // The open file reports its size by another call than the search, so the split into words is
    // checked again here.
    EXPECT_EQ(ctx.pf.getFileSize(file.get(), &high), static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(high, static_cast<std::uint32_t>(c.size >> 32));
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm
