#include "identity/sys_info_name.h"

#include <stddef.h>

#include "core/toc_page.h"
#include "platform/text_span.h"
#include "platform/trace.h"

namespace qelm {
namespace identity {

namespace {

const size_t kFirstDigit = toc::kSerialDigitsOffset;
const size_t kDigitCount = toc::kSerialDigits;

// Upper-case letters, so that the name reads back through ParseSysInfoSerial to the same values.
const char kNameDigits[] = "0123456789ABCDEF";

// The ten name characters, terminated; false for a value that has no character.
bool SerialToText(const uint8_t (&deviceSerial)[16], char (&text)[kDigitCount + 1]) {
  if (FirstUnnamableSerialDigit(deviceSerial) >= 0) return false;
  for (size_t i = 0; i < kDigitCount; ++i) text[i] = kNameDigits[deviceSerial[kFirstDigit + i]];
  text[kDigitCount] = 0;
  return true;
}

Line8 SysInfoPath8(const char (&text)[kDigitCount + 1]) {
  return Format8("\\NAND\\K3_%s.sys", static_cast<const char*>(text));
}

int HexValue(Char16 c) {
  if (c >= QTEXT('0') && c <= QTEXT('9')) return c - QTEXT('0');
  if (c >= QTEXT('a') && c <= QTEXT('f')) return c - QTEXT('a') + 10;
  if (c >= QTEXT('A') && c <= QTEXT('F')) return c - QTEXT('A') + 10;
  return -1;
}

}  // namespace

int FirstUnnamableSerialDigit(const uint8_t (&deviceSerial)[16]) {
  for (size_t i = 0; i < kDigitCount; ++i) {
    if (deviceSerial[kFirstDigit + i] > 15) return static_cast<int>(i);
  }
  return -1;
}

bool BuildSysInfoPath(const uint8_t (&deviceSerial)[16], PathBuffer& out) {
  char text[kDigitCount + 1];
  if (!SerialToText(deviceSerial, text)) return false;
  const Line8 narrow = SysInfoPath8(text);
  // Every character of the name is ASCII, so widening is exact.
  Char16 wide[kLineCapacity];
  for (size_t i = 0; i <= narrow.length; ++i) wide[i] = static_cast<Char16>(narrow.text[i]);
  return out.Copy(wide, narrow.length);
}

bool BuildSysInfoPath(Platform& pf, const uint8_t (&deviceSerial)[16], PathBuffer& out) {
  char text[kDigitCount + 1];
  if (!SerialToText(deviceSerial, text)) return false;
  const Line8 narrow = SysInfoPath8(text);
  Char16 wide[kMaxPath];
  for (size_t i = 0; i < kMaxPath; ++i) wide[i] = 0;
  const int units = pf.multiByteToWideChar(narrow.text, -1, wide, static_cast<int>(kMaxPath));
  if (units <= 0) return false;
  // The count includes the terminating zero; never trust the converter to have written one.
  wide[kMaxPath - 1] = 0;
  return out.Copy(wide);
}

void ParseSysInfoSerial(const TextSpan& name, uint8_t (&deviceSerial)[16]) {
  const size_t underscore = name.Find(QTEXT('_'));
  if (underscore == kTextNotFound) return;
  const TextSpan digits = name.Sub(underscore + 1, kDigitCount);
  for (size_t i = 0; i < digits.size; ++i) {
    const int value = HexValue(digits.data[i]);
    if (value >= 0) deviceSerial[kFirstDigit + i] = static_cast<uint8_t>(value);
  }
}

void ParseSysInfoSerial(const Char16* name, uint8_t (&deviceSerial)[16]) {
  if (name == NULL) return;
  ParseSysInfoSerial(TextSpan(name), deviceSerial);
}

}  // namespace identity
}  // namespace qelm
