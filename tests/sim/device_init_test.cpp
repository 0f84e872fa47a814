// What a new device holds, and the reader the tools use to look at its NAND.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/toc_page.h"
#include "host_helpers.h"
#include "sim/device_config.h"
#include "sim/nand_image.h"

namespace qelm {
namespace {

// Checks what InitDevice puts into a new device folder and how NandImage reads it back. The tests
// build a device with DeviceFixture, then look at raw NAND pages, the config or the files under
// fs. ReadAll returns a file's bytes unchanged, since binary mode prevents line-end conversion,
// and Word picks 32-bit fields out of them for the wave header checks. A file that can't be opened
// gives an empty string, which the size check on the cue files catches.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// memcpy reads at any offset without alignment trouble. The bytes are taken in host order, which
// matches the little-endian wave fields on a little-endian host. The caller must make sure that
// four bytes exist at the offset.
std::uint32_t Word(const std::string& b, std::size_t at) {
  std::uint32_t w = 0;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

TEST(DeviceInit, TheDefaultTocCarriesSerialAndMac) {
  sim::InitOptions o;
  o.blocks = 8;
  o.serial = std::array<std::uint8_t, 10>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  o.mac = std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  testing::DeviceFixture dev(o);
  // With 64 pages to a block, page 320 is the first page of block 5, so 8 blocks are enough to
  // hold it.
  const auto page = dev.ReadPage(320);
  toc::TocPage t;
  std::memcpy(&t, page.data(), sizeof t);
  EXPECT_EQ(t.dwSignature, toc::kTocSignature);
  EXPECT_EQ(t.bootCfg.dwUnknown0, 0x07020317u);
  EXPECT_EQ(t.bootCfg.ConfigFlags, 0x2020u);
  EXPECT_EQ(t.bootCfg.dwBootDelay, 5u);
  EXPECT_EQ(t.bootCfg.dwUnknown76, 1u);
  EXPECT_EQ(t.bootCfg.dwUnknown84, 1u);
  EXPECT_EQ(t.bootCfg.dwUnknown88, 1u);
  // The address is kept as 16-bit words with the first byte low: 00 1A becomes 0x1A00 and 4D 5E
  // becomes 0x5E4D.
  EXPECT_EQ(t.bootCfg.MacAddress[0], 0x1A00);
  EXPECT_EQ(t.bootCfg.MacAddress[2], 0x5E4D);
  // The ten serial bytes sit behind six zeros, at index 6 to 15.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.bootCfg.DeviceSerial[i], 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.bootCfg.DeviceSerial[6 + i], i);
  EXPECT_EQ(t.bootCfg.ProvisionedMark, 0u);
  EXPECT_EQ(t.id[0].dwVersion, toc::kEbootVersion);
  EXPECT_EQ(t.id[0].dwSignature, toc::kSigEboot);
  EXPECT_STREQ(t.id[0].String, "eboot.bin");
  EXPECT_EQ(t.id[0].dwTtlSectors, 0x100u);
  EXPECT_EQ(t.id[0].dwLoadAddress, 0x87700000u);
  EXPECT_EQ(t.id[0].dwStoreOffset, 1u);
  EXPECT_EQ(t.id[3].dwSignature, toc::kSigCfsh);
  EXPECT_STREQ(t.id[3].String, "nk.bin");
  EXPECT_EQ(t.id[3].dwImageType, 8u);
  EXPECT_EQ(t.id[3].dwTtlSectors, 0x6000u);
  EXPECT_EQ(t.id[3].dwJumpAddress, 0x80020000u);
  EXPECT_EQ(t.id[1].dwSignature, 0u);
  // A page is 2048 data bytes plus 8 spare bytes. Spare byte 4 is 0xFE, the mark that BlockStatus
  // reports as 0x08 in the reader test below.
  const std::vector<std::uint8_t> spare(page.begin() + 2048, page.end());
  EXPECT_EQ(spare, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
  // Everything else is erased.
  EXPECT_EQ(dev.ReadPage(321), std::vector<std::uint8_t>(2056, 0xFF));
  EXPECT_EQ(dev.ReadPage(0), std::vector<std::uint8_t>(2056, 0xFF));
}

TEST(DeviceInit, OptionsShapeTheDevice) {
  sim::InitOptions o;
  o.blocks = 8;
  o.toc = false;
  o.bare = true;
  testing::DeviceFixture dev(o);
  EXPECT_EQ(dev.ReadPage(320), std::vector<std::uint8_t>(2056, 0xFF));
  EXPECT_TRUE(std::filesystem::is_empty(dev.dir() / "fs"));
  sim::DeviceConfig cfg;
  std::string error;
  ASSERT_TRUE(sim::LoadDeviceConfig(dev.dir(), &cfg, &error)) << error;
  EXPECT_EQ(cfg.nand.blocks, 8u);
  EXPECT_NE(ReadAll(dev.dir() / "device.toml").find("# "), std::string::npos);

  // Refused into a non-empty folder, unless forced; forced, the file system is made anew.
  std::ofstream(dev.dir() / "fs" / "stray.txt") << "x";
  sim::InitOptions again;
  again.blocks = 8;
  EXPECT_FALSE(sim::InitDevice(dev.dir(), again, &error));
  EXPECT_NE(error.find("not empty"), std::string::npos);
  // The second set of options leaves bare at its default, so the forced run fills windows with the
  // cue files that the bare device lacked.
  again.force = true;
  ASSERT_TRUE(sim::InitDevice(dev.dir(), again, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dev.dir() / "fs" / "stray.txt"));
  EXPECT_EQ(hosttest::Names(dev.Start().pf, u"\\windows\\*.wav"),
            (std::vector<std::string>{"firmware.wav", "reboot.wav", "success.wav", "updatefail.wav",
                                      "update_start.wav"}));
}

TEST(DeviceInit, CueFilesAreValidWaveFiles) {
  testing::DeviceFixture dev;
  for (const char* cue : {"update_start", "success", "updatefail", "reboot", "firmware"}) {
    SCOPED_TRACE(cue);
    const std::string w = ReadAll(dev.Host(std::string("\\windows\\") + cue + ".wav"));
    // The header fields read below end at byte 44, so this stops the test before Word could read
    // past the end of a short file.
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 4-byte tag and the size field itself, hence the 8.
    EXPECT_EQ(Word(w, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(w.substr(36, 4), "data");
    // The data starts at byte 44. The file may be longer than header and data together, so
    // trailing padding passes.
    EXPECT_LE(Word(w, 40) + 44, w.size());
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dev.Host("\\NAND\\apps\\ZunTask.exe")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dev.Host("\\windows\\TX90RFunctionTest.exe")));
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\flashdisk")));
}

TEST(NandImageReader, ReadsPagesAndStatusAsTheDriverDoes) {
  sim::InitOptions o;
  o.blocks = 8;
  testing::DeviceFixture dev(o);
  dev.SetConfig("[nand]\nblocks = 8\nbad_blocks = [7]\n");
  std::vector<std::uint8_t> reserved(2056, 0xFF);
  // Block 6 gets its mark in the image itself, in spare byte 4 of its first page, while block 7 is
  // bad only through bad_blocks in the config.
  reserved[2048 + 4] = 0xFE;
  dev.WritePage(6 * 64, reserved);
  std::string error;
  auto img = sim::NandImage::OpenDevice(dev.dir(), false, &error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_EQ(img->blocks(), 8u);
  sim::NandPage page{};
  // Page 453 lies in block 7. ReadPage shows the configured bad block as 0x00 in spare byte 5,
  // while ReadRawPage returns the 0xFF that the image holds.
  ASSERT_TRUE(img->ReadPage(7 * 64 + 5, &page));
  EXPECT_EQ(page[2048 + 5], 0x00);
  ASSERT_TRUE(img->ReadRawPage(7 * 64 + 5, &page));
  EXPECT_EQ(page[2048 + 5], 0xFF);
  std::uint32_t status = 0;
  ASSERT_TRUE(img->BlockStatus(6, &status));
  EXPECT_EQ(status, 0x08u);
  ASSERT_TRUE(img->BlockStatus(7, &status));
  EXPECT_EQ(status, 0x02u);
  // Valid blocks are 0 to 7, so block 8 and page 512 are the first ones past the end.
  EXPECT_FALSE(img->BlockStatus(8, &status));
  EXPECT_FALSE(img->ReadPage(8 * 64, &page));
  EXPECT_FALSE(img->EraseBlock(6));  // opened for reading only
  // The image still has 8 blocks, so a config that says 9 no longer matches it.
  dev.SetConfig("[nand]\nblocks = 9\n");
  EXPECT_EQ(sim::NandImage::OpenDevice(dev.dir(), false, &error), nullptr);
}

}  // namespace
}  // namespace qelm
