// Owning wrappers for everything the platform hands out. Each one releases its handle exactly
// once, through the call that matches its kind, when it goes out of scope or is reset.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/platform.h"

namespace qelm::pf {

struct FileCloser {
  static void Close(Platform& pf, RawHandle h) { pf.closeHandle(h); }
};
struct SearchCloser {
  static void Close(Platform& pf, RawHandle h) { pf.findClose(h); }
};
struct StoreCloser {
  static void Close(Platform& pf, RawHandle h) { pf.closeStore(h); }
};
struct PartitionSearchCloser {
  static void Close(Platform& pf, RawHandle h) { pf.findClosePartition(h); }
};

template <class Closer>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  UniqueHandle(Platform& pf, RawHandle h) : pf_(&pf), h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept
      : pf_(other.pf_), h_(std::exchange(other.h_, kInvalidHandle)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      pf_ = other.pf_;
      h_ = std::exchange(other.h_, kInvalidHandle);
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  [[nodiscard]] bool valid() const { return h_ != kInvalidHandle; }
  [[nodiscard]] RawHandle get() const { return h_; }
  [[nodiscard]] Platform* platform() const { return pf_; }

  // Releases the handle now; a second call does nothing.
  void reset() {
    if (h_ != kInvalidHandle && pf_ != nullptr) Closer::Close(*pf_, h_);
    h_ = kInvalidHandle;
  }

 private:
  Platform* pf_ = nullptr;
  RawHandle h_ = kInvalidHandle;
};

// A file or an open stream driver.
using File = UniqueHandle<FileCloser>;
// A directory search.
using Search = UniqueHandle<SearchCloser>;
// A store of the storage manager.
using Store = UniqueHandle<StoreCloser>;
// A partition search of the storage manager.
using PartitionSearch = UniqueHandle<PartitionSearchCloser>;

inline File OpenFile(Platform& pf, const char16_t* name, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags = 0) {
  return File(pf, pf.createFile(name, access, share, disposition, flags));
}

inline Search FindFirst(Platform& pf, const char16_t* pattern, FindData* data) {
  return Search(pf, pf.findFirstFile(pattern, data));
}

// A block from the platform heap, freed exactly once.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(Platform& pf, std::size_t bytes) : pf_(&pf), p_(pf.heapAlloc(bytes)), size_(bytes) {
    if (p_ == nullptr) size_ = 0;
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& o) noexcept
      : pf_(o.pf_), p_(std::exchange(o.p_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  HeapBlock& operator=(HeapBlock&& o) noexcept {
    if (this != &o) {
      reset();
      pf_ = o.pf_;
      p_ = std::exchange(o.p_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  ~HeapBlock() { reset(); }

  void reset() {
    if (p_ != nullptr && pf_ != nullptr) pf_->heapFree(p_);
    p_ = nullptr;
    size_ = 0;
  }
  [[nodiscard]] bool valid() const { return p_ != nullptr; }
  [[nodiscard]] std::size_t size() const { return size_; }
  template <class T = unsigned char>
  [[nodiscard]] T* as() const {
    return static_cast<T*>(p_);
  }

 private:
  Platform* pf_ = nullptr;
  void* p_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qelm::pf
