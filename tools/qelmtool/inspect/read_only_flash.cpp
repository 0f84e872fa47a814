#include "qelmtool/inspect/read_only_flash.h"

#include <cstring>

#include "nand/flash_driver.h"
#include "sim/text_convert.h"

namespace qelm::tool {

std::unique_ptr<ReadOnlyFlash> ReadOnlyFlash::Open(const std::filesystem::path& dir,
                                                   std::string* error) {
  auto nand = sim::NandImage::OpenDevice(dir, /*writable=*/false, error);
  if (nand == nullptr) return nullptr;
  const sim::NandImage& flash = *nand;
  return std::unique_ptr<ReadOnlyFlash>(new ReadOnlyFlash(std::move(nand), flash));
}

std::unique_ptr<ReadOnlyFlash> ReadOnlyFlash::Over(const sim::NandImage& nand) {
  return std::unique_ptr<ReadOnlyFlash>(new ReadOnlyFlash(nullptr, nand));
}

std::vector<std::string> ReadOnlyFlash::TakeTrace() {
  std::vector<std::string> out;
  out.swap(lines_);
  if (!pending_.empty()) {
    out.push_back(pending_);
    pending_.clear();
  }
  return out;
}

RawHandle ReadOnlyFlash::createFile(const char16_t* name, std::uint32_t, std::uint32_t,
                                    std::uint32_t, std::uint32_t) {
  if (name == nullptr || sim::AsciiLower(std::u16string_view(name)) != u"dsk1:") {
    return FailHandle(kErrorFileNotFound);
  }
  if (open_) {
    return FailHandle(kErrorSharingViolation);
  }
  open_ = true;
  page_ = 0;
  return kFlashHandle;
}

int ReadOnlyFlash::closeHandle(RawHandle handle) {
  if (handle != kFlashHandle || !open_) {
    return Fail(kErrorInvalidHandle);
  }
  open_ = false;
  return 1;
}

int ReadOnlyFlash::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                   std::uint32_t inSize, void* out, std::uint32_t outSize,
                                   std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (device != kFlashHandle || !open_) {
    return Fail(kErrorInvalidHandle);
  }
  std::uint32_t word = 0;
  if (in != nullptr && inSize >= sizeof(word)) std::memcpy(&word, in, sizeof(word));
  switch (code) {
    case nand::IOCTL_FMD_SET_SECTOR_ADDR:
      if (in == nullptr || inSize < sizeof(word) || word >= nand_->pages()) break;
      page_ = word;
      return 1;
    case nand::IOCTL_FMD_READ_SECTOR: {
      sim::NandPage page{};
      if (out == nullptr || outSize < page.size() || !nand_->ReadPage(page_, &page)) break;
      std::memcpy(out, page.data(), page.size());
      ++page_;
      if (bytesReturned != nullptr) *bytesReturned = static_cast<std::uint32_t>(page.size());
      return 1;
    }
    case nand::IOCTL_FMD_GET_BLOCK_STATUS: {
      std::uint32_t status = 0;
      if (in == nullptr || inSize < sizeof(word) || out == nullptr || outSize < sizeof(status) ||
          !nand_->BlockStatus(word, &status)) {
        break;
      }
      std::memcpy(out, &status, sizeof(status));
      if (bytesReturned != nullptr) *bytesReturned = sizeof(status);
      return 1;
    }
    default:
      // Erase, write, region flags and everything else would change the device.
      return Refuse();
  }
  return Fail(kErrorInvalidParameter);
}

int ReadOnlyFlash::multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) {
  if (src == nullptr) return 0;
  const std::size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  if (dst == nullptr || dstLen == 0) return static_cast<int>(n);
  if (static_cast<std::size_t>(dstLen) < n) return 0;
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  return static_cast<int>(n);
}

void ReadOnlyFlash::outputDebugString(const char16_t* text) {
  if (text == nullptr) return;
  outputDebugString8(sim::Utf16ToUtf8(std::u16string_view(text)).c_str());
}

void ReadOnlyFlash::outputDebugString8(const char* text) {
  if (text == nullptr) return;
  pending_ += text;
  std::size_t end;
  while ((end = pending_.find("\r\n")) != std::string::npos) {
    lines_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 2);
  }
}

}  // namespace qelm::tool
