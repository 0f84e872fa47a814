// A fast 64-bit hash of bytes, for telling whether two regions of a flash image or two files hold
// the same content. It takes eight bytes at a time in four independent lanes, so a large region
// is hashed at the speed memory delivers it; its value depends only on the bytes (the same on
// every machine and in every build), so results made on different machines can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelm::tool {

class ContentHash {
 public:
  ContentHash();
  // Adds bytes; a run of calls gives the value one call with all the bytes gives.
  void Add(const void* data, std::size_t size);
  void AddWord(std::uint64_t word) { Add(&word, sizeof word); }
  // Adds the length of the text as a word, then its bytes, so that texts cut apart elsewhere
  // ("ab" + "c" and "a" + "bc") hash apart. Fingerprints kept in sweep results rest on exactly
  // this order.
  void AddText(std::string_view text) {
    AddWord(text.size());
    Add(text.data(), text.size());
  }
  [[nodiscard]] std::uint64_t Value() const;

 private:
  void Stripe(const unsigned char* p);

  std::uint64_t lanes_[4];
  unsigned char tail_[32];
  std::size_t tailSize_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t HashBytes(const void* data, std::size_t size);

// Sixteen lower-case hex digits.
std::string HashHex(std::uint64_t value);

}  // namespace qelm::tool
