#include "platform/path_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sim/device_text.h"

namespace qelm {
namespace {

using sim::ViewOf;

TEST(PathBuffer, CopiesAndAppends) {
  PathBuffer p;
  EXPECT_TRUE(p.empty());
  ASSERT_TRUE(p.Copy(u"\\flashdisk"));
  ASSERT_TRUE(p.Append(u"\\TX90R-Update"));
  EXPECT_EQ(ViewOf(p), u"\\flashdisk\\TX90R-Update");
  EXPECT_EQ(p.c_str()[p.size()], u'\0');
  ASSERT_TRUE(p.Assign(u"\\NAND\\", u"apps", u"_bk"));
  EXPECT_EQ(ViewOf(p), u"\\NAND\\apps_bk");
  ASSERT_TRUE(p.Assign(u"\\", u"flashdisk", u"\\TX90R-Update", u"\\APP_DATA"));
  EXPECT_EQ(ViewOf(p), u"\\flashdisk\\TX90R-Update\\APP_DATA");
  ASSERT_TRUE(p.Assign(u"\\NAND"));
  EXPECT_EQ(ViewOf(p), u"\\NAND");
  // A counted piece need not be terminated, and a zero inside it is taken as it stands.
  const char16_t piece[] = {u'a', u'p', u'p', u's', u'!'};
  ASSERT_TRUE(p.Append(piece, 4));
  EXPECT_EQ(ViewOf(p), u"\\NANDapps");
  ASSERT_TRUE(p.Copy(TextSpan(u"x\0y", 3)));
  EXPECT_EQ(p.size(), 3u);
}

// The folder walks cut one shared buffer back to a folder's path after each of its entries.
TEST(PathBuffer, TruncateCutsBackAndZeroesWhatItCuts) {
  PathBuffer p;
  ASSERT_TRUE(p.Copy(u"\\NAND\\apps\\ZunTask.exe"));
  p.Truncate(11);
  EXPECT_EQ(ViewOf(p), u"\\NAND\\apps\\");
  for (size_t i = p.size(); i < PathBuffer::kCapacity; ++i) ASSERT_EQ(p.c_str()[i], u'\0') << i;
  p.Truncate(40);  // beyond the content: nothing changes
  EXPECT_EQ(ViewOf(p), u"\\NAND\\apps\\");
  ASSERT_TRUE(p.Append(u"x"));
  EXPECT_EQ(ViewOf(p), u"\\NAND\\apps\\x");
}

TEST(PathBuffer, RefusesWhatDoesNotFitAndKeepsItsContent) {
  const std::u16string max(259, u'a');
  PathBuffer p;
  ASSERT_TRUE(p.Copy(max.c_str()));  // 259 units and the terminating zero fill it exactly
  EXPECT_FALSE(p.Append(u"b"));
  EXPECT_EQ(ViewOf(p), max);

  EXPECT_FALSE(p.Copy(std::u16string(260, u'x').c_str()));
  EXPECT_EQ(ViewOf(p), max);

  ASSERT_TRUE(p.Copy(std::u16string(250, u'a').c_str()));
  EXPECT_FALSE(p.Append(std::u16string(10, u'b').c_str()));
  EXPECT_TRUE(p.Append(std::u16string(9, u'b').c_str()));
  EXPECT_EQ(p.size(), 259u);

  EXPECT_FALSE(p.Assign(std::u16string(200, u'a').c_str(), std::u16string(60, u'b').c_str()));
  EXPECT_TRUE(p.empty());

  // A first piece that does not fit on its own leaves the buffer as it was.
  ASSERT_TRUE(p.Copy(u"kept"));
  EXPECT_FALSE(p.Assign(std::u16string(300, u'a').c_str(), u"b"));
  EXPECT_EQ(ViewOf(p), u"kept");
}

TEST(PathBuffer, ATextWithoutTerminatorIsReadNoFurtherThanTheBufferHolds) {
  // 300 units and no zero: the length search stops at the capacity and the text is refused.
  std::u16string unterminated(300, u'z');
  PathBuffer p;
  EXPECT_FALSE(p.Copy(unterminated.data()));
  EXPECT_FALSE(p.Append(unterminated.data()));
  EXPECT_EQ(BoundedTextLength(unterminated.data(), PathBuffer::kCapacity),
            std::size_t{PathBuffer::kCapacity});
  EXPECT_EQ(BoundedTextLength(u"abc", PathBuffer::kCapacity), 3u);
}

}  // namespace
}  // namespace qelm
