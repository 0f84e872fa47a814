#include "sim/default_toc.h"

#include <cstring>

#include "core/toc_page.h"

namespace qelm::sim {

namespace {

void SetName(char (&dst)[toc::kImageNameSize], const char* name) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, name, std::strlen(name));
}

}  // namespace

NandPage DefaultTocPage(const std::optional<std::array<std::uint8_t, 10>>& serial,
                        const std::optional<std::array<std::uint8_t, 6>>& mac) {
  toc::TocPage t;
  std::memset(&t, 0, sizeof t);
  t.dwSignature = toc::kTocSignature;
  toc::BootCfg& c = t.bootCfg;
  c.dwUnknown0 = 0x07020317;
  c.ConfigFlags = 0x2020;
  c.dwBootDelay = 5;
  c.dwUnknown76 = 1;
  c.dwUnknown84 = 1;
  c.dwUnknown88 = 1;
  if (serial.has_value()) {
    for (std::size_t i = 0; i < toc::kSerialDigits; ++i) {
      c.DeviceSerial[toc::kSerialDigitsOffset + i] = (*serial)[i];
    }
  }
  if (mac.has_value()) {
    for (std::size_t k = 0; k < 3; ++k) {
      c.MacAddress[k] = static_cast<std::uint16_t>((*mac)[2 * k] | ((*mac)[2 * k + 1] << 8));
    }
  }
  toc::ImageDescriptor& eboot = t.id[0];
  eboot.dwVersion = toc::kEbootVersion;
  eboot.dwSignature = toc::kSigEboot;
  SetName(eboot.String, "eboot.bin");
  eboot.dwImageType = 1;
  eboot.dwTtlSectors = 0x100;
  eboot.dwLoadAddress = 0x87700000;
  eboot.dwJumpAddress = 0x87700000;
  eboot.dwStoreOffset = 1;
  toc::ImageDescriptor& nk = t.id[3];
  nk.dwVersion = 1;
  nk.dwSignature = toc::kSigCfsh;
  SetName(nk.String, "nk.bin");
  nk.dwImageType = 8;
  nk.dwTtlSectors = 0x6000;
  nk.dwLoadAddress = 0x80020000;
  nk.dwJumpAddress = 0x80020000;
  nk.dwStoreOffset = 0;

  NandPage page{};
  std::memcpy(page.data(), &t, sizeof t);
  const std::uint8_t spare[kNandSpare] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(page.data() + kNandPageData, spare, sizeof spare);
  return page;
}

}  // namespace qelm::sim
