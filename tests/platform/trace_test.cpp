#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace qelm::trace {
namespace {

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

TEST(TraceFormat, IntegerConversions) {
  struct Case {
    std::u16string got;
    const char* want;
  };
  const Case cases[] = {
      {Format(u"%d", -5), "-5"},
      {Format(u"%d", 2147483647), "2147483647"},
      {Format(u"%d", static_cast<int>(0x80000000u)), "-2147483648"},
      {Format(u"%u", 0xFFFFFFFFu), "4294967295"},
      {Format(u"%x", 0x434F544Eu), "434f544e"},
      {Format(u"%X", 0x434F544Eu), "434F544E"},
      {Format(u"0x%X", 0u), "0x0"},
      {Format(u"%.2d:%.2d:%.2d", 7, 0, 59), "07:00:59"},
      {Format(u"%.2d", 123), "123"},
      {Format(u"%4d/%2d/%2d %2d:%2d", 2026, 1, 2, 3, 45), "2026/ 1/ 2  3:45"},
      {Format(u"%02X", 0xAu), "0A"},
      {Format(u"%05d", -42), "-0042"},
      {Format(u"%-4d|", 7), "7   |"},
      {Format(u"%B:%B", std::uint8_t{0x0A}, std::uint8_t{0xFF}), "0A:FF"},
      {Format(u"%B", 0x1234), "34"},
      {Format(u"%ld", 12), "12"},
      {Format(u"100%%"), "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(c.got), c.want);
}

TEST(TraceFormat, Strings) {
  const char16_t* wide = u"\\NAND\\apps";
  const char* narrow = "nk.bin";
  EXPECT_EQ(Narrow(Format(u"Path %s end", wide)), "Path \\NAND\\apps end");
  EXPECT_EQ(Narrow(Format(u"String: %S\r\n", narrow)), "String: nk.bin\r\n");
  EXPECT_EQ(Narrow(Format(u"[%.3s]", wide)), "[\\NA]");
  EXPECT_EQ(Narrow(Format(u"[%8S]", narrow)), "[  nk.bin]");
  const char16_t* none = nullptr;
  EXPECT_EQ(Narrow(Format(u"%s", none)), "(null)");
  // In the 8-bit dialect %s takes 8-bit text.
  EXPECT_EQ(Format8("device = %xh, control = %xh\r\n", 14, 1), "device = eh, control = 1h\r\n");
  EXPECT_EQ(Format8("%s/%S", narrow, wide), "nk.bin/\\NAND\\apps");
}

TEST(TraceFormat, RuntimeFormatsNeverReadPastTheirArguments) {
  // The checked front end makes these impossible; the formatter itself must still be safe.
  const Arg one[] = {Arg{ArgKind::kInt, 5, nullptr, nullptr}};
  std::u16string out;
  FormatTo(out, u"%d %d %s %q %", one, 1);
  EXPECT_EQ(Narrow(out), "5 ? ? %q %");
  out.clear();
  FormatTo(out, u"%.", one, 1);
  EXPECT_EQ(Narrow(out), "%.");
  out.clear();
  FormatTo(out, u"%999999999999d", one, 1);
  EXPECT_GE(out.size(), 1000u);
}

}  // namespace
}  // namespace qelm::trace
