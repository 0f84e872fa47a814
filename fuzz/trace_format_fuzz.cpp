// The trace formatter with formats and arguments that no compile-time check has seen: any
// conversion, any flag, width and precision, arguments missing or of the wrong kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/mem_platform.h"
#include "platform/trace.h"

namespace {

// Strings the arguments may point at; each is terminated.
const char16_t* const kWide[] = {u"", u"\\NAND\\apps", u"\xFFFF\xD800 wide", nullptr};
const char* const kNarrow[] = {"", "eboot.bin", "\xFF\x80 narrow", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: the number of arguments (0..7). Then five bytes per argument: its kind and a 32-bit
  // value (for strings, which of the strings above). The rest is the format, once as UTF-16
  // (two bytes a unit) and once as 8-bit text.
  std::size_t at = 0;
  const std::size_t count = size > 0 ? data[at++] % 8 : 0;
  std::vector<qelm::Arg> args(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 5 > size) {
      args.resize(i + 1);
      break;
    }
    const std::uint8_t kind = data[at] % 3;
    const std::uint32_t v = static_cast<std::uint32_t>(data[at + 1]) |
                            static_cast<std::uint32_t>(data[at + 2]) << 8 |
                            static_cast<std::uint32_t>(data[at + 3]) << 16 |
                            static_cast<std::uint32_t>(data[at + 4]) << 24;
    at += 5;
    qelm::Arg& a = args[i];
    a.kind = static_cast<qelm::ArgKind>(kind);
    a.i = static_cast<std::int32_t>(v);
    a.s16 = kWide[v % 4];
    a.s8 = kNarrow[v % 4];
  }
  const std::size_t given = args.size() - 1;

  std::u16string fmt16;
  for (std::size_t i = at; i + 1 < size; i += 2) {
    fmt16.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::string fmt8 =
      size > at ? std::string(reinterpret_cast<const char*>(data + at), size - at) : std::string();

  qelm::Line16 out16;
  out16.length = qelm::FormatTo(out16.text, qelm::kLineCapacity, fmt16.c_str(), args.data(), given);
  qelm::Line8 out8;
  out8.length = qelm::FormatTo(out8.text, qelm::kLineCapacity, fmt8.c_str(), args.data(), given);

  // A line stays inside its buffer and is terminated, however long the format asks it to be.
  const std::size_t limit = qelm::kLineCapacity - 1;
  qelm::fuzz::Require(out16.length <= limit && out16.text[out16.length] == 0 &&
                          out8.length <= limit && out8.text[out8.length] == 0,
                      "output is bounded and terminated");

  // The formatted line goes to the platform as the trace would send it.
  qelm::fuzz::MemPlatform pf;
  pf.outputDebugString(out16.text);
  pf.outputDebugString8(out8.text);
  return 0;
}
