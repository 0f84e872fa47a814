// Update packages for tests and benchmarks: OS images in the BIN format with their signature
// trailer, bootloader images with their CRC sidecar, written into a device folder's fs/.
//
//   BinImage image = PatternImage(300000);            // records of pseudo-random bytes
//   AddOsImage(dev.dir(), "X7nk_r1.bin", image);      // "\flashdisk\TX90R-Update\X7nk_r1.bin"
//   AddBootloader(dev.dir(), "X7boot_a.nb0", bytes);  // and X7boot_a.nb0.crc
//   ... FlatImage(image) is what the RAM image (and the OS blocks) must then hold.
//
// Nothing here depends on a test framework, so the benchmarks use it as well.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qelmtool/package/package_format.h"

namespace qelm::testing {

// The file formats themselves live with qelmtool, which writes the same files for people.
inline constexpr std::uint32_t kImageBase = package::kImageBase;
inline constexpr std::uint32_t kDefaultLaunch = package::kDefaultLaunch;
inline constexpr char kUpdateDir[] = "\\flashdisk\\TX90R-Update";

using package::BinImage;
using package::BinRecord;
using package::Trailer;

using package::BuildBin;
using package::BuildOsImage;
using package::BuildTrailer;
using package::ByteSum;
using package::CrcSidecar;
using package::FlatImage;

// Pseudo-random bytes, the same for the same seed.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1);
// An image of length bytes of PatternBytes cut into records of at most recordSize bytes.
BinImage PatternImage(std::uint32_t length, std::uint32_t recordSize = 0x10000,
                      std::uint32_t seed = 1);

// Host path of a device path ("\A\b.txt" -> deviceDir/fs/A/b.txt), spelled as given.
std::filesystem::path HostPath(const std::filesystem::path& deviceDir,
                               const std::string& devicePath);
// Writes bytes to the device path, creating the folders on the way.
void WriteDeviceFile(const std::filesystem::path& deviceDir, const std::string& devicePath,
                     const std::vector<std::uint8_t>& bytes);
// An entry the device cannot delete at the device path, creating the folders on the way: a link
// that leads out of the device folder, which the device does not see, so that the folder holding
// it cannot be removed.
void WriteUndeletable(const std::filesystem::path& deviceDir, const std::string& devicePath);
// kUpdateDir + "\" + name holding BuildOsImage(image, trailer).
void AddOsImage(const std::filesystem::path& deviceDir, const std::string& name,
                const BinImage& image, const Trailer& trailer = {});
// kUpdateDir + "\" + name holding bytes, and name + ".crc" beside it unless withSidecar is false.
void AddBootloader(const std::filesystem::path& deviceDir, const std::string& name,
                   const std::vector<std::uint8_t>& bytes, bool withSidecar = true);

}  // namespace qelm::testing
