// The report of the platform probe: one "key: value" line per observation, 8-bit text in a block
// of the platform heap, written at the end as one file. Values are built piece by piece in a
// fixed buffer; what does not fit is cut and ends in "...", so that a report never overflows.
#pragma once

#include <stddef.h>

#include "platform/handles.h"
#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace probe {

class Value {
 public:
  Value() : len_(0) { text_[0] = 0; }

  Value& Add(const char* text);
  // UTF-16 text, each code unit past ASCII as '?'.
  Value& AddText(const Char16* text);
  Value& Number(uint64_t v);
  Value& Signed(int64_t v);
  Value& Hex(uint32_t v);  // 0x1F
  // "ok", or "fail" and the error number.
  Value& Result(int ok, uint32_t error);

  QELM_NODISCARD const char* c_str() const { return text_; }

 private:
  static const size_t kCapacity = 512;
  void Put(char c);

  char text_[kCapacity];
  size_t len_;
};

class Report {
 public:
  static const size_t kCapacity = 32768;

  explicit Report(Platform& pf);

  // False when the platform refused the block: nothing can be recorded then.
  QELM_NODISCARD bool valid() const { return block_.valid(); }
  void Line(const char* key, const char* value);
  void Line(const char* key, const Value& value) { Line(key, value.c_str()); }

  QELM_NODISCARD const char* text() const { return block_.as<char>(); }
  QELM_NODISCARD size_t size() const { return used_; }

 private:
  QELM_NON_COPYABLE(Report);

  HeapBlock block_;
  size_t used_;
  bool full_;
};

}  // namespace probe
}  // namespace qelm
