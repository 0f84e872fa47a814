// What the shell makes of one OS image file: its signature check and its BIN loader, run over a
// throwaway simulated device that holds nothing but that file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

struct OsImageVerdict {
  bool signatureAccepted = false;
  std::vector<std::string> signatureTrace;  // what CheckImageSignature wrote
  bool loaded = false;
  std::vector<std::string> loadTrace;  // what LoadBinImage wrote, without its per-record lines
  std::uint32_t imageStart = 0;
  std::uint32_t imageLength = 0;
  std::uint32_t launchAddress = 0;
};

// False (with a message) only when the throwaway device cannot be made.
[[nodiscard]] bool ProbeOsImage(const std::filesystem::path& file, OsImageVerdict* verdict,
                                std::string* error);

// The name under which a host file is put on a device: its own name when the device can hold it
// as it stands, else fallback.
std::string DeviceFileName(const std::filesystem::path& file, const std::string& fallback);

}  // namespace qelm::tool
