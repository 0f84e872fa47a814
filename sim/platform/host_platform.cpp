#include "sim/platform/host_platform.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/platform/host_objects.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// The OS update's RAM image (43 MiB) is written whole by the BIN load. In 4 KiB pages that is
// some 11,000 page faults; in the 2 MiB pages the kernel gives a suitably aligned mapping on
// request it is 22. Blocks this large or larger are mappings of their own, which also makes them
// zero without a fill: the kernel hands out fresh pages zeroed, so a zeroed block costs no more
// than any other.
constexpr std::size_t kLargeBlock = 4u << 20;
constexpr std::size_t kHugePage = 2u << 20;

std::size_t LargeSpan(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* LargeBlock(std::size_t bytes) {
  const std::size_t span = LargeSpan(bytes);
  // Mapped one huge page longer than needed, so that an aligned start lies inside; the ends
  // outside it are given back at once.
  void* raw =
      ::mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (first + kHugePage - 1) / kHugePage * kHugePage;
  if (start > first) ::munmap(raw, start - first);
  const std::uintptr_t tail = first + kHugePage - start;  // what lies past start + span
  if (tail > 0) ::munmap(reinterpret_cast<void*>(start + span), tail);
  void* p = reinterpret_cast<void*>(start);
  // Only a request: where the kernel has no huge page to give, the block gets small ones. The
  // pages come as they are first written: each is zeroed just before the load fills it, while
  // it is still in the processor's cache, where zeroing all of them at once up front left the
  // load to write over memory the cache no longer held.
  ::madvise(p, span, MADV_HUGEPAGE);
  return p;
}

void Release(void* block, std::size_t bytes) {
  if (bytes >= kLargeBlock) {
    ::munmap(block, LargeSpan(bytes));
  } else {
    std::free(block);
  }
}

}  // namespace

HostPlatform::HostPlatform(sim::DeviceModel& device, std::filesystem::path fsRoot)
    : dev_(device),
      resolver_(std::move(fsRoot), [this](const std::string& key) { return dev_.Visible(key); }),
      handles_([this](const std::string& what) { dev_.Violation(what); }) {}

HostPlatform::~HostPlatform() {
  ReleaseAll();
}

int HostPlatform::Fail(std::uint32_t error) {
  lastError_ = error;
  return 0;
}

RawHandle HostPlatform::FailHandle(std::uint32_t error) {
  lastError_ = error;
  return kInvalidHandle;
}

std::uint32_t HostPlatform::FailWith(std::uint32_t error, std::uint32_t result) {
  lastError_ = error;
  return result;
}

std::uint32_t HostPlatform::getLastError() {
  return lastError_;
}

int HostPlatform::closeHandle(RawHandle handle) {
  if (dev_.dark()) {
    handles_.Close(handle, kCloseHandleKinds, "closeHandle", true);
    return Fail(kErrorGenFailure);
  }
  if (!handles_.Close(handle, kCloseHandleKinds, "closeHandle")) {
    return Fail(kErrorInvalidHandle);
  }
  return 1;
}

void HostPlatform::sleep(std::uint32_t milliseconds) {
  if (dev_.dark()) return;
  dev_.Sleep(milliseconds);
}

void HostPlatform::getLocalTime(LocalTime* time) {
  if (time != nullptr) *time = dev_.LocalNow();
}

int HostPlatform::getUpdateKey(std::uint32_t index, UpdateKey* key) {
  return key != nullptr && dev_.UpdateKey(index, key) ? 1 : 0;
}

void* HostPlatform::heapAlloc(std::size_t bytes) {
  return Allocate(bytes, false);
}

void* HostPlatform::heapAllocZeroed(std::size_t bytes) {
  return Allocate(bytes, true);
}

void* HostPlatform::Allocate(std::size_t bytes, bool zeroed) {
  if (dev_.dark()) {
    lastError_ = kErrorGenFailure;
    return nullptr;
  }
  if (const std::optional<std::uint32_t> e = dev_.HeapFault(bytes)) {
    lastError_ = *e;
    return nullptr;
  }
  // A zero-byte request gets a block of its own, as the platform heap gives one.
  const std::size_t n = bytes == 0 ? 1 : bytes;
  void* p = bytes >= kLargeBlock ? LargeBlock(bytes) : zeroed ? std::calloc(1, n) : std::malloc(n);
  if (p == nullptr) {
    lastError_ = kErrorNotEnoughMemory;
    return nullptr;
  }
  heap_.emplace(p, bytes);
  return p;
}

void HostPlatform::heapFree(void* block) {
  if (block == nullptr) return;
  const auto it = heap_.find(block);
  if (it == heap_.end()) {
    // Not ours, or freed already: freeing it on the host would corrupt the heap.
    dev_.Violation(
        "heapFree was given a block that is not allocated (freed twice, or never "
        "allocated by heapAlloc)");
    return;
  }
  Release(it->first, it->second);
  heap_.erase(it);
}

int HostPlatform::multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  if (src == nullptr || srcLen < -1 || srcLen == 0 || dstLen < 0 ||
      (dstLen > 0 && dst == nullptr)) {
    return Fail(kErrorInvalidParameter);
  }
  const std::size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  if (dstLen == 0) return static_cast<int>(n);
  if (static_cast<std::size_t>(dstLen) < n) return Fail(kErrorInsufficientBuffer);
  for (std::size_t i = 0; i < n; ++i) dst[i] = sim::AnsiToUtf16(static_cast<unsigned char>(src[i]));
  return static_cast<int>(n);
}

void HostPlatform::outputDebugString(const char16_t* text) {
  if (dev_.dark() || text == nullptr) return;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  dev_.Trace(sim::Utf16ToUtf8(std::u16string_view(text, n)));
}

void HostPlatform::outputDebugString8(const char* text) {
  if (dev_.dark() || text == nullptr) return;
  dev_.Trace(sim::AnsiToUtf8(text));
}

void HostPlatform::ReportLeaks() {
  for (const std::string& h : handles_.StillOpen()) {
    dev_.Violation("handle " + h + " is still open at the end of the boot");
  }
  if (!heap_.empty()) {
    std::size_t bytes = 0;
    for (const auto& [p, n] : heap_) bytes += n;
    dev_.Violation(std::to_string(heap_.size()) + " heap block(s) of " + std::to_string(bytes) +
                   " bytes in all were not freed by the end of the boot");
  }
}

void HostPlatform::ReleaseAll() {
  handles_.ReleaseAll();
  for (const auto& [p, n] : heap_) Release(p, n);
  heap_.clear();
}

}  // namespace qelm::host
