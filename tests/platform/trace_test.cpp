/*
 * Checks what the trace formatter writes for integer and text conversions, and how it behaves when
 * arguments run out or a line outgrows its buffer. Ordinary cases go through Format and Format8,
 * which return a whole line by value. The edge cases call FormatTo directly, passing the argument
 * array, its count and the capacity by hand. Narrow and Text turn the lines into std::string for
 * comparison.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace qelm {
namespace {

// Units from 0x80 up become '?', so the result keeps one char per unit and positions in it match
// those in the line.
std::string Narrow(const Line16& line) {
  std::string out;
  for (std::size_t i = 0; i < line.length; ++i) {
    const char16_t c = line.text[i];
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

std::string Text(const Line8& line) {
  return std::string(line.text, line.length);
}

TEST(TraceFormat, IntegerConversions) {
  struct Case {
    Line16 got;
    const char* want;
  };
  // Precision pads with zeros and width with spaces: 7 gives "07" under %.2d, but 3 gives " 3"
  // under %2d. In %05d the sign counts towards the width, hence "-0042". %B prints the low byte
  // alone, so 0x1234 gives "34".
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
  EXPECT_EQ(Text(Format8("device = %xh, control = %xh\r\n", 14, 1)),
            "device = eh, control = 1h\r\n");
  EXPECT_EQ(Text(Format8("%s/%S", narrow, wide)), "nk.bin/\\NAND\\apps");
}

TEST(TraceFormat, RuntimeFormatsNeverReadPastTheirArguments) {
  // The checked front end makes these impossible; the formatter itself must still be safe.
  const Arg one[] = {Arg{ArgKind::kInt, 5, nullptr, nullptr}};
  Line16 out;
  // The single argument goes to the first %d. Conversions left without one print '?', while an
  // unknown conversion and a lone % at the end are copied as they stand.
  out.length = FormatTo(out.text, kLineCapacity, u"%d %d %s %q %", one, 1);
  EXPECT_EQ(Narrow(out), "5 ? ? %q %");
  out.length = FormatTo(out.text, kLineCapacity, u"%.", one, 1);
  EXPECT_EQ(Narrow(out), "%.");
  // A huge width is honoured up to the end of the line, which is then cut.
  out.length = FormatTo(out.text, kLineCapacity, u"%999999999999d", one, 1);
  EXPECT_EQ(out.length, kLineCapacity - 1);
  EXPECT_EQ(Narrow(out).substr(0, 4), "    ");
  EXPECT_EQ(Narrow(out).substr(out.length - 7), "[cut]\r\n");
}

TEST(TraceFormat, ALineTooLongIsCutAndMarkedWithinItsBuffer) {
  const Arg path[] = {Arg{ArgKind::kStr16, 0, u"\\NAND\\apps\\sub", nullptr}};
  struct Case {
    std::size_t capacity;
    const char* want;
  };
  const Case cases[] = {
      {64, "Move \\NAND\\apps\\sub -> x\r\n"},
      {27, "Move \\NAND\\apps\\sub -> x\r\n"},  // fits exactly, zero included
      {26, "Move \\NAND\\apps\\su[cut]\r\n"},
      {12, "Move[cut]\r\n"},
      {5, "[cut"},  // shorter than the mark: as much of it as fits
      {1, ""},
  };
  for (const Case& c : cases) {
    // One unit more than the largest capacity below, so out[c.capacity] is always a valid guard
    // unit that must keep its '#'.
    char16_t out[65];
    for (char16_t& u : out) u = u'#';
    // The full line is 5 + 14 + 7 = 26 units, so it needs a capacity of 27. At 26 there is room
    // for 25: 18 units of text and the 7 of the mark.
    const std::size_t n = FormatTo(out, c.capacity, u"Move %s -> x\r\n", path, 1);
    Line16 line;
    line.length = n;
    for (std::size_t i = 0; i < n; ++i) line.text[i] = out[i];
    EXPECT_EQ(Narrow(line), c.want) << c.capacity;
    EXPECT_EQ(out[n], u'\0') << c.capacity;
    EXPECT_EQ(out[c.capacity], u'#') << "wrote past its buffer at capacity " << c.capacity;
  }
  char16_t untouched = u'#';
  // With no capacity there is no room even for the terminating zero, so nothing may be written.
  EXPECT_EQ(FormatTo(&untouched, 0, u"x", path, 1), 0u);
  EXPECT_EQ(untouched, u'#');

  char narrow[8];
  EXPECT_EQ(FormatTo(narrow, sizeof narrow, "0123456789", path, 0), 7u);
  EXPECT_EQ(std::string(narrow), "[cut]\r\n");
}

TEST(TraceFormat, TheLongestTraceLinesFitALine) {
  // The longest lines of the shell name two paths of the longest length a path buffer takes.
  const std::u16string path(259, u'p');
  const Line16 full = Format(u"CopyAPPFiles: MoveFile %s -> %s \r\n", path.c_str(), path.c_str());
  // 548 units in all. The check of the last three units tells a complete line from a cut one,
  // which would end in "]\r\n".
  EXPECT_EQ(full.length, 23 + 259 + 4 + 259 + 3u);
  EXPECT_EQ(Narrow(full).substr(full.length - 3), " \r\n");
}

}  // namespace
}  // namespace qelm
