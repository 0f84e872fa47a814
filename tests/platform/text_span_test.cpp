// TextSpan stands in for std::u16string_view in the device code; where the shell compares tags
// or cuts names, it must agree with the standard view exactly.
#include "platform/text_span.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qelm {
namespace {

int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(TextSpan, ComparesAsTheStandardViewDoes) {
  const std::u16string_view texts[] = {u"",       u"r2",     u"r10",    u"r1",     u"R2",
                                       u"r2.bin", u"\u00E9", u"\uFFFF", u"\xD800", u"a\0b"};
  for (const std::u16string_view a : texts) {
    for (const std::u16string_view b : texts) {
      const TextSpan x(a.data(), a.size());
      const TextSpan y(b.data(), b.size());
      EXPECT_EQ(Sign(CompareText(x, y)), Sign(a.compare(b)));
      EXPECT_EQ(x < y, a < b);
      EXPECT_EQ(x == y, a == b);
      EXPECT_EQ(x != y, a != b);
    }
  }
}

TEST(TextSpan, FindsAndCutsAsTheStandardViewDoes) {
  const std::u16string_view name = u"X7nk_r2_b.bin";
  const TextSpan span(name.data(), name.size());
  EXPECT_EQ(span.Find(u'_'), name.find(u'_'));
  EXPECT_EQ(span.Find(u'#'), kTextNotFound);
  struct Case {
    std::size_t pos;
    std::size_t count;
  };
  const Case cases[] = {{0, 4}, {5, 6}, {10, 100}, {13, 1}, {20, 3}};
  for (const Case& c : cases) {
    const TextSpan part = span.Sub(c.pos, c.count);
    const std::u16string_view want =
        c.pos <= name.size() ? name.substr(c.pos, c.count) : std::u16string_view();
    EXPECT_EQ(std::u16string_view(part.data, part.size), want) << c.pos << " " << c.count;
  }
  // A terminated text ends at its zero; none at all is empty.
  EXPECT_EQ(TextSpan(u"ab\0c").size, 2u);
  EXPECT_EQ(TextSpan(static_cast<const Char16*>(nullptr)).size, 0u);
}

}  // namespace
}  // namespace qelm
