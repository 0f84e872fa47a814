// The serial number in the name of the sys-info file: building the name and reading it back.
#include "identity/sys_info_name.h"
#include "sim/device_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/path_buffer.h"
#include "support/device_fixture.h"

namespace qelm::identity {
namespace {

using Serial = std::array<std::uint8_t, 16>;

// A serial whose ten digit bytes hold the given values; the first six bytes stay zero.
Serial Digits(std::array<std::uint8_t, 10> values) {
  Serial s{};
  // The bytes hold numbers, not characters: the value 10 becomes the letter A in the name. Ten
  // values from index 6 end at 15, the last byte of the serial.
  for (std::size_t i = 0; i < values.size(); ++i) s[6 + i] = values[i];
  return s;
}

// Turns names into plain strings for readable failure messages. Each UTF-16 unit outside ASCII
// becomes one question mark, so an unexpected character still makes the comparison fail.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (const char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The raw array the routines take.
using Raw = std::uint8_t[16];
// Gives a view onto the serial's own storage, not a copy: what a routine writes through it shows
// up in s. It needs a non-const object, which is why the tests copy a serial out of a const case
// first.
Raw& RawOf(Serial& s) {
  return *reinterpret_cast<Raw*>(s.data());
}

TEST(SysInfoName, BuildsTheNameFromTheTenDigitBytes) {
  struct Case {
    const char* what;
    Serial serial;
    const char* want;
  };
  Serial firstSixOnly{};
  firstSixOnly[0] = 7;
  firstSixOnly[5] = 0xFF;  // the first six bytes never reach the name
  const Case cases[] = {
      {"one to nine then zero", Digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}),
       "\\NAND\\K3_1234567890.sys"},
      {"hexadecimal values", Digits({10, 11, 12, 13, 14, 15, 0, 9, 10, 15}),
       "\\NAND\\K3_ABCDEF09AF.sys"},
      {"serial only in the first six bytes", firstSixOnly, "\\NAND\\K3_0000000000.sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serial serial = c.serial;
    PathBuffer out;
    ASSERT_TRUE(BuildSysInfoPath(RawOf(serial), out));
    EXPECT_EQ(Narrow(sim::ViewOf(out)), c.want);
    // -1 says that all ten digit bytes can be named, the counterpart of a successful build.
    EXPECT_EQ(FirstUnnamableSerialDigit(RawOf(serial)), -1);
  }
}

TEST(SysInfoName, RefusesADigitValueAboveFifteenAndKeepsTheBuffer) {
  for (const std::uint8_t bad : {std::uint8_t{16}, std::uint8_t{0x30}, std::uint8_t{0xFF}}) {
    // The first and the last digit are tried, so a check that misses either end of the range would
    // show.
    for (const std::size_t at : {std::size_t{0}, std::size_t{9}}) {
      SCOPED_TRACE(::testing::Message() << "value " << int{bad} << " at digit " << at);
      Serial serial = Digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
      serial[6 + at] = bad;
      PathBuffer out;
      // Known contents make it visible if a refused build writes even part of a name.
      ASSERT_TRUE(out.Copy(u"kept"));
      EXPECT_FALSE(BuildSysInfoPath(RawOf(serial), out));
      EXPECT_EQ(Narrow(sim::ViewOf(out)), "kept");
      // The position counts from the first digit byte, not from the start of the serial: a bad
      // value in serial[15] is reported as 9.
      EXPECT_EQ(FirstUnnamableSerialDigit(RawOf(serial)), static_cast<int>(at));
    }
  }
}

TEST(SysInfoName, EveryNamableValueReadsBackAsItself) {
  for (std::uint8_t v = 0; v <= 15; ++v) {
    SCOPED_TRACE(int{v});
    Serial serial{};
    // Shifts the values along the digits, so over the sixteen rounds each position takes every
    // value once. For v = 15 the digits are 15, 0, 1 and so on up to 8.
    for (std::size_t i = 0; i < 10; ++i) serial[6 + i] = static_cast<std::uint8_t>((v + i) % 16);
    PathBuffer path;
    ASSERT_TRUE(BuildSysInfoPath(RawOf(serial), path));
    // The directory search returns the bare name.
    const std::u16string_view name =
        sim::ViewOf(path).substr(std::u16string_view(u"\\NAND\\").size());
    // Starts from zeros because the name does not carry the first six bytes; they are zero in the
    // original too, so the whole serials can be compared.
    Serial back{};
    ParseSysInfoSerial(sim::SpanOf(name), RawOf(back));
    EXPECT_EQ(back, serial);
  }
}

TEST(SysInfoName, ParsesTheCharactersAfterTheFirstUnderscore) {
  struct Case {
    const char* what;
    std::u16string name;
    Serial want;  // parsed over a serial of 0xEE bytes, to show what stays untouched
  };
  // Lies above 15, so an untouched byte cannot be mistaken for a parsed digit.
  constexpr std::uint8_t E = 0xEE;
  // Each UTF-16 unit after the underscore uses up one position, digit or not. In K3_12_34.sys the
  // second underscore takes position 2, so 3 and 4 land in bytes 9 and 10. In the non-ASCII case
  // two single units and a surrogate pair fill positions 0 to 3, which puts the 4 in byte 10.
  const Case cases[] = {
      {"ten digits", u"K3_9876543210.sys", {E, E, E, E, E, E, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"fewer than ten: the .sys leaves its bytes",
       u"K3_123.sys",
       {E, E, E, E, E, E, 1, 2, 3, E, E, E, E, E, E, E}},
      {"lower and upper case letters",
       u"K3_abcDEF0fFa.sys",
       {E, E, E, E, E, E, 10, 11, 12, 13, 14, 15, 0, 15, 15, 10}},
      {"a non-digit keeps the positions after it",
       u"K3_1x3-5 7.sys",
       {E, E, E, E, E, E, 1, E, 3, E, 5, E, 7, E, E, E}},
      {"only the first underscore counts",
       u"K3_12_34.sys",
       {E, E, E, E, E, E, 1, 2, E, 3, 4, E, E, E, E, E}},
      {"at most ten characters",
       u"K3_0123456789ABCDEF.sys",
       {E, E, E, E, E, E, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"no underscore", u"K3.sys", {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}},
      {"underscore at the end", u"K3_", {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}},
      {"empty", u"", {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}},
      {"characters outside ASCII are no digits",
       u"K3_\u0661\uFF12\U0001F600"
       u"4.sys",
       {E, E, E, E, E, E, E, E, E, E, 4, E, E, E, E, E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serial viaView;
    viaView.fill(E);
    ParseSysInfoSerial(sim::SpanOf(std::u16string_view(c.name)), RawOf(viaView));
    EXPECT_EQ(viaView, c.want);
    // The zero-terminated overload must agree with the view overload on every name, so it gets a
    // fresh serial of its own.
    Serial viaPointer;
    viaPointer.fill(E);
    ParseSysInfoSerial(c.name.c_str(), RawOf(viaPointer));
    EXPECT_EQ(viaPointer, c.want);
  }
}

TEST(SysInfoName, ParsingIsSafeOnNullAndUnterminatedNames) {
  Serial serial{};
  ParseSysInfoSerial(static_cast<const char16_t*>(nullptr), RawOf(serial));
  EXPECT_EQ(serial, Serial{});

  // A view that ends right after the underscore, inside a longer array, reads nothing beyond it.
  const char16_t text[] = {u'K', u'3', u'_', u'1', u'2'};
  // The array has no terminator, so the view's length is the only bound. With length 3 the digits
  // behind the underscore are out of reach and the serial stays zero.
  ParseSysInfoSerial(sim::SpanOf(std::u16string_view(text, 3)), RawOf(serial));
  EXPECT_EQ(serial, Serial{});
  // One unit more brings in the 1 but not the 2 after it, so byte 7 remains 0.
  ParseSysInfoSerial(sim::SpanOf(std::u16string_view(text, 4)), RawOf(serial));
  EXPECT_EQ(serial[6], 1);
  EXPECT_EQ(serial[7], 0);

  // A zero inside a view is just a character that is no digit.
  const std::u16string withZero(
      u"K3_1\0"
      u"3.sys",
      10);
  // The explicit length of 10 keeps the text after the embedded zero, and the split literal stops
  // \0 and 3 from merging into one octal escape. The zero uses up position 1, so the 3 lands in
  // byte 8.
  Serial z{};
  ParseSysInfoSerial(sim::SpanOf(std::u16string_view(withZero)), RawOf(z));
  EXPECT_EQ(z[6], 1);
  EXPECT_EQ(z[7], 0);
  EXPECT_EQ(z[8], 3);
}

TEST(SysInfoName, ThePlatformConversionGivesTheSameName) {
  testing::DeviceFixture dev;
  Context& ctx = dev.Start();
  Serial serial = Digits({10, 1, 2, 3, 4, 5, 6, 7, 8, 15});
  PathBuffer viaPlatform;
  ASSERT_TRUE(BuildSysInfoPath(ctx.pf, RawOf(serial), viaPlatform));
  EXPECT_EQ(Narrow(sim::ViewOf(viaPlatform)), "\\NAND\\K3_A12345678F.sys");
  // Above 15, so the build is refused and the name from the previous call has to remain in the
  // buffer.
  serial[6] = 0x3A;
  EXPECT_FALSE(BuildSysInfoPath(ctx.pf, RawOf(serial), viaPlatform));
  EXPECT_EQ(Narrow(sim::ViewOf(viaPlatform)), "\\NAND\\K3_A12345678F.sys");
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::identity
