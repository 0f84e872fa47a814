#include "sim/control_codes.h"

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

// The flash code's name in UTF-8, or empty when it has none.
std::string FlashName(std::uint32_t code) {
  const char16_t* name = nand::FlashCodeName(code);
  return name != nullptr ? Utf16ToUtf8(name) : std::string();
}

}  // namespace

std::string ControlCodeName(std::string_view device, std::uint32_t code) {
  if (AsciiEqualNoCase(device, kFlashName)) {
    if (std::string name = FlashName(code); !name.empty()) return name;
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
    for (const std::uint32_t code : kFlashCodes) {
      if (FlashName(code) == name) return true;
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
