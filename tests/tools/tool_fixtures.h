// Small fixtures the tool tests share: raw NAND pages with data, and a package every part of
// which is right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// OS image, bootloader with sidecar, application data.
inline void GoodPackage(const std::filesystem::path& dir) {
  WriteHostFile(dir / "X7nk_r1.bin", BuildOsImage(PatternImage(300000)));
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 2);
  WriteHostFile(dir / "X7boot_r1.nb0", boot);
  WriteHostFile(dir / "X7boot_r1.nb0.crc", CrcSidecar(boot));
  WriteHostFile(dir / "APP_DATA/apps/ZunTask.exe", std::string("main program"));
}

}  // namespace qelm::testing
