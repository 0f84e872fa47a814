// Hostile package contents at the edges: names at and past the 260-unit path buffer, a folder
// where a file belongs and the reverse, empty images, a 4 GB length field, a TOC whose names
// have no terminating zero. Each gives a clear trace line and changes nothing but what the
// shell is meant to touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nand/nand_geometry.h"
#include "reliability/reference_boots.h"
#include "reliability/reliability_support.h"

namespace qelm::reliability {
namespace {

const std::string kUpdateFolder = testing::kUpdateDir;

// Every file and folder of the device outside the update folder, and the whole NAND.
struct Snapshot {
  Tree files;
  Bytes nand;
};

Snapshot Take(const fs::path& dir) {
  Snapshot s;
  for (const auto& [k, v] : TreeOf(dir, "\\")) {
    if (k.rfind("flashdisk/TX90R-Update", 0) != 0) s.files[k] = v;
  }
  s.nand = ReadNand(dir).raw;
  return s;
}

// The entries that differ between two snapshots' trees.
std::vector<std::string> Changed(const Tree& a, const Tree& b) {
  std::vector<std::string> out;
  for (const auto& [k, v] : a) {
    const auto it = b.find(k);
    if (it == b.end() || it->second != v) out.push_back(k);
  }
  for (const auto& [k, v] : b) {
    if (a.count(k) == 0) out.push_back(k);
  }
  return out;
}

testing::BinImage SmallImage() {
  return testing::PatternImage(140000, 0x8000, 7);
}

void OsFile(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  testing::WriteDeviceFile(dir, kUpdateFolder + "\\" + name, bytes);
}

// A file name that makes "\flashdisk\TX90R-Update\APP_DATA\zunhelp\" + name exactly units long.
std::string ZunhelpNameFor(std::size_t units) {
  const std::string folder = kAppData + "\\zunhelp\\";
  return std::string(units - folder.size() - 4, 'n') + ".txt";
}

struct Case {
  const char* what;
  std::function<void(const fs::path&)> prepare;
  std::string line;                  // a trace line that says what was wrong
  std::vector<std::string> touched;  // paths below fs/ the boot may change (prefixes)
  bool nandUnchanged = true;
  // The update folder is still there after the boot.
  bool packageStays = false;
};

TEST(HostileInput, EachGivesAClearLineAndTouchesOnlyWhatItShould) {
  TempDir base;
  ProvisionedDevice(base.path());
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string zunhelpAt = ZunhelpNameFor(259);    // the longest path the buffer holds
  const std::string zunhelpOver = ZunhelpNameFor(260);  // one unit more

  const std::vector<Case> cases = {
      {"zero-byte OS image",
       [](const fs::path& d) { OsFile(d, "X7nk_r2.bin", {}); },
       "OSUPDATE: CheckImageSignature Getting Signature Data from image is fail",
       {}},
      {"OS image shorter than its trailer",
       [](const fs::path& d) { OsFile(d, "X7nk_r2.bin", Bytes(12, 'B')); },
       "OSUPDATE: CheckImageSignature Getting Signature Data from image is fail",
       {}},
      {"4 GB image length in the BIN header",
       [](const fs::path& d) {
         testing::BinImage image = SmallImage();
         image.imageLength = 0xFFFFFFFFu;
         testing::AddOsImage(d, "X7nk_r2.bin", image);
       },
       "ERROR - ImageLen 0xFFFFFFFF exceeds the RAM image size 0x2AE0000",
       {}},
      {"4 GB record length",
       [](const fs::path& d) {
         testing::BinImage image = SmallImage();
         image.records[1].data.resize(16);
         image.records[1].checksum = 0;
         Bytes bin = testing::BuildOsImage(image);
         // The second record's length field: sync 7, header 8, the first record's header and data.
         const std::size_t at = 7 + 8 + 12 + image.records[0].data.size() + 4;
         const std::uint32_t huge = 0xFFFFFFF0u;
         std::memcpy(bin.data() + at, &huge, 4);
         OsFile(d, "X7nk_r2.bin", bin);
       },
       "lies outside the",
       {}},
      {"OS image name a folder",
       [](const fs::path& d) {
         fs::create_directories(HostOf(d, kUpdateFolder + "\\X7nk_r2.bin"));
       },
       "OSUPDATE: CheckImageSignature Open file handle fail",
       {}},
      // The package moves aside whole to a removal folder with a shorter name, where the path
      // fits and the file is deleted.
      {"OS image whose name does not fit the path buffer",
       [](const fs::path& d) {
         const std::string name = "X7nk_" + std::string(250 - kUpdateFolder.size(), 'r') + ".bin";
         testing::AddOsImage(d, name, SmallImage());
       },
       "OSUPDATE: CheckImageSignature Open file handle fail",
       {}},
      // A name that fits no path buffer even there cannot be deleted: the package has left its
      // name all the same, and what remains of it stays in the removal folder.
      {"OS image whose name does not fit even the removal folder",
       [](const fs::path& d) {
         const std::string name = "X7nk_" + std::string(254 - kUpdateFolder.size(), 'r') + ".bin";
         testing::AddOsImage(d, name, SmallImage());
       },
       "******** RemoveDirectory \\flashdisk\\TX90R-Del0 fail ",
       {"flashdisk/TX90R-Del0"}},
      {"zero-byte bootloader with a sidecar",
       [](const fs::path& d) {
         testing::AddBootloader(d, "X7boot_b.nb0", {});
         testing::AddOsImage(d, "X7nk_r2.bin", SmallImage());
       },
       "WriteEBootImage: ReadFile fail Error(",
       {"NAND/K3_"},  // nothing: the OS image is written, the sys-info file stays as it is
       false},
      {"bootloader name a folder",
       [](const fs::path& d) {
         fs::create_directories(HostOf(d, kUpdateFolder + "\\X7boot_b.nb0"));
         testing::AddOsImage(d, "X7nk_r2.bin", SmallImage());
       },
       "Check CRC for Eboot Image File fail",
       {},
       false},
      {"application file name at the 259-unit limit",
       [&](const fs::path& d) {
         testing::WriteDeviceFile(d, kAppData + "\\zunhelp\\" + zunhelpAt, Bytes(3, 'z'));
       },
       "OSUPDATE: CopyAPPFiles -- ",
       {"NAND/zunhelp/"}},
      {"application file name one unit over the limit",
       [&](const fs::path& d) {
         testing::WriteDeviceFile(d, kAppData + "\\zunhelp\\" + zunhelpOver, Bytes(3, 'z'));
       },
       "QelmShell: CopyExeFile CopyFileEx " + zunhelpOver + " fail",
       {"NAND/zunhelp/"}},
      {"manual a plain file where the device has the folder",
       [](const fs::path& d) {
         testing::WriteDeviceFile(d, "\\NAND\\manual\\m1.txt", Bytes(4, 'o'));
         testing::WriteDeviceFile(d, kAppData + "\\manual", Bytes(4, 'm'));
       },
       "CopyAPPFiles: CopyExeFile fail",
       {"NAND/manual/"}},
      {"apps a plain file",
       [](const fs::path& d) { testing::WriteDeviceFile(d, kAppData + "\\apps", Bytes(4, 'a')); },
       "CopyAPPFiles: CopyExeFile fail",
       {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    CloneDevice(base.path(), work.path());
    c.prepare(work.path());
    const Snapshot before = Take(work.path());
    WriteConfig(work.path(), kBlocks, "");
    const BootRecord r = Boot(work.path());
    EXPECT_TRUE(r.violations.empty()) << r.Tail();
    EXPECT_TRUE(r.reachedEnd) << r.Tail();
    EXPECT_TRUE(r.Traced(c.line)) << "no line \"" << c.line << "\"" << r.Tail(40);
    EXPECT_NE(Exists(work.path(), kUpdateFolder), !c.packageStays) << "the package is applied once";
    const Snapshot after = Take(work.path());
    if (c.nandUnchanged) {
      EXPECT_TRUE(after.nand == before.nand) << "the NAND changed";
    }
    for (const std::string& k : Changed(before.files, after.files)) {
      bool allowed = k.rfind("log/", 0) == 0;
      for (const std::string& t : c.touched) allowed = allowed || k.rfind(t, 0) == 0;
      EXPECT_TRUE(allowed) << "changed: " << k;
    }
  }
}

// A TOC whose image names fill their 260 bytes with no terminating zero: the dump stops at the
// field's end, and an OS update keeps every other byte of the page as read.
TEST(HostileInput, TocNamesWithoutTerminatorStayInsideTheirFields) {
  TempDir dir;
  ProvisionedDevice(dir.path());
  NandView nand = ReadNand(dir.path());
  std::uint8_t* page = nand.raw.data() + std::size_t{nand::kTocPage} * nand::kPageTransferSize;
  toc::TocPage t;
  std::memcpy(&t, page, sizeof t);
  for (toc::ImageDescriptor& d : t.id) std::memset(d.String, 'N', sizeof d.String);
  std::memcpy(page, &t, sizeof t);
  {
    std::ofstream out(dir.path() / "nand.img", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(nand.raw.data()),
              static_cast<std::streamsize>(nand.raw.size()));
  }
  const testing::BinImage image = SmallImage();
  testing::AddOsImage(dir.path(), "X7nk_r2.bin", image);

  const BootRecord r = Boot(dir.path());
  EXPECT_TRUE(r.violations.empty()) << r.Tail();
  EXPECT_TRUE(r.Traced("  String: " + std::string(toc::kImageNameSize, 'N') + "\r\n")) << r.Tail();
  const NandView after = ReadNand(dir.path());
  ASSERT_TRUE(FlashHolds(after, Flat(image))) << r.Tail();
  const std::optional<toc::TocPage> stored = after.Toc();
  ASSERT_TRUE(stored.has_value());
  for (const toc::ImageDescriptor& d : stored->id) {
    EXPECT_EQ(std::string(d.String, sizeof d.String), std::string(toc::kImageNameSize, 'N'));
  }
  EXPECT_EQ(stored->id[0].dwVersion, toc::kEbootVersion);
}

}  // namespace
}  // namespace qelm::reliability
