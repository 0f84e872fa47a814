/*
 * Hashes a stream in 32-byte stripes over four lanes, holding back whatever does not fill a stripe
 * until more bytes or Value arrive. The constants and rounds are those of XXH64 with seed 0, but
 * the lanes are merged even for short input and the tail has no four-byte step, so a stock XXH64
 * does not give the same value for every input.
 */
#include "qelmtool/run/content_hash.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace qelm::tool {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63; with 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// Read as little-endian on every host, so that the value does not depend on the machine.
std::uint64_t Load(const unsigned char* p) {
  std::uint64_t v = 0;
  // Copied rather than read through a cast pointer, because p may have any alignment.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  return Rotl(acc, 31) * kPrime1;
}

std::uint64_t Merge(std::uint64_t acc, std::uint64_t lane) {
  acc ^= Round(0, lane);
  return acc * kPrime1 + kPrime4;
}

}  // namespace

ContentHash::ContentHash() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, tail_{} {}

void ContentHash::Stripe(const unsigned char* p) {
  lanes_[0] = Round(lanes_[0], Load(p));
  lanes_[1] = Round(lanes_[1], Load(p + 8));
  lanes_[2] = Round(lanes_[2], Load(p + 16));
  lanes_[3] = Round(lanes_[3], Load(p + 24));
}

// Between calls the tail holds 0 to 31 bytes, which is what makes the cutting of the input
// irrelevant. After 20 bytes, a call with 50 takes 12 to complete the tail, hashes one stripe
// directly and keeps 6.
void ContentHash::Add(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (tailSize_ != 0) {
    const std::size_t take = size < sizeof tail_ - tailSize_ ? size : sizeof tail_ - tailSize_;
    std::memcpy(tail_ + tailSize_, p, take);
    tailSize_ += take;
    p += take;
    size -= take;
    // Must return here: the copy at the end writes from the start of the tail and would overwrite
    // the bytes still waiting.
    if (tailSize_ < sizeof tail_) return;
    Stripe(tail_);
    tailSize_ = 0;
  }
  for (; size >= sizeof tail_; p += sizeof tail_, size -= sizeof tail_) Stripe(p);
  std::memcpy(tail_, p, size);
  tailSize_ = size;
}

// Works on a copy of the state, so it may be asked midway and more bytes added afterwards. A tail
// of 13 bytes is taken as one word and five single bytes.
std::uint64_t ContentHash::Value() const {
  std::uint64_t h =
      Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
  for (const std::uint64_t lane : lanes_) h = Merge(h, lane);
  h += total_;
  std::size_t i = 0;
  for (; i + 8 <= tailSize_; i += 8)
    h = Rotl(h ^ Round(0, Load(tail_ + i)), 27) * kPrime1 + kPrime4;
  for (; i < tailSize_; ++i) h = Rotl(h ^ (tail_[i] * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

std::uint64_t HashBytes(const void* data, std::size_t size) {
  ContentHash h;
  h.Add(data, size);
  return h.Value();
}

std::string HashHex(std::uint64_t value) {
  // Sixteen digits and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace qelm::tool
