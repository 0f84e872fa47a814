// A platform that passes every call on to the simulated device, counts the heap blocks handed
// out and given back, and can refuse allocations of a given size, as a device short of memory
// would.
#pragma once

#include <cstddef>

#include "sim/boot/forwarding_platform.h"

namespace qelm::osupdate::checks {

class HeapCountingPlatform : public pf::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  std::size_t refuseSize = 0;  // an allocation of exactly this many bytes fails (0: none)
  int allocations = 0;
  int frees = 0;

  void* heapAlloc(std::size_t bytes) override {
    if (refuseSize != 0 && bytes == refuseSize) return nullptr;
    void* p = ForwardingPlatform::heapAlloc(bytes);
    if (p != nullptr) ++allocations;
    return p;
  }
  void heapFree(void* block) override {
    ++frees;
    ForwardingPlatform::heapFree(block);
  }
};

}  // namespace qelm::osupdate::checks
