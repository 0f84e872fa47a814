/*
 * Simulates the platform's files, flash pages, directory searches and heap in memory, so that a
 * fuzzed routine sees only what its target put there. An opened object becomes an entry with a
 * kind, a path and a position, and later calls look it up by handle and refuse one of the wrong
 * kind. Handles on the same path share the file's bytes but keep separate positions. Releases that
 * match nothing are counted instead of stopping the run, so a target checks the counters after the
 * routine returns.
 */
#include "fuzz/mem_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "sim/platform/file_position.h"

namespace qelm::fuzz {

// abort ends the process, which the fuzzer reports as a crash with its input. Unlike assert, this
// check stays in builds with NDEBUG.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

void MemPlatform::AddFile(const std::u16string& path, std::vector<std::uint8_t> bytes) {
  files_[path] = std::move(bytes);
}

// Short data is padded with 0xFF and long data is cut, so each stored page has exactly
// kPageTransferSize bytes. The sector read relies on that when it copies without checking the
// size.
void MemPlatform::SetPage(std::uint32_t page, const std::vector<std::uint8_t>& transfer) {
  std::vector<std::uint8_t> p(nand::kPageTransferSize, 0xFF);
  const std::size_t n = transfer.size() < p.size() ? transfer.size() : p.size();
  if (n > 0) std::memcpy(p.data(), transfer.data(), n);
  pages_[page] = std::move(p);
}

// Numbers count up instead of being reused at once, so closing a handle twice does not hit a newer
// one and shows up as a bad release.
RawHandle MemPlatform::Add(Open open) {
  const RawHandle h = nextHandle_++;
  open_[h] = std::move(open);
  return h;
}

// Erases the entry whatever its kind; closeHandle and findClose check the kind first.
int MemPlatform::Release(RawHandle h) {
  if (open_.erase(h) == 0) {
    ++badReleases_;
    return Fail(kErrorInvalidHandle);
  }
  return 1;
}

// A handle of another kind is treated like an unknown one. The pointer is valid only until that
// handle is released.
MemPlatform::Open* MemPlatform::Find(RawHandle h, Kind kind) {
  const auto it = open_.find(h);
  if (it == open_.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

RawHandle MemPlatform::createFile(const char16_t* name, std::uint32_t, std::uint32_t,
                                  std::uint32_t disposition, std::uint32_t) {
  if (name == nullptr) return FailHandle(kErrorInvalidParameter);
  const std::u16string path(name);
  // Checked before the files, so the flash device opens without an entry in files_ and with any
  // disposition. For this kind, pos counts pages, not bytes.
  if (path == nand::kFlashDevice) return Add(Open{Kind::kFlash, path, 0, 0});
  if (files_.count(path) == 0) {
    if (disposition == kOpenExisting || disposition == kTruncateExisting) {
      return FailHandle(kErrorFileNotFound);
    }
    files_[path] = {};
  } else if (disposition == kCreateAlways || disposition == kTruncateExisting) {
    files_[path].clear();
  }
  return Add(Open{Kind::kFile, path, 0, 0});
}

int MemPlatform::readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesRead) {
  // Cleared before the handle is checked, so a failed call leaves no stale count.
  if (bytesRead != nullptr) *bytesRead = 0;
  Open* o = Find(file, Kind::kFile);
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  const std::vector<std::uint8_t>& bytes = files_[o->path];
  // A seek may have put the position past the end, where the plain subtraction would wrap. With 10
  // bytes and position 8, a read of 4 returns 2; the next returns 0 and still succeeds, which is
  // how ReadFile reports the end of a file.
  const std::uint64_t left = o->pos < bytes.size() ? bytes.size() - o->pos : 0;
  const std::uint32_t n = left < bytesToRead ? static_cast<std::uint32_t>(left) : bytesToRead;
  if (n > 0) std::memcpy(buffer, bytes.data() + o->pos, n);
  o->pos += n;
  if (bytesRead != nullptr) *bytesRead = n;
  return 1;
}

int MemPlatform::writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  Open* o = Find(file, Kind::kFile);
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  std::vector<std::uint8_t>& bytes = files_[o->path];
  // Writing past the end fills the gap with zeros: 4 bytes at position 20 of a 10-byte file make
  // it 24 long.
  if (bytes.size() < o->pos + bytesToWrite) bytes.resize(o->pos + bytesToWrite);
  if (bytesToWrite > 0) std::memcpy(bytes.data() + o->pos, buffer, bytesToWrite);
  o->pos += bytesToWrite;
  if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
  return 1;
}

std::uint32_t MemPlatform::setFilePointer(RawHandle file, std::int32_t distance,
                                          std::int32_t* distanceHigh, std::uint32_t moveMethod) {
  Open* o = Find(file, Kind::kFile);
  if (o == nullptr) {
    Fail(kErrorInvalidHandle);
    return kInvalidSetFilePointer;
  }
  const host::FilePosition to =
      host::SeekTarget(distance, distanceHigh, moveMethod, o->pos, files_[o->path].size());
  if (!to.ok) {
    // The platform refuses a position before the start and leaves the old one.
    Fail(to.error);
    return kInvalidSetFilePointer;
  }
  o->pos = to.offset;
  return host::SeekResult(o->pos, distanceHigh);
}

std::uint32_t MemPlatform::getFileSize(RawHandle file, std::uint32_t* high) {
  Open* o = Find(file, Kind::kFile);
  if (o == nullptr) {
    Fail(kErrorInvalidHandle);
    return kInvalidFileSize;
  }
  const std::uint64_t size = files_[o->path].size();
  if (high != nullptr) *high = static_cast<std::uint32_t>(size >> 32);
  return static_cast<std::uint32_t>(size);
}

int MemPlatform::closeHandle(RawHandle handle) {
  const auto it = open_.find(handle);
  // A search handle must go to findClose. Refused here, it stays in open_ and still counts as
  // open.
  if (it == open_.end() || it->second.kind == Kind::kSearch) {
    ++badReleases_;
    return Fail(kErrorInvalidHandle);
  }
  return Release(handle);
}

int MemPlatform::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  Open* o = Find(device, Kind::kFlash);
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  switch (code) {
    case nand::IOCTL_FMD_SET_SECTOR_ADDR: {
      if (in == nullptr || inSize < 4) return Fail(kErrorInvalidParameter);
      std::uint32_t page = 0;
      std::memcpy(&page, in, sizeof page);
      o->pos = page;
      return 1;
    }
    case nand::IOCTL_FMD_READ_SECTOR: {
      if (out == nullptr || outSize < nand::kPageTransferSize) {
        return Fail(kErrorInvalidParameter);
      }
      // Counting starts at 1 and covers only reads with a valid buffer. A failed read leaves the
      // position alone, so a retry asks for the same page under the next number.
      if (++flashReads_ == failFlashRead_) return Fail(kErrorGenFailure);
      const auto it = pages_.find(static_cast<std::uint32_t>(o->pos));
      if (it == pages_.end()) {
        std::memset(out, 0xFF, nand::kPageTransferSize);
      } else {
        std::memcpy(out, it->second.data(), nand::kPageTransferSize);
      }
      // The next read takes the following page without a new IOCTL_FMD_SET_SECTOR_ADDR.
      ++o->pos;
      if (bytesReturned != nullptr) *bytesReturned = nand::kPageTransferSize;
      return 1;
    }
    default:
      // Nothing the fuzzed routines may do changes the flash.
      return Refuse();
  }
}

// The pattern is only checked for null, not matched: a search returns all of entries_ in stored
// order. It starts with next at 1 because entry 0 is handed out here.
RawHandle MemPlatform::findFirstFile(const char16_t* pattern, FindData* data) {
  if (pattern == nullptr || data == nullptr) return FailHandle(kErrorInvalidParameter);
  if (entries_.empty()) return FailHandle(kErrorFileNotFound);
  *data = entries_[0];
  return Add(Open{Kind::kSearch, {}, 0, 1});
}

int MemPlatform::findNextFile(RawHandle search, FindData* data) {
  Open* o = Find(search, Kind::kSearch);
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  if (o->next >= entries_.size()) return Fail(kErrorNoMoreFiles);
  *data = entries_[o->next++];
  return 1;
}

int MemPlatform::findClose(RawHandle search) {
  if (Find(search, Kind::kSearch) == nullptr) {
    ++badReleases_;
    return Fail(kErrorInvalidHandle);
  }
  return Release(search);
}

int MemPlatform::deleteFile(const char16_t* path) {
  if (path == nullptr || files_.erase(path) == 0) return Fail(kErrorFileNotFound);
  return 1;
}

void* MemPlatform::heapAlloc(std::size_t bytes) {
  // malloc(0) may return null, so one byte is requested instead and null can only mean that memory
  // ran out.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) heap_.insert(p);
  return p;
}

void* MemPlatform::heapAllocZeroed(std::size_t bytes) {
  void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (p != nullptr) heap_.insert(p);
  return p;
}

void MemPlatform::heapFree(void* block) {
  if (block == nullptr) return;
  // A block not in heap_ is counted but not passed to free, which would be undefined behaviour.
  if (heap_.erase(block) == 0) {
    ++badReleases_;
    return;
  }
  std::free(block);
}

int MemPlatform::multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) {
  if (src == nullptr) return Fail(kErrorInvalidParameter);
  // A negative length means a terminated string, and its terminator is counted: "ab" gives 3 with
  // -1 and 2 with length 2.
  const std::size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  if (dst == nullptr || dstLen == 0) return static_cast<int>(n);
  if (n > static_cast<std::size_t>(dstLen)) return Fail(122);  // insufficient buffer
  // Each byte becomes one unit. Without the cast, where char is signed, 0xE9 would turn into
  // 0xFFE9 instead of 0x00E9.
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  return static_cast<int>(n);
}

}  // namespace qelm::fuzz
