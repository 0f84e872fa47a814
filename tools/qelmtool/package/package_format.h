// The files of an update package as bytes: BIN images, the OS image's signature trailer and the
// CRC sidecar of a bootloader image. Writing and reading only; whether the shell accepts a file is
// decided by the shell's own routines, never here.
//
// Used by qelmtool and by the test and benchmark helpers, so it has no dependency beyond the
// standard library and the core's CRC routine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qelm/build_config.h"

namespace qelm::package {

inline constexpr std::uint32_t kImageBase = 0x80020000u;  // first address of the RAM image
inline constexpr std::uint32_t kDefaultLaunch = 0x8022C490u;
inline constexpr std::size_t kSyncSize = 7;
inline constexpr std::size_t kHeaderSize = kSyncSize + 8;  // sync, image start, image length
inline constexpr std::size_t kRecordHeaderSize = 12;       // address, length, checksum
inline constexpr std::size_t kTrailerSize = 30;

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

// Field sizes of the trailer; a longer text does not fit.
inline constexpr std::size_t kCompanyFieldSize = 4;
inline constexpr std::size_t kProductFieldSize = 10;
inline constexpr std::size_t kVersionFieldSize = 6;
inline constexpr std::size_t kLanguageFieldSize = 4;

// Sum of the bytes as the loader checks it (32 bits, wrapping).
std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t size);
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
// The CRC sidecar of bytes: the shell's value, least significant byte first.
std::vector<std::uint8_t> CrcSidecar(const std::vector<std::uint8_t>& bytes);

// A BIN file as it lies on disk, read without judging it.
struct ParsedRecord {
  std::uint64_t offset = 0;  // of the record header in the file
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint32_t checksum = 0;
  std::uint32_t actualSum = 0;  // of the data bytes present
  bool complete = false;        // all length data bytes are in the file
};

struct ParsedBin {
  bool syncOk = false;
  std::array<std::uint8_t, kSyncSize> sync{};
  bool headerComplete = false;
  std::uint32_t imageStart = 0;
  std::uint32_t imageLength = 0;
  std::vector<ParsedRecord> records;  // the terminating record excluded
  bool terminated = false;
  std::uint32_t launchAddress = 0;
  std::uint64_t endOffset = 0;  // first byte after the terminating record (or where reading ended)
  std::uint64_t fileSize = 0;
};

// Reads the structure the way the loader walks it; stops at the terminating record, at a record
// cut short, or at the end of the bytes.
ParsedBin ParseBin(const std::vector<std::uint8_t>& file);

// The four fields of a trailer, each as 8-bit text up to its first zero byte.
struct ParsedTrailer {
  std::string company;
  std::string product;
  std::string version;
  std::string language;
};

// The last 30 bytes of file as a trailer; nothing when the file is shorter.
std::optional<ParsedTrailer> ParseTrailer(const std::vector<std::uint8_t>& file);
// True when the last 30 bytes look like a trailer that someone wrote on purpose: printable
// company, product, version and language texts, zero bytes between the fields.
bool LooksLikeTrailer(const std::vector<std::uint8_t>& file);

}  // namespace qelm::package
