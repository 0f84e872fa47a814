#include "sim/control_codes.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "nand/flash_driver.h"
#include "sim/text_convert.h"

namespace qelm::sim {

namespace {

// The flash driver's codes are named by the shell's own flash layer, which writes those names
// into its failure lines; the other drivers' names are known here only.
constexpr std::uint32_t kFlashCodes[] = {
    nand::IOCTL_FMD_SET_SECTOR_ADDR,  nand::IOCTL_FMD_READ_SECTOR,
    nand::IOCTL_FMD_WRITE_SECTOR,     nand::IOCTL_FMD_ERASE_BLOCK,
    nand::IOCTL_FMD_GET_BLOCK_STATUS, nand::IOCTL_FMD_GET_EBOOT_UPDATE,
    nand::IOCTL_FMD_SET_EBOOT_FLAG,   nand::IOCTL_FMD_SET_NK_FLAG,
    nand::IOCTL_FMD_SET_TOC_FLAG,
};

struct NamedCode {
  const char* device;
  std::uint32_t code;
  const char* name;
};

constexpr NamedCode kCodes[] = {
    {kPowerName, PWR_IOCTL_GET_BOOT_KEY_STATUS, "PWR_IOCTL_GET_BOOT_KEY_STATUS"},
    {kPowerName, PWR_IOCTL_REBOOT, "PWR_IOCTL_REBOOT"},
    {kPowerName, SET_APP_EXECUTE_FLAG, "SET_APP_EXECUTE_FLAG"},
    {kPowerName, SET_OS_UPDATE_MODE, "SET_OS_UPDATE_MODE"},
    {kPeripheralName, IOCTL_POWER_CONTROL, "IOCTL_POWER_CONTROL"},
    {kPeripheralName, IOCTL_RESET_CONTROL, "IOCTL_RESET_CONTROL"},
    {kBrailleName, IOCTL_BRAILLE_WRITE_LINE, "IOCTL_BRAILLE_WRITE_LINE"},
};

struct FlashCodeName {
  std::uint32_t code = 0;
  std::string name;  // UTF-8
};

// The flash codes' names in UTF-8, converted once: the event record names the code of every
// flash call it records, two for every block an update erases, and a fault plan with rules for
// the flash names that of every flash call.
const std::array<FlashCodeName, std::size(kFlashCodes)>& FlashNames() {
  static const std::array<FlashCodeName, std::size(kFlashCodes)> names = [] {
    std::array<FlashCodeName, std::size(kFlashCodes)> a;
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i].code = kFlashCodes[i];
      const char16_t* name = nand::FlashCodeName(kFlashCodes[i]);
      if (name != nullptr) a[i].name = Utf16ToUtf8(name);
    }
    return a;
  }();
  return names;
}

}  // namespace

std::string ControlCodeName(std::string_view device, std::uint32_t code) {
  if (AsciiEqualNoCase(device, kFlashName)) {
    for (const FlashCodeName& c : FlashNames()) {
      if (c.code == code && !c.name.empty()) return c.name;
    }
  }
  for (const NamedCode& c : kCodes) {
    if (c.code == code && AsciiEqualNoCase(device, c.device)) return c.name;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", code);
  return buf;
}

bool IsControlCodeName(std::string_view device, std::string_view name) {
  if (AsciiEqualNoCase(device, kFlashName)) {
    for (const FlashCodeName& c : FlashNames()) {
      if (!c.name.empty() && c.name == name) return true;
    }
  }
  for (const NamedCode& c : kCodes) {
    if (name == c.name && AsciiEqualNoCase(device, c.device)) return true;
  }
  return false;
}

bool IsSimulatedDriver(std::string_view name, std::string* canonical) {
  for (const char* d : {kFlashName, kPowerName, kPeripheralName, kBrailleName}) {
    if (AsciiEqualNoCase(name, d)) {
      if (canonical != nullptr) *canonical = d;
      return true;
    }
  }
  return false;
}

}  // namespace qelm::sim
