// The reference boots the sweeps fail and cut: an OS update with a bootloader, an application
// update touching all four folders, and an identity reconciliation that writes the TOC. Each is
// a prepared device folder (the state before the boot) with what the boot must leave behind.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"
#include "sim/sim_device.h"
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
inline std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kOsUpdate:
      return "OsUpdate";
    case Kind::kAppUpdate:
      return "AppUpdate";
    case Kind::kIdentity:
      break;
  }
  return "Identity";
}

// How gtest prints the parameter of a sweep.
inline void PrintTo(Kind kind, std::ostream* out) {
  *out << KindName(kind);
}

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

inline std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

inline Identity MakeIdentity(const std::array<std::uint8_t, 6>& mac) {
  Identity id;
  for (std::size_t i = 0; i < kSerial.size(); ++i) id.serial[6 + i] = kSerial[i];
  id.mac = mac;
  return id;
}

inline OsImage Flat(const testing::BinImage& image) {
  return OsImage{testing::FlatImage(image), image.launchAddress};
}

// A device with serial and MAC in its TOC and the sys-info file standing for them, as a device
// in the field has after its first boot.
inline void ProvisionedDevice(const fs::path& dir) {
  sim::InitOptions init;
  init.blocks = kBlocks;
  init.force = true;
  init.serial = kSerial;
  init.mac = kOldMac;
  std::string error;
  if (!sim::InitDevice(dir, init, &error)) ADD_FAILURE() << "InitDevice: " << error;
  WriteConfig(dir, kBlocks, "");
  const BootRecord first = Boot(dir);
  EXPECT_TRUE(first.violations.empty()) << first.Tail();
  EXPECT_TRUE(Exists(dir, kSysInfoFile)) << "the first boot writes the sys-info file";
}

inline void WriteTree(const fs::path& dir, const std::string& folder, const Tree& t) {
  for (const auto& [rel, content] : t) {
    std::string devicePath = folder;
    for (char c : rel) devicePath += c == '/' ? '\\' : c;
    if (!devicePath.empty() && devicePath.back() == '\\') {
      fs::create_directories(HostOf(dir, devicePath));
    } else {
      testing::WriteDeviceFile(dir, devicePath, Bytes(content.begin(), content.end()));
    }
  }
}

inline std::string Pattern(std::size_t n, std::uint32_t seed) {
  return Text(testing::PatternBytes(n, seed));
}

inline std::unique_ptr<Reference> OsUpdateReference() {
  auto ref = std::make_unique<Reference>();
  ref->kind = Kind::kOsUpdate;
  ref->name = "os_update";
  ref->identity = MakeIdentity(kOldMac);
  const fs::path& dir = ref->before->path();
  ProvisionedDevice(dir);

  // The image the device runs now, put there by an earlier update.
  testing::BinImage oldImage = testing::PatternImage(140000, 0x8000, 11);
  ref->oldOs = Flat(oldImage);
  testing::AddOsImage(dir, "X7nk_r1.bin", oldImage);
  const BootRecord install = Boot(dir);
  EXPECT_TRUE(FlashHolds(ReadNand(dir), ref->oldOs)) << install.Tail();

  // The package: a bootloader and an image that takes both OS blocks.
  ref->bootloader = testing::PatternBytes(20000, 5);
  testing::AddBootloader(dir, "X7boot_b.nb0", ref->bootloader);
  testing::BinImage newImage = testing::PatternImage(150000, 0x8000, 22);
  newImage.launchAddress = 0x80231000;
  ref->newOs = Flat(newImage);
  testing::AddOsImage(dir, "X7nk_r2.bin", newImage);
  return ref;
}

inline std::unique_ptr<Reference> AppUpdateReference() {
  auto ref = std::make_unique<Reference>();
  ref->kind = Kind::kAppUpdate;
  ref->name = "app_update";
  ref->identity = MakeIdentity(kOldMac);
  const fs::path& dir = ref->before->path();
  ProvisionedDevice(dir);

  ref->oldApps["apps"] = {{"ZunTask.exe", ReadText(HostOf(dir, "\\NAND\\apps\\ZunTask.exe"))},
                          {"lib.dll", Pattern(3000, 31)},
                          {"data/", ""},
                          {"data/cfg.ini", "volume=3\n"}};
  ref->oldApps["zunhelp"] = {{"help.txt", "old help"}};
  ref->oldApps["manual"] = {{"m1.txt", "old manual"}};
  ref->oldApps["sound"] = {{"s1.wav", Pattern(500, 32)}};
  for (const char* f : kAppFolders)
    WriteTree(dir, std::string("\\NAND\\") + f + "\\", ref->oldApps[f]);

  // Two pieces of 64 KiB and more for the large file, so that a copy can stop inside a file.
  ref->newApps["apps"] = {{"ZunTask.exe", Pattern(5000, 41)},
                          {"lib2.dll", Pattern(100000, 42)},
                          {"data/", ""},
                          {"data/cfg.ini", "volume=5\n"}};
  ref->newApps["zunhelp"] = {{"help2.txt", "new help"}};
  ref->newApps["manual"] = {
      {"m2.txt", "new manual"}, {"img/", ""}, {"img/p.png", Pattern(900, 43)}};
  ref->newApps["sound"] = {{"s2.wav", Pattern(700, 44)}};
  for (const char* f : kAppFolders) WriteTree(dir, kAppData + "\\" + f + "\\", ref->newApps[f]);
  ref->extraName = "readme.txt";
  ref->extraContent = "read me";
  testing::WriteDeviceFile(dir, kAppData + "\\" + ref->extraName,
                           Bytes(ref->extraContent.begin(), ref->extraContent.end()));
  return ref;
}

inline std::unique_ptr<Reference> IdentityReference() {
  auto ref = std::make_unique<Reference>();
  ref->kind = Kind::kIdentity;
  ref->name = "identity";
  ref->identity = MakeIdentity(kNewMac);
  const fs::path& dir = ref->before->path();
  ProvisionedDevice(dir);
  testing::WriteDeviceFile(dir, kMacChangeFile, Bytes(kNewMac.begin(), kNewMac.end()));
  return ref;
}

inline std::unique_ptr<Reference> MakeReference(Kind kind) {
  switch (kind) {
    case Kind::kOsUpdate:
      return OsUpdateReference();
    case Kind::kAppUpdate:
      return AppUpdateReference();
    case Kind::kIdentity:
      break;
  }
  return IdentityReference();
}

inline std::string SysInfoMac(const fs::path& dir) {
  return ReadText(HostOf(dir, kSysInfoFile));
}

}  // namespace qelm::reliability
