// Throwaway keys and signed packages for the tests of signed updates: every key is made afresh
// by the test that uses it and lives only in its memory and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelmtool/package/package_signing.h"
#include "support/device_fixture.h"
#include "support/host_file.h"
#include "support/package_builder.h"

namespace qelm::testing {

struct TestKey {
  tool::SecretKey secret;
  tool::KeyFiles files;
  std::string line;  // the public key's base64 line, as device.toml names it
};

inline TestKey MakeTestKey(const std::string& name = "test") {
  TestKey k;
  k.files = tool::MakeKeyPair(name);
  std::string error;
  EXPECT_TRUE(tool::ParseSecretKey(k.files.secretText, name, &k.secret, &error)) << error;
  const std::size_t lf = k.files.publicText.find('\n');
  k.line = k.files.publicText.substr(lf + 1, k.files.publicText.size() - lf - 2);
  return k;
}

// device.toml text that makes a device trust these keys.
inline std::string TrustedKeys(const std::vector<const TestKey*>& keys) {
  std::string toml = "[update]\nkeys = [";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    toml += (i == 0 ? "\"" : ", \"") + keys[i]->line + "\"";
  }
  return toml + "]\n";
}

inline std::filesystem::path UpdateFolder(const DeviceFixture& dev) {
  return dev.Host(kUpdateDir);
}

// Signs the device's update folder as it stands.
inline void SignUpdateFolder(const DeviceFixture& dev, const TestKey& key) {
  std::string error;
  ASSERT_TRUE(tool::SignFolder(UpdateFolder(dev), key.secret, "test.pub", &error)) << error;
}

// The checksum list of the device's update folder as it stands.
inline std::string ListOf(const DeviceFixture& dev) {
  std::string list;
  std::string error;
  EXPECT_TRUE(tool::MakeChecksumList(UpdateFolder(dev), &list, &error)) << error;
  return list;
}

// Writes a SHA256.sig that signs exactly this message, whatever it says.
inline void SignMessage(const DeviceFixture& dev, const TestKey& key, const std::string& message) {
  std::ofstream(UpdateFolder(dev) / tool::kSignatureFile, std::ios::binary)
      << tool::SignEmbedded(key.secret, message, "test.pub");
}

// The package of the signed-boot tests: an OS image, a bootloader with its sidecar, and
// application data in two of the known folders.
inline void AddFullPackage(DeviceFixture& dev) {
  AddOsImage(dev.dir(), "X7nk_r2.bin", PatternImage(200000, 0x10000, 7));
  AddBootloader(dev.dir(), "X7boot_r2.nb0", PatternBytes(0x9000, 8));
  dev.WriteFile(std::string(kUpdateDir) + "\\APP_DATA\\apps\\ZunTask.exe", "new application");
  dev.WriteFile(std::string(kUpdateDir) + "\\APP_DATA\\apps\\lib\\data.bin",
                PatternBytes(70000, 9));
  dev.WriteFile(std::string(kUpdateDir) + "\\APP_DATA\\manual\\guide.txt", "new guide");
}

}  // namespace qelm::testing
