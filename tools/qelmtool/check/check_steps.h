// The steps of the update-folder check, each over the same throwaway device, in the order a boot
// takes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nand/nand_geometry.h"
#include "nand/sector_info.h"
#include "osupdate/bin_loader.h"
#include "qelmtool/check/update_check.h"
#include "sim/boot/boot_run.h"
#include "sim/device_config.h"

namespace qelm::tool {

struct CheckRun {
  boot::BootRun& sim;
  std::filesystem::path package;  // the folder being judged, on the host
  CheckReport& report;
  // The device the package is judged on, and whether it is a person's device (--device) rather
  // than a fresh one of the defaults.
  sim::DeviceConfig config;
  bool givenDevice = false;
  std::string osImageFile{};  // the OS image the device would choose
  // Set by the bootloader step when the device's writer wrote the bootloader, which it does
  // before it looks at the OS image.
  bool bootloaderWritten = false;
  // Bytes at the start of the RAM image that hold the bootloader file. The writer reads the file
  // in before it judges the blocks, so they lie under the OS image also when it writes nothing.
  std::uint64_t bootloaderInRam = 0;
  // The update procedure's one RAM image, zero-filled when first asked for, and its spare
  // records, erased-flash values: the bootloader writer reads its file into the RAM image and the
  // OS image loader then loads over what it left, as on the device.
  std::vector<std::uint8_t> ramImage{};
  std::vector<nand::SectorInfo> records = std::vector<nand::SectorInfo>(
      nand::kPagesPerBlock, nand::SectorInfo{0xFFFFFFFFu, 0xFF, 0xFF, 0xFFFF});

  std::vector<std::uint8_t>& RamImage() {
    if (ramImage.empty()) ramImage.assign(osupdate::kRamImageSize, 0);
    return ramImage;
  }
  void Line(const std::string& s) { report.lines.push_back(s); }
  void Note(const std::string& s) { report.notes.push_back(s); }
  void Fault(FaultCode code, const char* part, const std::string& file, const std::string& what) {
    report.faults.push_back(CheckFault{code, part, file, what});
  }
};

// The signature step, before the updates as on the device: SHA256.sig against the keys, and the
// files the updates would use (the OS update's with osUpdate) against its list. Without keys it
// only notes a SHA256.sig that goes unchecked.
void CheckSignature(CheckRun& run, const std::vector<CheckKey>& keys, bool osUpdate);

// What the device given with --device (the check runs on a copy of it, the package not yet
// applied) means for the package: missing drivers and its TOC.
void CheckDeviceState(CheckRun& run, bool osUpdate, bool appData);
// The bootloader step of the OS update.
void CheckBootloader(CheckRun& run);
// The OS image step: choice, signature, BIN records, and the writer on the throwaway flash.
void CheckOsImage(CheckRun& run);
// The application data: detection, the folders replaced, and the update itself.
void CheckAppData(CheckRun& run);

// The shell's device path of the update folder on the flash disk, "\flashdisk\TX90R-Update", as
// the shell builds it.
std::u16string UpdateFolderPath();

}  // namespace qelm::tool
