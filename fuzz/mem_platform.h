// A light platform held wholly in memory, for the fuzz targets: a handful of files, one flash
// driver whose pages are whatever the fuzzer hands in, a directory search that returns a given
// list of entries, and a debug output that only keeps the lines. Every handle it gives out is
// tracked, so a target can stop the run when the core leaks one or releases one twice.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/platform/refusing_platform.h"

namespace qelm::fuzz {

class MemPlatform : public host::RefusingPlatform {
 public:
  // What it does not hold (copies, moves, folders, processes) is refused as not supported.
  MemPlatform() : RefusingPlatform(kErrorNotSupported) {}

  // What the platform holds.
  void AddFile(const std::u16string& path, std::vector<std::uint8_t> bytes);
  // Page contents of "DSK1:" (2056 bytes: data, then spare); a page not set reads as erased.
  void SetPage(std::uint32_t page, const std::vector<std::uint8_t>& transfer);
  // Fail the n-th flash read request (1 = the first), or none with 0.
  void FailFlashRead(std::uint32_t nth) { failFlashRead_ = nth; }
  // Every directory search returns these entries, in this order, whatever its pattern.
  void SetSearchEntries(std::vector<FindData> entries) { entries_ = std::move(entries); }

  // What the core did.
  [[nodiscard]] const std::vector<std::u16string>& lines() const { return lines_; }
  [[nodiscard]] const std::vector<std::string>& lines8() const { return lines8_; }
  // Handles still open; a second release of a handle counts as a fault.
  [[nodiscard]] std::size_t openHandles() const { return open_.size(); }
  [[nodiscard]] std::size_t badReleases() const { return badReleases_; }
  [[nodiscard]] std::size_t liveAllocations() const { return heap_.size(); }

  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override;
  int readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
               std::uint32_t* bytesRead) override;
  int writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                std::uint32_t* bytesWritten) override;
  std::uint32_t setFilePointer(RawHandle file, std::int32_t distance, std::int32_t* distanceHigh,
                               std::uint32_t moveMethod) override;
  std::uint32_t getFileSize(RawHandle file, std::uint32_t* high) override;
  int closeHandle(RawHandle handle) override;
  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;

  RawHandle findFirstFile(const char16_t* pattern, FindData* data) override;
  int findNextFile(RawHandle search, FindData* data) override;
  int findClose(RawHandle search) override;

  int deleteFile(const char16_t* path) override;

  int findClosePartition(RawHandle h) override { return Release(h); }
  int closeStore(RawHandle h) override { return Release(h); }

  int playSound(const char16_t*) override { return 1; }
  void getLocalTime(LocalTime* time) override {
    *time = LocalTime();
    time->year = 2026;
    time->month = 1;
    time->dayOfWeek = 4;
    time->day = 1;
  }

  void* heapAlloc(std::size_t bytes) override;
  void* heapAllocZeroed(std::size_t bytes) override;
  void heapFree(void* block) override;

  int multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) override;

  void outputDebugString(const char16_t* text) override { lines_.emplace_back(text); }
  void outputDebugString8(const char* text) override { lines8_.emplace_back(text); }

 private:
  enum class Kind { kFile, kFlash, kSearch };
  struct Open {
    Kind kind = Kind::kFile;
    std::u16string path;    // files
    std::uint64_t pos = 0;  // files: byte position; flash: current page
    std::size_t next = 0;   // searches: next entry
  };

  RawHandle Add(Open open);
  int Release(RawHandle h);
  Open* Find(RawHandle h, Kind kind);

  std::map<std::u16string, std::vector<std::uint8_t>> files_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> pages_;
  std::vector<FindData> entries_;
  std::map<RawHandle, Open> open_;
  std::set<void*> heap_;
  RawHandle nextHandle_ = 0x100;
  std::uint32_t failFlashRead_ = 0;
  std::uint32_t flashReads_ = 0;
  std::size_t badReleases_ = 0;
  std::vector<std::u16string> lines_;
  std::vector<std::string> lines8_;
};

// Stops the run (a crash the fuzzer records) when the condition does not hold.
void Require(bool condition, const char* what);

}  // namespace qelm::fuzz
