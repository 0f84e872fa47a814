// A platform with nothing but the flash driver "DSK1:", answering from a device's nand.img and
// refusing every request that would change it. The inspection commands run the shell's own NAND
// and TOC routines on it, so that they judge the flash exactly as a boot would, while the device
// folder stays as it was (no log is rewritten, no byte of the image is touched).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "platform/platform.h"
#include "sim/nand_image.h"
#include "sim/platform/refusing_platform.h"

namespace qelm::tool {

class ReadOnlyFlash final : public host::RefusingPlatform {
 public:
  // Opens DIR/nand.img as DIR/device.toml describes it; null with a message when it cannot.
  static std::unique_ptr<ReadOnlyFlash> Open(const std::filesystem::path& dir, std::string* error);
  // The same over a flash already open (which must outlive it), such as a session's.
  static std::unique_ptr<ReadOnlyFlash> Over(const sim::NandImage& nand);

  [[nodiscard]] const sim::NandImage& nand() const { return *nand_; }
  // Debug lines written since the last call, UTF-8, with their "\r\n" removed.
  std::vector<std::string> TakeTrace();

  // The flash driver; every other call is refused with kErrorAccessDenied.
  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override;
  int closeHandle(RawHandle handle) override;
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;
  int multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) override;
  void outputDebugString(const char16_t* text) override;
  void outputDebugString8(const char* text) override;

 private:
  ReadOnlyFlash(std::unique_ptr<sim::NandImage> owned, const sim::NandImage& nand)
      : RefusingPlatform(kErrorAccessDenied), owned_(std::move(owned)), nand_(&nand) {}

  static constexpr RawHandle kFlashHandle = 0x0F1A;

  std::unique_ptr<sim::NandImage> owned_;  // the flash Open opened, none for Over
  const sim::NandImage* nand_;
  bool open_ = false;
  std::uint32_t page_ = 0;  // the driver's current page
  std::string pending_;     // debug text not yet ended by a line break
  std::vector<std::string> lines_;
};

}  // namespace qelm::tool
