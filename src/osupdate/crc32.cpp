#include "osupdate/crc32.h"

#include "osupdate/crc32_tables.h"

namespace qelm {
namespace osupdate {
namespace {

// The tables are constants of the program (crc32_tables.cpp), so nothing mutable lives at
// namespace scope.
const uint32_t (&kTables)[8][256] = crc::kByteTables;
const uint32_t (&kShift)[4][256] = crc::kLaneShiftTables;

// The register is linear in its start value, so a run can be split into lanes that are worked
// on side by side: lane 0 starts from the real register, the others from 0, and each result is
// then moved past the bytes of the lanes after it and XOR-ed in. Independent lanes keep the
// processor busy where one lane would wait for each lookup in turn. 256-byte lanes came out
// fastest; longer ones start to collide in the first-level cache.
const uint32_t kLanes = 4;
const uint32_t kLaneBytes = crc::kLaneBytes;
const uint32_t kStripeBytes = kLanes * kLaneBytes;

inline uint32_t PastOneLane(uint32_t reg) {
  return kShift[0][reg & 0xFFu] ^ kShift[1][(reg >> 8) & 0xFFu] ^ kShift[2][(reg >> 16) & 0xFFu] ^
         kShift[3][reg >> 24];
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Eight bytes at once. Only the first four meet the register; the other four index their
// tables straight from memory, which spares the shifts that would cut them out of a word.
// Made inline because as a call it costs the lane loop a fifth of its speed.
inline uint32_t Slice8(uint32_t reg, const uint8_t* p) {
  const uint32_t lo = LoadLe32(p) ^ reg;
  return kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
         kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
         kTables[0][p[7]];
}

}  // namespace

uint32_t Crc32Update(const uint8_t* data, uint32_t length, uint32_t carried) {
  uint32_t reg = ~carried;
  for (; length >= kStripeBytes; length -= kStripeBytes, data += kStripeBytes) {
    uint32_t r0 = reg;
    uint32_t r1 = 0;
    uint32_t r2 = 0;
    uint32_t r3 = 0;
    for (uint32_t at = 0; at < kLaneBytes; at += 8) {
      const uint8_t* p = data + at;
      r0 = Slice8(r0, p);
      r1 = Slice8(r1, p + kLaneBytes);
      r2 = Slice8(r2, p + static_cast<size_t>(2) * kLaneBytes);
      r3 = Slice8(r3, p + static_cast<size_t>(3) * kLaneBytes);
    }
    reg = PastOneLane(PastOneLane(PastOneLane(r0) ^ r1) ^ r2) ^ r3;
  }
  for (; length >= 8; length -= 8, data += 8) reg = Slice8(reg, data);
  while (length-- > 0) reg = kTables[0][(reg ^ *data++) & 0xFFu] ^ (reg >> 8);
  return reg;
}

uint32_t FileCrc(const uint8_t* data, uint64_t length) {
  uint32_t carried = 0;
  while (length > 0) {
    const uint32_t n = length < kCrcChunkSize ? static_cast<uint32_t>(length) : kCrcChunkSize;
    carried = Crc32Update(data, n, carried);
    data += n;
    length -= n;
  }
  return carried;
}

}  // namespace osupdate
}  // namespace qelm
