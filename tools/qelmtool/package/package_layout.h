// The names and limits of an update folder, as the shell looks for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nand/nand_geometry.h"

namespace qelm::tool {

inline constexpr char kOsPrefix[] = "X7nk_";
inline constexpr char kOsSuffix[] = ".bin";
inline constexpr char kBootPrefix[] = "X7boot_";
inline constexpr char kBootSuffix[] = ".nb0";
inline constexpr char kSidecarSuffix[] = ".crc";
inline constexpr char kAppDataFolder[] = "APP_DATA";
inline constexpr char kUpdateFolderName[] = "TX90R-Update";
inline constexpr char kUpdateFolderDevicePath[] = "\\flashdisk\\TX90R-Update";

// The bootloader writer fills the step loader's 16 KiB in block 0 and four whole blocks; bytes of
// the file beyond that are never written.
inline constexpr std::uint32_t kBootloaderAreaBytes =
    nand::kStepLoaderSize + nand::kEbootBlocks * nand::kBlockDataSize;  // 540,672

// The number of characters after the first underscore that take part in the choice.
inline constexpr std::size_t kTagCharacters = 6;

inline std::string OsImageName(const std::string& tag) {
  return kOsPrefix + tag + kOsSuffix;
}
inline std::string BootloaderName(const std::string& tag) {
  return kBootPrefix + tag + kBootSuffix;
}

// True when the name begins with prefix and ends with suffix, in ASCII letters of any case, as the
// device's file system matches an image pattern such as "X7nk_*.bin".
[[nodiscard]] bool IsImageName(std::string_view name, std::string_view prefix,
                               std::string_view suffix);

// A tag becomes part of two file names: letters, digits, '.', '-' and '_' only, 1 to 32 of them.
[[nodiscard]] bool ValidTag(const std::string& tag, std::string* error);

}  // namespace qelm::tool
