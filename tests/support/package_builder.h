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

#include "qelm/build_config.h"

namespace qelm::testing {

inline constexpr std::uint32_t kImageBase = 0x80020000u;
inline constexpr std::uint32_t kDefaultLaunch = 0x8022C490u;
inline constexpr char kUpdateDir[] = "\\flashdisk\\TX90R-Update";

struct BinRecord {
  std::uint32_t address = kImageBase;
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> checksum;  // default: the byte sum of data
};

struct BinImage {
  std::uint32_t imageStart = kImageBase;
  std::optional<std::uint32_t> imageLength;  // default: imageStart up to the highest record end
  std::vector<BinRecord> records;
  std::uint32_t launchAddress = kDefaultLaunch;
  bool terminator = true;  // false: the file ends after the last record

  // The header's length as BuildBin writes it.
  [[nodiscard]] std::uint32_t Length() const;
};

struct Trailer {
  std::string company = build::kCompanyTag;
  std::string product = build::kProductTag;  // exactly these bytes, zero-padded to 10
  std::string version = "1.0.0";
  std::string language = "ENU";
};

// Sum of the bytes as the loader checks it (32 bits, wrapping).
std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes);
// Sync bytes, header, records and (unless disabled) the terminating record; no trailer.
std::vector<std::uint8_t> BuildBin(const BinImage& image);
// The 30-byte trailer; each field is cut or zero-padded to its size.
std::vector<std::uint8_t> BuildTrailer(const Trailer& trailer = {});
// What an OS image file holds: BuildBin followed by BuildTrailer.
std::vector<std::uint8_t> BuildOsImage(const BinImage& image, const Trailer& trailer = {});
// The image as the records place it from imageStart on, Length() bytes, later records winning;
// bytes no record covers are zero.
std::vector<std::uint8_t> FlatImage(const BinImage& image);
// Pseudo-random bytes, the same for the same seed.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1);
// An image of length bytes of PatternBytes cut into records of at most recordSize bytes.
BinImage PatternImage(std::uint32_t length, std::uint32_t recordSize = 0x10000,
                      std::uint32_t seed = 1);
// The CRC sidecar of bytes: the shell's value, least significant byte first.
std::vector<std::uint8_t> CrcSidecar(const std::vector<std::uint8_t>& bytes);

// Host path of a device path ("\A\b.txt" -> deviceDir/fs/A/b.txt), spelled as given.
std::filesystem::path HostPath(const std::filesystem::path& deviceDir,
                               const std::string& devicePath);
// Writes bytes to the device path, creating the folders on the way.
void WriteDeviceFile(const std::filesystem::path& deviceDir, const std::string& devicePath,
                     const std::vector<std::uint8_t>& bytes);
// kUpdateDir + "\" + name holding BuildOsImage(image, trailer).
void AddOsImage(const std::filesystem::path& deviceDir, const std::string& name,
                const BinImage& image, const Trailer& trailer = {});
// kUpdateDir + "\" + name holding bytes, and name + ".crc" beside it unless withSidecar is false.
void AddBootloader(const std::filesystem::path& deviceDir, const std::string& name,
                   const std::vector<std::uint8_t>& bytes, bool withSidecar = true);

}  // namespace qelm::testing
