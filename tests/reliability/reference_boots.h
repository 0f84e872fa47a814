// The reference boots the sweeps fail and cut: an OS update with a bootloader, an application
// update touching all four folders, and an identity reconciliation that writes the TOC. Each is
// a prepared device folder (the state before the boot) with what the boot must leave behind.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"
#include "support/package_builder.h"

namespace qelm::reliability {

// Small enough to copy for every run: blocks 0-4 bootloader, 5 TOC, 6-7 the OS image, 8-9 spare.
inline constexpr std::uint32_t kBlocks = 10;

inline constexpr std::array<std::uint8_t, 10> kSerial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
inline constexpr std::array<std::uint8_t, 6> kOldMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr std::array<std::uint8_t, 6> kNewMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
inline const std::string kSysInfoFile = "\\NAND\\K3_1234567890.sys";
inline const std::string kMacChangeFile = "\\flashdisk\\K3_SysInfo\\K3MacAddr";
inline const std::string kAppData = "\\flashdisk\\TX90R-Update\\APP_DATA";
inline const char* const kAppFolders[] = {"apps", "zunhelp", "manual", "sound"};

enum class Kind { kOsUpdate, kAppUpdate, kIdentity };

// The name a sweep's test case carries for its reference boot.
std::string KindName(Kind kind);

// How gtest prints the parameter of a sweep.
void PrintTo(Kind kind, std::ostream* out);

struct Reference {
  Kind kind = Kind::kOsUpdate;
  std::string name;
  std::unique_ptr<TempDir> before = std::make_unique<TempDir>();  // the device before the boot
  Identity identity;  // serial and the MAC the boot must leave in the TOC
  // OS update.
  OsImage oldOs;
  OsImage newOs;
  Bytes bootloader;
  // Application update: the four folders of \NAND before, and what the package holds for them.
  std::map<std::string, Tree> oldApps;
  std::map<std::string, Tree> newApps;
  std::string extraName;  // a file beside the four folders in APP_DATA
  std::string extraContent;
};

// The bytes as text, for comparing file contents.
std::string Text(const Bytes& b);

// A device with serial and MAC in its TOC and the sys-info file standing for them, as a device
// in the field has after its first boot.
void ProvisionedDevice(const fs::path& dir);

// Writes a tree below a device folder (which ends in a backslash).
void WriteTree(const fs::path& dir, const std::string& folder, const Tree& t);

// The OS image as it lies in the RAM image and on the flash.
OsImage Flat(const testing::BinImage& image);

// The device before the reference boot of that kind, with what the boot must leave behind.
std::unique_ptr<Reference> MakeReference(Kind kind);

// The content of the sys-info file.
std::string SysInfoMac(const fs::path& dir);

}  // namespace qelm::reliability
