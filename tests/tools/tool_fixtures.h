// Small fixtures the tool tests share: raw NAND pages with data, and a package every part of
// which is right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/fault_plan.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {

// A page (data and spare) holding data, its spare record's bOEMReserved set to oem.
inline std::vector<std::uint8_t> DataPage(std::uint8_t oem = 0xFF) {
  std::vector<std::uint8_t> raw(2056, 0xFF);
  for (int i = 0; i < 2048; ++i) raw[i] = static_cast<std::uint8_t>(i);
  raw[2048 + 4] = oem;
  return raw;
}

inline void Put32(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) raw[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A device of 100 blocks (a short last row of the map) with every kind of block: step loader,
// bootloader, TOC, an OS image of three blocks (6, 9, 10) round a bad (7) and a reserved (8)
// block, other data beyond it (11), a reserved block away from it (30), another bad one (40).
inline void EveryKindOfBlock(DeviceFixture& dev) {
  dev.SetConfig("[nand]\nblocks = 100\nbad_blocks = [7, 40]\n");
  dev.WritePage(0, DataPage());
  for (unsigned b = 1; b <= 4; ++b) dev.WritePage(b * 64, DataPage(0xFE));
  // 63 + 2 x 64 pages: the first good block and two further ones.
  auto toc = dev.ReadPage(320);
  Put32(toc, 244 + 3 * 400 + 272, 63 + 2 * 64);
  dev.WritePage(320, toc);
  dev.WritePage(8 * 64, DataPage(0xFE));  // reserved: passed over
  for (unsigned b : {6u, 9u, 10u}) dev.WritePage(b * 64 + 1, DataPage());
  dev.WritePage(11 * 64 + 63, DataPage());  // beyond the image: other data
  dev.WritePage(30 * 64, DataPage(0xFE));   // reserved, away from the image
}

// OS image, bootloader with sidecar, application data.
inline void GoodPackage(const std::filesystem::path& dir) {
  WriteHostFile(dir / "X7nk_r1.bin", BuildOsImage(PatternImage(300000)));
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 2);
  WriteHostFile(dir / "X7boot_r1.nb0", boot);
  WriteHostFile(dir / "X7boot_r1.nb0.crc", CrcSidecar(boot));
  WriteHostFile(dir / "APP_DATA/apps/ZunTask.exe", std::string("main program"));
}

// A device with a serial number and a MAC address (and the sys-info file its first boot wrote)
// whose flash refuses the second, third and fourth write of the TOC page in a boot, each boot
// counting its own. An OS update writes the TOC once and is not touched; the recovery boot after
// a cut between the erase of block 5 and the TOC's write stores a default TOC and then the serial
// and MAC from the sys-info file, whose three attempts the flash refuses: that cut loses the TOC.
inline void RefusesASecondTocWrite(DeviceFixture& dev) {
  dev.Boot();
  std::string config = "[nand]\nblocks = 32\n";
  for (int nth = 2; nth <= 4; ++nth) config += Fault("IOCTL_FMD_WRITE_SECTOR", 320, nth);
  dev.SetConfig(config);
}

inline sim::InitOptions ProvisionedDevice() {
  sim::InitOptions o;
  o.blocks = 32;
  o.serial = std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  o.mac = std::array<std::uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  return o;
}

}  // namespace qelm::testing
