#include "identity/sys_info_name.h"

#include <cstddef>
#include <string>

#include "core/toc_page.h"
#include "platform/trace.h"

namespace qelm::identity {

namespace {

constexpr std::size_t kFirstDigit = toc::kSerialDigitsOffset;
constexpr std::size_t kDigitCount = toc::kSerialDigits;

// Upper-case letters, so that the name reads back through ParseSysInfoSerial to the same values.
constexpr char kNameDigits[] = "0123456789ABCDEF";

// The ten name characters, terminated; false for a value that has no character.
bool SerialToText(const std::uint8_t (&deviceSerial)[16], char (&text)[kDigitCount + 1]) {
  if (FirstUnnamableSerialDigit(deviceSerial) >= 0) return false;
  for (std::size_t i = 0; i < kDigitCount; ++i)
    text[i] = kNameDigits[deviceSerial[kFirstDigit + i]];
  text[kDigitCount] = 0;
  return true;
}

std::string SysInfoPath8(const char (&text)[kDigitCount + 1]) {
  return trace::Format8("\\NAND\\K3_%s.sys", static_cast<const char*>(text));
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

int FirstUnnamableSerialDigit(const std::uint8_t (&deviceSerial)[16]) {
  for (std::size_t i = 0; i < kDigitCount; ++i) {
    if (deviceSerial[kFirstDigit + i] > 15) return static_cast<int>(i);
  }
  return -1;
}

bool BuildSysInfoPath(const std::uint8_t (&deviceSerial)[16], PathBuffer& out) {
  char text[kDigitCount + 1];
  if (!SerialToText(deviceSerial, text)) return false;
  const std::string narrow = SysInfoPath8(text);
  // Every character of the name is ASCII, so widening is exact.
  std::u16string wide(narrow.begin(), narrow.end());
  return out.Copy(wide);
}

bool BuildSysInfoPath(pf::Platform& pf, const std::uint8_t (&deviceSerial)[16], PathBuffer& out) {
  char text[kDigitCount + 1];
  if (!SerialToText(deviceSerial, text)) return false;
  const std::string narrow = SysInfoPath8(text);
  char16_t wide[pf::kMaxPath] = {};
  const int units =
      pf.multiByteToWideChar(narrow.c_str(), -1, wide, static_cast<int>(pf::kMaxPath));
  if (units <= 0) return false;
  // The count includes the terminating zero; never trust the converter to have written one.
  wide[pf::kMaxPath - 1] = 0;
  return out.Copy(std::u16string_view(wide));
}

void ParseSysInfoSerial(std::u16string_view name, std::uint8_t (&deviceSerial)[16]) {
  const std::size_t underscore = name.find(u'_');
  if (underscore == std::u16string_view::npos) return;
  const std::u16string_view digits = name.substr(underscore + 1, kDigitCount);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int value = HexValue(digits[i]);
    if (value >= 0) deviceSerial[kFirstDigit + i] = static_cast<std::uint8_t>(value);
  }
}

void ParseSysInfoSerial(const char16_t* name, std::uint8_t (&deviceSerial)[16]) {
  if (name == nullptr) return;
  ParseSysInfoSerial(std::u16string_view(name), deviceSerial);
}

}  // namespace qelm::identity
