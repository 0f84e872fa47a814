#include "platform/path_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace qelm {
namespace {

TEST(PathBuffer, CopiesAndAppends) {
  PathBuffer p;
  EXPECT_TRUE(p.empty());
  ASSERT_TRUE(p.Copy(u"\\flashdisk"));
  ASSERT_TRUE(p.Append(u"\\TX90R-Update"));
  EXPECT_EQ(p.view(), u"\\flashdisk\\TX90R-Update");
  EXPECT_EQ(p.c_str()[p.size()], u'\0');
  ASSERT_TRUE(p.Assign(u"\\NAND\\", u"apps", u"_bk"));
  EXPECT_EQ(p.view(), u"\\NAND\\apps_bk");
}

TEST(PathBuffer, RefusesWhatDoesNotFitAndKeepsItsContent) {
  const std::u16string max(259, u'a');
  PathBuffer p;
  ASSERT_TRUE(p.Copy(max));  // 259 units and the terminating zero fill it exactly
  EXPECT_FALSE(p.Append(u"b"));
  EXPECT_EQ(p.view(), max);

  EXPECT_FALSE(p.Copy(std::u16string(260, u'x')));
  EXPECT_EQ(p.view(), max);

  ASSERT_TRUE(p.Copy(std::u16string(250, u'a')));
  EXPECT_FALSE(p.Append(std::u16string(10, u'b')));
  EXPECT_TRUE(p.Append(std::u16string(9, u'b')));
  EXPECT_EQ(p.size(), 259u);

  EXPECT_FALSE(p.Assign(std::u16string(200, u'a'), std::u16string(60, u'b')));
  EXPECT_TRUE(p.empty());
}

}  // namespace
}  // namespace qelm
