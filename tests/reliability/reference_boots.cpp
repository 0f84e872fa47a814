/*
 * Prepares a device folder up to the moment before one boot and records beside it what that boot
 * has to leave behind. MakeReference picks a builder; each builder first calls ProvisionedDevice,
 * which already runs one boot, then lays down the old state and last the package or change file.
 * It returns without booting again, so the update is still pending in the before folder. Expected
 * values in Reference come from the same objects that are written to the folder, which keeps the
 * two in step. Failures here are non-fatal gtest failures, so a builder still returns its
 * Reference after a failed step.
 */
#include "reliability/reference_boots.h"

#include <gtest/gtest.h>

#include <ostream>

#include "sim/device_init.h"

namespace qelm::reliability {

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kOsUpdate:
      return "OsUpdate";
    case Kind::kAppUpdate:
      return "AppUpdate";
    case Kind::kIdentity:
      // Leaves the switch for the return below it, so the function also has a value to return
      // after the last case.
      break;
  }
  return "Identity";
}

void PrintTo(Kind kind, std::ostream* out) {
  *out << KindName(kind);
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

OsImage Flat(const testing::BinImage& image) {
  return OsImage{testing::FlatImage(image), image.launchAddress};
}

void ProvisionedDevice(const fs::path& dir) {
  sim::InitOptions init;
  init.blocks = kBlocks;
  init.force = true;
  init.serial = kSerial;
  init.mac = kOldMac;
  std::string error;
  if (!sim::InitDevice(dir, init, &error)) ADD_FAILURE() << "InitDevice: " << error;
  // The configuration carries no fault lines, so the provisioning boot runs undisturbed.
  WriteConfig(dir, kBlocks, "");
  const BootRecord first = Boot(dir);
  EXPECT_TRUE(first.violations.empty()) << first.Tail();
  EXPECT_TRUE(Exists(dir, kSysInfoFile)) << "the first boot writes the sys-info file";
}

void WriteTree(const fs::path& dir, const std::string& folder, const Tree& t) {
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

namespace {

Identity MakeIdentity(const std::array<std::uint8_t, 6>& mac) {
  Identity id;
  // The ten serial bytes fill indexes 6 to 15 of the 16-byte field; indexes 0 to 5 keep the zeros
  // they were initialised with. IdentityOf reads all 16, so a comparison covers the leading zeros
  // too.
  for (std::size_t i = 0; i < kSerial.size(); ++i) id.serial[6 + i] = kSerial[i];
  id.mac = mac;
  return id;
}

std::string Pattern(std::size_t n, std::uint32_t seed) {
  return Text(testing::PatternBytes(n, seed));
}

std::unique_ptr<Reference> OsUpdateReference() {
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
  // Installs the old image for real. It has to run before the second package is added, or the
  // device would not be left with oldOs on its flash.
  const BootRecord install = Boot(dir);
  EXPECT_TRUE(FlashHolds(ReadNand(dir), ref->oldOs)) << install.Tail();

  // The package: a bootloader and an image that takes both OS blocks.
  ref->bootloader = testing::PatternBytes(20000, 5);
  testing::AddBootloader(dir, "X7boot_b.nb0", ref->bootloader);
  testing::BinImage newImage = testing::PatternImage(150000, 0x8000, 22);
  // Must be set before Flat copies it into newOs.launch, which FlashHolds compares with the jump
  // address in the TOC.
  newImage.launchAddress = 0x80231000;
  ref->newOs = Flat(newImage);
  testing::AddOsImage(dir, "X7nk_r2.bin", newImage);
  return ref;
}

std::unique_ptr<Reference> AppUpdateReference() {
  auto ref = std::make_unique<Reference>();
  ref->kind = Kind::kAppUpdate;
  ref->name = "app_update";
  ref->identity = MakeIdentity(kOldMac);
  const fs::path& dir = ref->before->path();
  ProvisionedDevice(dir);

  // ZunTask.exe is read back from the provisioned device, so writing the old tree below puts the
  // same bytes in place again.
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
  // The new trees go to the package folder and not to \NAND; moving them over is the work of the
  // boot under test.
  for (const char* f : kAppFolders) WriteTree(dir, kAppData + "\\" + f + "\\", ref->newApps[f]);
  ref->extraName = "readme.txt";
  ref->extraContent = "read me";
  testing::WriteDeviceFile(dir, kAppData + "\\" + ref->extraName,
                           Bytes(ref->extraContent.begin(), ref->extraContent.end()));
  return ref;
}

std::unique_ptr<Reference> IdentityReference() {
  auto ref = std::make_unique<Reference>();
  ref->kind = Kind::kIdentity;
  ref->name = "identity";
  // Expects the new MAC although ProvisionedDevice sets up the old one; the boot has to close that
  // gap.
  ref->identity = MakeIdentity(kNewMac);
  const fs::path& dir = ref->before->path();
  ProvisionedDevice(dir);
  // The change file holds the six raw MAC bytes, not hexadecimal text.
  testing::WriteDeviceFile(dir, kMacChangeFile, Bytes(kNewMac.begin(), kNewMac.end()));
  return ref;
}

}  // namespace

std::unique_ptr<Reference> MakeReference(Kind kind) {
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

std::string SysInfoMac(const fs::path& dir) {
  return ReadText(HostOf(dir, kSysInfoFile));
}

}  // namespace qelm::reliability
