// A fast 64-bit hash of bytes, for telling whether two regions of a flash image or two files hold
// the same content: xxHash's XXH3, from libxxhash. Its value depends only on the bytes (the same
// on every machine and in every build), so results made on different machines can be compared;
// the results that keep such values carry kFingerprintVersion (fingerprint.h), which changes with
// the hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// libxxhash's state of a hash fed in pieces (XXH3_state_t).
struct XXH3_state_s;

namespace qelm::tool {

class ContentHash {
 public:
  ContentHash();  // throws std::bad_alloc when libxxhash has no memory for its state
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  // Adds bytes; a run of calls gives the value one call with all the bytes gives.
  void Add(const void* data, std::size_t size);
  void AddWord(std::uint64_t word);
  // Adds the length of the text as a word, then its bytes, so that texts cut apart elsewhere
  // ("ab" + "c" and "a" + "bc") hash apart. Fingerprints kept in sweep results rest on exactly
  // this order.
  void AddText(std::string_view text) {
    AddWord(text.size());
    Add(text.data(), text.size());
  }
  [[nodiscard]] std::uint64_t Value() const;

 private:
  XXH3_state_s* state_;
};

std::uint64_t HashBytes(const void* data, std::size_t size);

// Sixteen lower-case hex digits.
std::string HashHex(std::uint64_t value);

}  // namespace qelm::tool
