// The sys-info name parser over arbitrary UTF-16 names, and the way back: a serial that can be
// named must read back from its own name to the same digits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/toc_page.h"
#include "fuzz/mem_platform.h"
#include "identity/sys_info_name.h"
#include "platform/path_buffer.h"

namespace {

constexpr std::size_t kFirst = qelm::toc::kSerialDigitsOffset;
constexpr std::size_t kDigits = qelm::toc::kSerialDigits;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first 16 bytes are the serial the parse starts from; the rest is the name, two bytes a
  // code unit, as a directory search would hand it over (up to 260 units, maybe unterminated).
  std::uint8_t serial[16] = {};
  if (size > 0) std::memcpy(serial, data, size < 16 ? size : 16);
  std::u16string name;
  for (std::size_t i = 16; i + 1 < size && name.size() < qelm::kMaxPath; i += 2) {
    name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  std::uint8_t bySpan[16];
  std::memcpy(bySpan, serial, sizeof serial);
  qelm::identity::ParseSysInfoSerial(qelm::TextSpan(name.data(), name.size()), bySpan);
  for (std::size_t i = 0; i < kFirst; ++i) {
    qelm::fuzz::Require(bySpan[i] == serial[i], "the first six serial bytes are never touched");
  }
  for (std::size_t i = kFirst; i < 16; ++i) {
    qelm::fuzz::Require(bySpan[i] == serial[i] || bySpan[i] <= 15, "a parsed digit is 0..15");
  }

  // The terminated form stops at the first zero, as the device's name field does.
  std::uint8_t byPointer[16];
  std::memcpy(byPointer, serial, sizeof serial);
  qelm::identity::ParseSysInfoSerial(name.c_str(), byPointer);
  const std::u16string_view upToZero(name.c_str());
  std::uint8_t expected[16];
  std::memcpy(expected, serial, sizeof serial);
  qelm::identity::ParseSysInfoSerial(qelm::TextSpan(upToZero.data(), upToZero.size()), expected);
  qelm::fuzz::Require(std::memcmp(byPointer, expected, 16) == 0, "both forms agree");

  // Naming and reading back.
  qelm::PathBuffer path;
  const bool named = qelm::identity::BuildSysInfoPath(serial, path);
  qelm::fuzz::Require(named == (qelm::identity::FirstUnnamableSerialDigit(serial) < 0),
                      "a serial gets a name exactly when every digit is 0..15");
  if (named) {
    qelm::fuzz::Require(path.size() == std::u16string_view(u"\\NAND\\K3_0123456789.sys").size(),
                        "ten characters between K3_ and .sys");
    std::uint8_t back[16] = {};
    qelm::identity::ParseSysInfoSerial(qelm::TextSpan(path.c_str() + 6, path.size() - 6), back);
    qelm::fuzz::Require(std::memcmp(back + kFirst, serial + kFirst, kDigits) == 0,
                        "a name reads back to its serial");

    qelm::fuzz::MemPlatform pf;
    qelm::PathBuffer converted;
    qelm::fuzz::Require(qelm::identity::BuildSysInfoPath(pf, serial, converted),
                        "the platform conversion builds the same name");
    qelm::fuzz::Require(std::u16string_view(converted.c_str(), converted.size()) ==
                            std::u16string_view(path.c_str(), path.size()),
                        "both ways give one name");
  }
  return 0;
}
