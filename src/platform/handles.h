// Owning wrappers for everything the platform hands out. Each one releases its handle exactly
// once, through the call that matches its kind, when it goes out of scope or is reset. None can
// be copied, and none is moved: an owner is built where it is used, taking the handle straight
// from the call that opened it,
//
//   const File file(ctx.pf, ctx.pf.createFile(path, access, share, disposition, 0));
//
// or, when it outlives the call, declared first and filled by reset(platform, handle).
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {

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
  UniqueHandle() : pf_(NULL), h_(kInvalidHandle) {}
  UniqueHandle(Platform& pf, RawHandle h) : pf_(&pf), h_(h) {}
  ~UniqueHandle() { reset(); }

  QELM_NODISCARD bool valid() const { return h_ != kInvalidHandle; }
  QELM_NODISCARD RawHandle get() const { return h_; }
  QELM_NODISCARD Platform* platform() const { return pf_; }

  // Releases the handle now; a second call does nothing.
  void reset() {
    if (h_ != kInvalidHandle && pf_ != NULL) Closer::Close(*pf_, h_);
    h_ = kInvalidHandle;
  }

  // Releases what it held and takes over h.
  void reset(Platform& pf, RawHandle h) {
    reset();
    pf_ = &pf;
    h_ = h;
  }

 private:
  QELM_NON_COPYABLE(UniqueHandle);

  Platform* pf_;
  RawHandle h_;
};

// A file or an open stream driver.
typedef UniqueHandle<FileCloser> File;
// A directory search.
typedef UniqueHandle<SearchCloser> Search;
// A store of the storage manager.
typedef UniqueHandle<StoreCloser> Store;
// A partition search of the storage manager.
typedef UniqueHandle<PartitionSearchCloser> PartitionSearch;

// A block from the platform heap, freed exactly once.
class HeapBlock {
 public:
  HeapBlock() : pf_(NULL), p_(NULL), size_(0) {}
  HeapBlock(Platform& pf, size_t bytes) : pf_(NULL), p_(NULL), size_(0) { allocate(pf, bytes); }
  ~HeapBlock() { reset(); }

  // Frees what it held, then asks the platform for bytes; false (and empty) when refused.
  bool allocate(Platform& pf, size_t bytes) {
    reset();
    return take(pf, bytes, pf.heapAlloc(bytes));
  }
  // The same for a block whose every byte is zero.
  bool allocateZeroed(Platform& pf, size_t bytes) {
    reset();
    return take(pf, bytes, pf.heapAllocZeroed(bytes));
  }

  void reset() {
    if (p_ != NULL && pf_ != NULL) pf_->heapFree(p_);
    p_ = NULL;
    size_ = 0;
  }
  QELM_NODISCARD bool valid() const { return p_ != NULL; }
  QELM_NODISCARD size_t size() const { return size_; }
  QELM_NODISCARD uint8_t* bytes() const { return static_cast<uint8_t*>(p_); }
  template <class T>
  QELM_NODISCARD T* as() const {
    return static_cast<T*>(p_);
  }

 private:
  QELM_NON_COPYABLE(HeapBlock);

  bool take(Platform& pf, size_t bytes, void* p) {
    pf_ = &pf;
    p_ = p;
    size_ = p_ != NULL ? bytes : 0;
    return p_ != NULL;
  }

  Platform* pf_;
  void* p_;
  size_t size_;
};

}  // namespace qelm
