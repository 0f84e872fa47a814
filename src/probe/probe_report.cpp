#include "probe/probe_report.h"

#include <string.h>

namespace qelm {
namespace probe {

namespace {

const char kCut[] = "...";

}  // namespace

void Value::Put(char c) {
  // The last places are kept for the cut mark and the terminating zero.
  const size_t room = kCapacity - sizeof(kCut);
  // With a capacity of 100, room is 96: 96 characters fit, and the next one puts "..." at 96 to 98
  // and the zero at 99. After that len_ exceeds room and further characters are dropped.
  if (len_ < room) {
    text_[len_++] = c;
    text_[len_] = 0;
  } else if (len_ == room) {
    memcpy(text_ + len_, kCut, sizeof(kCut));
    len_ += sizeof(kCut) - 1;
  }
}

Value& Value::Add(const char* text) {
  for (size_t i = 0; text[i] != 0; ++i) Put(text[i]);
  return *this;
}

Value& Value::AddText(const Char16* text) {
  for (size_t i = 0; text[i] != 0; ++i) {
    const uint32_t u = static_cast<uint32_t>(text[i]);
    Put(u < 0x80 ? static_cast<char>(u) : '?');
  }
  return *this;
}

Value& Value::Number(uint64_t v) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) Put(digits[--n]);
  return *this;
}

Value& Value::Signed(int64_t v) {
  if (v >= 0) return Number(static_cast<uint64_t>(v));
  Put('-');
  // Subtracting as unsigned also gives the right magnitude for the lowest int64_t, where -v would
  // overflow.
  return Number(0 - static_cast<uint64_t>(v));
}

Value& Value::Hex(uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  size_t n = 0;
  do {
    digits[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  Add("0x");
  while (n > 0) Put(digits[--n]);
  return *this;
}

Value& Value::Result(int ok, uint32_t error) {
  if (ok != 0) return Add("ok");
  return Add("fail ").Number(error);
}

Report::Report(Platform& pf) : block_(pf, kCapacity), used_(0), full_(false) {}

void Report::Line(const char* key, const char* value) {
  if (!valid() || full_) return;
  const size_t keyLen = strlen(key);
  const size_t valueLen = strlen(value);
  static const char kFull[] = "report: full\n";
  // Room is kept for the line that says the report is full.
  if (used_ + keyLen + 2 + valueLen + 1 + sizeof(kFull) > kCapacity) {
    memcpy(block_.bytes() + used_, kFull, sizeof(kFull) - 1);
    used_ += sizeof(kFull) - 1;
    full_ = true;
    return;
  }
  // The report is text of a counted length (used_), written out as it stands: no piece of it
  // is terminated.
  char* out = block_.as<char>() + used_;
  memcpy(out, key, keyLen);  // NOLINT(bugprone-not-null-terminated-result)
  out[keyLen] = ':';
  out[keyLen + 1] = ' ';
  memcpy(out + keyLen + 2, value, valueLen);  // NOLINT(bugprone-not-null-terminated-result)
  out[keyLen + 2 + valueLen] = '\n';
  used_ += keyLen + 2 + valueLen + 1;
}

}  // namespace probe
}  // namespace qelm
