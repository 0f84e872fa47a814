#include "sim/control_codes.h"

#include <cstdio>

#include "nand/flash_driver.h"
#include "shell/power_control.h"
#include "sim/text_convert.h"

namespace qelm::sim {

namespace {

struct NamedCode {
  const char* device;
  std::uint32_t code;
  const char* name;
};

constexpr NamedCode kCodes[] = {
    {kFlashName, nand::IOCTL_FMD_SET_SECTOR_ADDR, "IOCTL_FMD_SET_SECTOR_ADDR"},
    {kFlashName, nand::IOCTL_FMD_READ_SECTOR, "IOCTL_FMD_READ_SECTOR"},
    {kFlashName, nand::IOCTL_FMD_WRITE_SECTOR, "IOCTL_FMD_WRITE_SECTOR"},
    {kFlashName, nand::IOCTL_FMD_ERASE_BLOCK, "IOCTL_FMD_ERASE_BLOCK"},
    {kFlashName, nand::IOCTL_FMD_GET_BLOCK_STATUS, "IOCTL_FMD_GET_BLOCK_STATUS"},
    {kFlashName, nand::IOCTL_FMD_GET_EBOOT_UPDATE, "IOCTL_FMD_GET_EBOOT_UPDATE"},
    {kFlashName, nand::IOCTL_FMD_SET_EBOOT_FLAG, "IOCTL_FMD_SET_EBOOT_FLAG"},
    {kFlashName, nand::IOCTL_FMD_SET_NK_FLAG, "IOCTL_FMD_SET_NK_FLAG"},
    {kFlashName, nand::IOCTL_FMD_SET_TOC_FLAG, "IOCTL_FMD_SET_TOC_FLAG"},
    {kPowerName, shell::PWR_IOCTL_GET_BOOT_KEY_STATUS, "PWR_IOCTL_GET_BOOT_KEY_STATUS"},
    {kPowerName, shell::PWR_IOCTL_REBOOT, "PWR_IOCTL_REBOOT"},
    {kPowerName, shell::SET_APP_EXECUTE_FLAG, "SET_APP_EXECUTE_FLAG"},
    {kPowerName, shell::SET_OS_UPDATE_MODE, "SET_OS_UPDATE_MODE"},
    {kPeripheralName, shell::IOCTL_POWER_CONTROL, "IOCTL_POWER_CONTROL"},
    {kPeripheralName, shell::IOCTL_RESET_CONTROL, "IOCTL_RESET_CONTROL"},
    {kBrailleName, kBrailleWriteLine, "IOCTL_BRAILLE_WRITE_LINE"},
};

}  // namespace

std::string ControlCodeName(std::string_view device, std::uint32_t code) {
  for (const NamedCode& c : kCodes) {
    if (c.code == code && host::AsciiEqualNoCase(device, c.device)) return c.name;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", code);
  return buf;
}

bool IsControlCodeName(std::string_view device, std::string_view name) {
  for (const NamedCode& c : kCodes) {
    if (name == c.name && host::AsciiEqualNoCase(device, c.device)) return true;
  }
  return false;
}

bool IsSimulatedDriver(std::string_view name, std::string* canonical) {
  for (const char* d : {kFlashName, kPowerName, kPeripheralName, kBrailleName}) {
    if (host::AsciiEqualNoCase(name, d)) {
      if (canonical != nullptr) *canonical = d;
      return true;
    }
  }
  return false;
}

}  // namespace qelm::sim
