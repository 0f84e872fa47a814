/*
 * Wraps libxxhash's XXH3: a ContentHash owns one streaming state from construction to destruction,
 * which Add feeds and Value reads without ending it, while HashBytes hashes one buffer in a single
 * call.
 */
#include "qelmtool/inspect/content_hash.h"

#include <xxhash.h>

#include <cstdio>
#include <new>

namespace qelm::tool {

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset(state_);
}

ContentHash::~ContentHash() {
  XXH3_freeState(state_);
}

void ContentHash::Add(const void* data, std::size_t size) {
  XXH3_64bits_update(state_, data, size);
}

// Little-endian on every host, so that the value does not depend on the machine.
void ContentHash::AddWord(std::uint64_t word) {
  unsigned char bytes[sizeof word];
  for (std::size_t i = 0; i < sizeof word; ++i)
    bytes[i] = static_cast<unsigned char>(word >> (8 * i));
  Add(bytes, sizeof bytes);
}

std::uint64_t ContentHash::Value() const {
  return XXH3_64bits_digest(state_);
}

// Gives the value a ContentHash gives when fed the same bytes.
std::uint64_t HashBytes(const void* data, std::size_t size) {
  return XXH3_64bits(data, size);
}

std::string HashHex(std::uint64_t value) {
  // Sixteen digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace qelm::tool
